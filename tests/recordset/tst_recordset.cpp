/*
 * Exercises Recordset, Connection and RecordsetModel against database files built by TestDatabase.
 * A test gets its set either from the helper open(), whose result holds it as rs, or from a
 * Connection and Recordset of its own where the connection itself or a failing open is the
 * subject. Values go in through Fields().SetValue() and stay pending in the set until
 * UpdateBatch() or a move off the row writes them. The outcome is read back through db, outside
 * the set, so a check sees what reached the file; writes through db.exec() play the part of
 * another program.
 */
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "recordset/RecordsetModel.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <future>
#include <memory>
#include <thread>

#include <sys/resource.h>

namespace {

// The lock type decides when edits are written. With the default a changed row is written on
// leaving it, as leavingAChangedRowWritesIt shows; with adLockBatchOptimistic, changes in several
// rows stay pending together until UpdateBatch(), which batchFailingHalfWayWritesNothing relies
// on.
std::unique_ptr<OpenedRecordset> open(const TestDatabase& db, const QString& source, int lockType = 3) {
    return OpenRecordsetOn(db, source, lockType);
}

}  // namespace

// The process's address space now, in bytes.
rlim_t virtualSize() {
    // Linux offers this file to each process about itself. The result is 0 if it cannot be opened
    // or has no VmSize line.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel gives the figure in units of 1024 bytes. From "VmSize:   123456 kB", mid(7) drops
    // the label, trimming and splitting leave 123456, and the product is 126418944 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
    return 0;
}

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, if there is one. The tests share no fixture. Where a test has a TestDatabase, it is
// declared before whatever opens its file, and a Connection before its Recordset, because locals
// are destroyed in reverse order and the users have to go first.
class TestRecordset : public QObject {
    Q_OBJECT
private slots:
    // A table larger than the memory the program may take: the open is
    // refused in Chinese, holds no rows, and the set can be opened again.
    void anOpenThatRunsOutOfMemorySaysSo() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#else
        TestDatabase db(false);
        // Each name is a number padded with zeros to 4000 digits, so the 60000 rows hold about 240
        // million bytes of text. They are inserted before the limit is set, so that it strikes the
        // open and not this preparation.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
            "INSERT INTO 泥沙 (类别, 名称, A) SELECT '黄河', printf('%04000d', i), i FROM n");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        Recordset rs;
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_AS, &before), 0);
        const rlim_t room = 120u * 1024 * 1024;  // the table needs twice that
        // The limit counts the whole address space, including what the process already has, hence
        // the sum. Just the soft limit is lowered: the hard one keeps its value, since a process
        // without privileges could not raise it again.
        const rlimit tight{virtualSize() + room, before.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        QString failure;
        try {
            rs.Open("select * from 泥沙", connection);
        } catch (const DbError& error) {
            failure = error.Description();
        }
        // Lifted before the failure is looked at. A failing check returns from the test at once,
        // and the tests after it would then run under the limit.
        QCOMPARE(setrlimit(RLIMIT_AS, &before), 0);
        QVERIFY2(failure.contains("内存不足"), qPrintable(failure));
        QVERIFY(!rs.IsOpen());
        // The same Recordset and Connection are used again, which shows that the refused open left
        // neither of them unusable.
        rs.Open("select * from 水温", connection);
        QCOMPARE(rs.RecordCount(), 0);
#endif
    }

    // A column another program adds to the file's table (an upgrade) while
    // a set is open on it: the set reads again as it was opened, keeps
    // writing, and sees the column when it is opened anew.
    void aColumnAddedMeanwhileLeavesTheOpenSetAsItWas() {
        TestDatabase db;
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        Recordset rs;
        rs.Open("泥沙", connection);
        const int fields = rs.FieldCount();
        db.exec("ALTER TABLE 泥沙 ADD COLUMN 备注 TEXT DEFAULT '新加'");
        // Requery() keeps to the columns known from the open, so the count stays the same although
        // the table now has one more. The set opened further down has fields + 1.
        rs.Requery();
        QCOMPARE(rs.FieldCount(), fields);
        QCOMPARE(rs.RecordCount(), 3);
        rs.Fields("名称").SetValue(QString("升级后"));
        // Leaving the row writes it. The row must still be recognised as the one that was read,
        // although it now holds a value in a column this set knows nothing of.
        rs.MoveNext();
        QCOMPARE(db.scalar("SELECT count(*) FROM 泥沙 WHERE 名称 = '升级后'").toInt(), 1);
        Recordset anew;
        anew.Open("泥沙", connection);
        QCOMPARE(anew.FieldCount(), fields + 1);
        QCOMPARE(anew.Fields("备注").Text(), QString("新加"));
    }

    // AbsolutePosition() counts rows from 1, while FieldName() counts columns from 0. The open
    // leaves the first row current without any move.
    void openFetchesEveryRowWithFirstCurrent() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        QCOMPARE(o->rs.RecordCount(), 3);
        QCOMPARE(o->rs.AbsolutePosition(), 1);
        QVERIFY(!o->rs.IsBOF() && !o->rs.IsEOF());
        QStringList names;
        for (int i = 0; i < o->rs.FieldCount(); ++i)
            names << o->rs.FieldName(i);
        QCOMPARE(names, QStringList({"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"}));
        QCOMPARE(o->rs.Fields("P").Text(), QString("0.8"));
        QCOMPARE(o->rs.Fields("ID").Text(), QString("1"));

        auto table = open(db, "tblSubject");  // a bare table name
        QCOMPARE(table->rs.RecordCount(), 2);
        QCOMPARE(table->rs.Fields("水温").Text(), QString("河道"));
    }

    // With no rows the set is at both ends at once. MoveFirst() and MoveLast() then fail, unlike a
    // step past the end of a filled set, and so does reading a field, as there is no current row
    // to read it from.
    void emptySet() {
        TestDatabase db(false);
        auto o = open(db, "select * from 水温");
        QVERIFY(o->rs.IsEOF() && o->rs.IsBOF());
        QCOMPARE(o->rs.RecordCount(), 0);
        QVERIFY_DB_ERROR(o->rs.MoveFirst(), "没有记录");
        QVERIFY_DB_ERROR(o->rs.MoveLast(), "没有记录");
        QVERIFY_DB_ERROR(o->rs.Fields("K").Value(), "当前的记录");
    }

    // Stepping past the last or before the first row is no error: the set then stands on no row,
    // and AbsolutePosition() gives adPosEOF or adPosBOF in place of a number of a row.
    void navigationReachesBothEnds() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        QSignalSpy moves(&o->rs, &Recordset::MoveComplete);
        o->rs.MoveLast();
        QCOMPARE(o->rs.AbsolutePosition(), 3);
        o->rs.MoveNext();
        QVERIFY(o->rs.IsEOF());
        QCOMPARE(o->rs.AbsolutePosition(), int(Recordset::adPosEOF));
        o->rs.MoveFirst();
        o->rs.MovePrevious();
        QVERIFY(o->rs.IsBOF());
        QCOMPARE(o->rs.AbsolutePosition(), int(Recordset::adPosBOF));
        // One signal for each of the four moves, the steps onto EOF and BOF included. The spy was
        // attached after the open, so entry 1 is the MoveNext().
        QCOMPARE(moves.count(), 4);
        QCOMPARE(moves.at(1).at(0).toInt(), int(Recordset::adRsnMoveNext));
    }

    void leavingAChangedRowWritesIt() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        o->rs.SetCollect("名称", "改名");
        QCOMPARE(o->rs.Collect("名称").toString(), QString("改名"));
        // The blanks around the number are dropped on the way to the file, where the value arrives
        // as a real and not as text. The check on typeof(A) would tell the difference.
        o->rs.Fields("A").SetValue(" 2401.5 ");
        // While the row is still current the file keeps the old name, although Collect() already
        // gives the new one.
        QCOMPARE(db.scalar("SELECT 名称 FROM 泥沙 WHERE ID = 1"), QString("1号传感器"));
        o->rs.MoveNext();
        QCOMPARE(db.scalar("SELECT 名称 FROM 泥沙 WHERE ID = 1"), QString("改名"));
        QCOMPARE(db.scalar("SELECT typeof(A) || ':' || A FROM 泥沙 WHERE ID = 1"), QString("real:2401.5"));
    }

    // An empty text is a value, not NULL, both ways: the store never hands
    // SQLite a null pointer for it (which would bind NULL).
    void emptyTextStaysEmptyNotNull() {
        TestDatabase db(false);
        // One field starts as an empty text and the other as NULL, so both ways of confusing the
        // two show up: reading '' as null, and writing "" as NULL.
        db.exec("INSERT INTO 泥沙 (类别, 名称) VALUES ('', NULL)");
        auto o = open(db, "select * from 泥沙");
        QVERIFY(!o->rs.Fields("类别").Value().isNull());
        QVERIFY(o->rs.Fields("名称").Value().isNull());
        o->rs.Fields("名称").SetValue(QString(""));
        o->rs.UpdateBatch();  // the check binds the stored '' of 类别: it must still match the row
        QCOMPARE(db.scalar("SELECT typeof(名称) || '/' || typeof(类别) FROM 泥沙"), QString("text/text"));
        o->rs.Fields("类别").SetValue("x");
        o->rs.UpdateBatch();
        QCOMPARE(db.count("泥沙", "类别 = 'x' AND 名称 = ''"), 1);
    }

    // A decimal fraction such as 0.8 has no exact binary form, so turning the number back into
    // text could show more digits than were typed. The text is checked twice, first as the set
    // holds it after the write and then as Requery() reads it from the file.
    void typedNumberKeepsItsText() {
        TestDatabase db(false);
        db.exec("INSERT INTO 泥沙 (类别) VALUES ('x')");
        auto o = open(db, "select * from 泥沙");
        o->rs.Fields("P").SetValue("0.8");
        o->rs.UpdateBatch();
        QCOMPARE(o->rs.Fields("P").Text(), QString("0.8"));
        QCOMPARE(o->rs.Fields("P").Value().toDouble(), 0.8);
        o->rs.Requery();
        QCOMPARE(o->rs.Fields("P").Text(), QString("0.8"));
    }

    // SetValue() accepts the wrong text, and the refusal comes when the row is to be written. By
    // then the whole row is refused: the valid new 名称 stays out of the file too, the row stays
    // current, and both entries remain for the user to correct.
    void textInNumberFieldIsRefusedAndStaysPending() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        o->rs.Fields("名称").SetValue("新名");
        o->rs.Fields("B").SetValue("abc");
        QVERIFY_DB_ERROR(o->rs.UpdateBatch(), "“abc”不是数字");
        QVERIFY_DB_ERROR(o->rs.MoveNext(), "字段 B");
        QCOMPARE(o->rs.AbsolutePosition(), 1);
        // SQLite turns the real 300 into "300.0" when it joins it to a text, hence the ending of
        // the expected string.
        QCOMPARE(db.scalar("SELECT 名称 || B FROM 泥沙 WHERE ID = 1"), QString("1号传感器300.0"));
        QCOMPARE(o->rs.Fields("B").Text(), QString("abc"));
        o->rs.Fields("B").SetValue("301");
        o->rs.UpdateBatch();
        QCOMPARE(db.scalar("SELECT 名称 || B FROM 泥沙 WHERE ID = 1"), QString("新名301.0"));
    }

    // The new row counts in the set as soon as AddNew() returns, before the file has it. Its ID
    // stays empty until UpdateBatch() inserts the row, and then shows the key the database gave
    // it. D, which is not set here, stays empty.
    void addNewStandsLastWithItsKey() {
        TestDatabase db;
        auto o = open(db, "select * from 水温");
        QSignalSpy moves(&o->rs, &Recordset::MoveComplete);
        o->rs.AddNew();
        QCOMPARE(o->rs.RecordCount(), 4);
        QCOMPARE(o->rs.AbsolutePosition(), 4);
        QCOMPARE(o->rs.Fields("ID").Text(), QString());
        o->rs.Fields("类别").SetValue("河道");
        o->rs.Fields("K").SetValue("1.5");
        o->rs.UpdateBatch();
        QCOMPARE(db.count("水温"), 4);
        QCOMPARE(o->rs.Fields("ID").Text(), db.scalar("SELECT max(ID) FROM 水温"));
        QCOMPARE(o->rs.Fields("D").Text(), QString());
        QCOMPARE(o->rs.AbsolutePosition(), 4);
        QCOMPARE(moves.first().at(0).toInt(), int(Recordset::adRsnAddNew));
    }

    // CancelUpdate() has two cases. An added row vanishes, and the row that was current before
    // AddNew() is current again, here row 2; a changed row stays and loses its changes.
    void cancelUpdate() {
        TestDatabase db;
        auto o = open(db, "select * from 水温");
        o->rs.MoveNext();
        o->rs.AddNew();
        o->rs.Fields("名称").SetValue("x");
        o->rs.CancelUpdate();
        QCOMPARE(o->rs.RecordCount(), 3);
        QCOMPARE(o->rs.AbsolutePosition(), 2);
        o->rs.Fields("名称").SetValue("丢弃");
        o->rs.CancelUpdate();
        // Leaving the row would write whatever is still pending, so the count of 0 after it proves
        // that the change was dropped and not just hidden.
        o->rs.MoveNext();
        QCOMPARE(db.count("水温", "名称 = '丢弃'"), 0);
        o->rs.CancelUpdate();  // nothing pending: nothing happens
    }

    void deleteRemovesAtOnce_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("afterMoveNext");  // AbsolutePosition after MoveNext
        QTest::newRow("middle shows the following row") << 2 << 2;
        QTest::newRow("last reaches EOF") << 3 << int(Recordset::adPosEOF);
    }
    // After Delete() the next MoveNext() must not skip a row. Deleting row 2 of 3 moves the third
    // row up to position 2, and MoveNext() lands there; after deleting row 3 nothing follows, so
    // it lands on EOF.
    void deleteRemovesAtOnce() {
        QFETCH(int, position);
        QFETCH(int, afterMoveNext);
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        o->rs.SetAbsolutePosition(position);
        const QString id = o->rs.Fields("ID").Text();
        // TextAt() counts rows from 0, so the 1-based position of the current row is the index of
        // the row after it. For position 2 this reads index 2, the third row; for position 3 there
        // is none.
        const QString nextId = position < 3 ? o->rs.TextAt(position, 0) : QString();
        o->rs.Delete();
        QCOMPARE(db.count("泥沙", "ID = " + id), 0);
        QCOMPARE(o->rs.RecordCount(), 2);
        o->rs.MoveNext();
        QCOMPARE(o->rs.AbsolutePosition(), afterMoveNext);
        if (!nextId.isEmpty())
            QCOMPARE(o->rs.Fields("ID").Text(), nextId);
    }

    void deleteTheOnlyRow() {
        TestDatabase db(false);
        db.exec("INSERT INTO tblClass VALUES (1, 'a')");
        auto o = open(db, "tblClass");
        o->rs.Delete();
        // Moving on from the deleted row is allowed even though no row is left. It ends in the
        // same state as a set opened empty.
        o->rs.MoveNext();
        QVERIFY(o->rs.IsEOF() && o->rs.IsBOF());
        QVERIFY_DB_ERROR(o->rs.MoveLast(), "没有记录");
        QCOMPARE(db.count("tblClass"), 0);
    }

    void rowsWithEqualValuesAreTold() {
        // The category tables' id need not be unique: rows are told by rowid.
        TestDatabase db(false);
        db.exec("INSERT INTO tblClass VALUES (1, 'a'), (1, 'a'), (2, 'b')");
        auto o = open(db, "tblClass");
        o->rs.MoveNext();
        o->rs.Fields("泥沙名称").SetValue("c");
        o->rs.UpdateBatch();
        // One twin keeps its name and the other has the new one. An update that looked for the row
        // by its values would have changed both and left no 'a'.
        QCOMPARE(db.count("tblClass", "泥沙名称 = 'a'"), 1);
        QCOMPARE(db.count("tblClass", "泥沙名称 = 'c'"), 1);
    }

    // Many deletes and additions in one set: positions, bookmarks and values
    // stay those of a plain list of the rows.
    void positionsAndBookmarksThroughDeletesAndAdditions() {
        TestDatabase db(false);
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
            "INSERT INTO 水温 (类别, 名称, K, D) SELECT 'c', 'r' || i, i, 1 FROM n");
        auto o = open(db, "select * from 水温");
        QList<QPair<qint64, QString>> model;  // bookmark, name
        for (int i = 1; i <= 200; ++i) {
            o->rs.SetAbsolutePosition(i);
            model << qMakePair(o->rs.Bookmark(), o->rs.Fields("名称").Text());
        }
        for (int round = 0; round < 60; ++round) {
            // Spreads the deletions over the list and keeps within its shrinking size. Rounds 0, 1
            // and 2 take positions 1, 38 and 75; in round 6 the list has 196 rows, so 222 % 196 +
            // 1 gives 27.
            const int position = (round * 37) % model.size() + 1;
            o->rs.SetAbsolutePosition(position);
            QCOMPARE(o->rs.Fields("名称").Text(), model[position - 1].second);
            o->rs.Delete();
            model.removeAt(position - 1);
            // Every third round adds a row, so 60 deletions and 20 additions leave 160 of the 200
            // rows.
            if (round % 3 == 0) {
                o->rs.AddNew();
                o->rs.Fields("名称").SetValue(QString("new%1").arg(round));
                o->rs.Fields("类别").SetValue("c");
                o->rs.MoveFirst();  // writes it
                // An added row stands last, so this comes back to it. Its bookmark is taken after
                // the write, in the state in which it is used at the end.
                o->rs.MoveLast();
                model << qMakePair(o->rs.Bookmark(), QString("new%1").arg(round));
            }
        }
        QCOMPARE(o->rs.RecordCount(), model.size());
        QCOMPARE(db.count("水温"), model.size());
        // Goes backwards in steps of 7, so that each bookmark is a jump and not the next row. The
        // index counts from 0 as TextAt() does, hence i + 1 for the position; column 2 is 名称.
        for (int i = model.size() - 1; i >= 0; i -= 7) {
            o->rs.SetBookmark(model[i].first);
            QCOMPARE(o->rs.AbsolutePosition(), i + 1);
            QCOMPARE(o->rs.TextAt(i, 2), model[i].second);
        }
        // Each added row was written by the move that left it and each deletion took effect at
        // once, so no UpdateBatch() is needed here.
        QVERIFY(!o->rs.HasPendingChanges());
    }

    void bookmarks() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        o->rs.MoveNext();
        const qint64 mark = o->rs.Bookmark();
        QVERIFY(mark > 0);
        o->rs.MoveLast();
        o->rs.SetBookmark(mark);
        QCOMPARE(o->rs.AbsolutePosition(), 2);
        // Reads the rows anew and makes the first one current. Bookmarks taken before it are
        // refused from then on, even though the same row is still in the table.
        o->rs.Requery();
        QCOMPARE(o->rs.AbsolutePosition(), 1);
        QVERIFY_DB_ERROR(o->rs.SetBookmark(mark), "书签无效");
    }

    void conflictsWithAnotherProgram_data() {
        QTest::addColumn<QString>("behindOurBack");
        // The other program changes A while the set changes 名称. That the two touch different
        // fields does not help: the row is no longer as it was read, and the write is refused.
        QTest::newRow("row changed") << "UPDATE 泥沙 SET A = 1 WHERE ID = 1";
        QTest::newRow("row deleted") << "DELETE FROM 泥沙 WHERE ID = 1";
    }
    void conflictsWithAnotherProgram() {
        QFETCH(QString, behindOurBack);
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        db.exec(behindOurBack);
        // Taken after the other program's write, so the later comparison shows that its change
        // stands and that nothing of the refused write was added.
        const QString before = db.scalar("SELECT group_concat(A || 名称) FROM 泥沙");
        o->rs.Fields("名称").SetValue("我的更改");
        QVERIFY_DB_ERROR(o->rs.UpdateBatch(), "修改或删除");
        QCOMPARE(o->rs.Fields("名称").Text(), QString("我的更改"));
        QCOMPARE(db.scalar("SELECT group_concat(A || 名称) FROM 泥沙"), before);
        o->rs.CancelUpdate();
        o->rs.Requery();
        QCOMPARE(o->rs.RecordCount(), db.count("泥沙"));
        // SQLite gives a whole real as text with ".0", such as 1.0, while the field shows 1, so
        // the ending is cut off before comparing.
        QCOMPARE(o->rs.Fields("A").Text(), db.scalar("SELECT A FROM 泥沙 ORDER BY ID LIMIT 1").replace(".0", ""));
    }

    // A deletion is checked against the row as it was read, just like an update. If the row has
    // changed since, it stays both in the file and in the set.
    void deleteConflict() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        db.exec("UPDATE 泥沙 SET B = 7 WHERE ID = 1");
        QVERIFY_DB_ERROR(o->rs.Delete(), "修改或删除");
        QCOMPARE(db.count("泥沙"), 3);
        QCOMPARE(o->rs.RecordCount(), 3);
    }

    void batchFailingHalfWayWritesNothing() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙", Recordset::adLockBatchOptimistic);
        o->rs.Fields("名称").SetValue("first");
        o->rs.MoveNext();
        o->rs.Fields("名称").SetValue("second");
        o->rs.MoveNext();
        o->rs.Fields("名称").SetValue("third");
        // Row 3 now differs from what the set read, while rows 1 and 2 could be written without a
        // conflict. Their changes must be held back together with the refused one, and all stay
        // pending.
        db.exec("UPDATE 泥沙 SET C = 1 WHERE ID = 3");
        QVERIFY_DB_ERROR(o->rs.UpdateBatch(), "修改或删除");
        QCOMPARE(db.count("泥沙", "名称 IN ('first', 'second', 'third')"), 0);
        QVERIFY(o->rs.HasPendingChanges());
        // Row 3 is still the current one, and CancelUpdate() acts on the current row. The changes
        // in rows 1 and 2 survive it, so the next UpdateBatch() writes these two.
        o->rs.CancelUpdate();  // drop the conflicting row's change, keep the others
        o->rs.UpdateBatch();
        QCOMPARE(db.count("泥沙", "名称 IN ('first', 'second')"), 2);
    }

    void lockedFileFailsClearlyAndLosesNothing() {
        TestDatabase db;
        auto o = open(db, "select * from 泥沙");
        SqliteDatabase other(db.path(), SqliteDatabase::Mode::ReadWrite);
        // Takes SQLite's write lock without changing anything. Others may still read, but the
        // set's write has to fail until the ROLLBACK. The edit stays pending meanwhile, so calling
        // UpdateBatch() again is enough and nothing is typed twice.
        other.exec("BEGIN IMMEDIATE");
        o->rs.Fields("名称").SetValue("等待");
        QVERIFY_DB_ERROR(o->rs.UpdateBatch(), "数据库文件正被其他程序锁定,请稍后再试。");
        QCOMPARE(o->rs.Fields("名称").Text(), QString("等待"));
        other.exec("ROLLBACK");
        o->rs.UpdateBatch();
        QCOMPARE(db.count("泥沙", "名称 = '等待'"), 1);
    }

    // Told by the statement and the schema, not by SQLite's words: a
    // statement that names no missing table or column is no such failure.
    void badSources_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<DbCause>("cause");
        QTest::newRow("missing table") << "select * from 无此表"
                                       << "no such table" << DbCause::MissingTable;
        QTest::newRow("missing bare table") << "无此表"
                                            << "no such table" << DbCause::MissingTable;
        QTest::newRow("missing joined table") << "select * from 泥沙 join \"无此表\" on 1"
                                              << "no such table" << DbCause::MissingTable;
        QTest::newRow("missing quoted column") << "select 泥沙.\"无此列\" from 泥沙"
                                               << "no such column" << DbCause::MissingColumn;
        QTest::newRow("missing bare column") << "select 名称, 无此列 from 泥沙"
                                             << "no such column" << DbCause::MissingColumn;
        QTest::newRow("a function of the catalog") << "select * from pragma_table_info(1, 2, 3)"
                                                   << "too many arguments" << DbCause::Other;
        QTest::newRow("malformed") << "select from where"
                                   << "syntax error" << DbCause::Other;
        QTest::newRow("a word misspelt") << "selec * from 泥沙"
                                         << "syntax error" << DbCause::Other;
        // The statement breaks off after "group". The quoted n is a name that the table lacks, but
        // it is an alias, so it must not be reported as a missing column.
        QTest::newRow("an alias is no column") << "select count(*) AS \"n\" from 泥沙 group"
                                               << "incomplete input" << DbCause::Other;
        QTest::newRow("insert into a missing table") << "INSERT INTO \"无此表\" (\"A\") VALUES (1)"
                                                     << "no such table" << DbCause::MissingTable;
        // SQLite words this case differently from a query: the table "has no column named" the
        // given one, so the fragment is shorter than in the other rows.
        QTest::newRow("insert into a missing column") << "INSERT INTO \"泥沙\" (\"无此列\") VALUES (1)"
                                                      << "no column" << DbCause::MissingColumn;
        QTest::newRow("update of a missing column") << "UPDATE \"泥沙\" SET \"无此列\" = 1"
                                                    << "no such column" << DbCause::MissingColumn;
        QTest::newRow("delete from a missing table") << "DELETE FROM main.\"无此表\" WHERE 1"
                                                     << "no such table" << DbCause::MissingTable;
    }
    void badSources() {
        QFETCH(QString, source);
        QFETCH(QString, fragment);
        QFETCH(DbCause, cause);
        TestDatabase db;
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        Recordset rs;
        try {
            // Queries and bare table names go through Open(), everything else through Execute().
            // "selec * from 泥沙" has a blank and does not begin with "select", so it is run as a
            // command.
            if (source.startsWith("select", Qt::CaseInsensitive) || !source.contains(' '))
                rs.Open(source, connection);
            else
                connection.Execute(source);
            QFAIL("opened");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains(fragment), qPrintable(error.Description()));
            QCOMPARE(error.Cause(), cause);
        }
        QVERIFY(!rs.IsOpen());
    }

    // A count belongs to no stored row that could be written back. SetValue() itself refuses it,
    // so no pending change arises that would fail later.
    void readOnlyResults() {
        TestDatabase db;
        auto o = open(db, "select count(*) AS n from 泥沙");
        QCOMPARE(o->rs.Fields("n").Text(), QString("3"));
        QVERIFY_DB_ERROR(o->rs.Fields("n").SetValue(1), "不能修改");
    }

    void connectionRefusesWhatIsNotADatabase() {
        TestDatabase db;
        const QString missing = db.folder() + "/missing.mdb";
        Connection connection;
        QVERIFY_DB_ERROR(connection.Open(Connection::ConnectionStringFor(missing)), "找不到");
        // SQLite can create a file that it is asked to open. A mistyped path must not leave an
        // empty database behind.
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(connection.State(), int(Connection::Closed));

        const QString text = db.folder() + "/text.mdb";
        // A file that exists and can be read but lacks SQLite's header, as opposed to the missing
        // file above and the folder below.
        QVERIFY(WriteFile(text, QByteArray(2048, 'z')));
        QVERIFY_DB_ERROR(connection.Open(Connection::ConnectionStringFor(text)), "不是有效的数据库");
        QVERIFY_DB_ERROR(connection.Open(Connection::ConnectionStringFor(db.folder())), "文件夹");
        Recordset rs;
        QVERIFY_DB_ERROR(rs.Open("tblClass", connection), "没有打开");
    }

    // What the user reads when the shared file fails them: the cause in
    // Chinese first, SQLite's own text after it for support.
    void failuresSayTheirCause_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<DbCause>("found");
        QTest::newRow("file deleted") << "deleted"
                                      << "数据库文件已被删除或移动,更改没有保存。" << DbCause::Moved;
        QTest::newRow("file read-only") << "read-only"
                                        << "数据库文件是只读的" << DbCause::ReadOnly;
        QTest::newRow("table missing") << "no table"
                                       << "数据库中缺少表“泥沙”。请用 veradun-dbtool check 检查数据库。"
                                       << DbCause::MissingTable;
        QTest::newRow("column missing") << "no column"
                                        << "数据库中缺少字段“名称”。请用 veradun-dbtool check 检查数据库。"
                                        << DbCause::MissingColumn;
    }
    void failuresSayTheirCause() {
        QFETCH(QString, scenario);
        QFETCH(QString, cause);
        QFETCH(DbCause, found);
        TestDatabase db;
        QString description;
        DbCause told = DbCause::Other;
        try {
            if (scenario == "read-only") {
                // As root a file's mode does not stop writes; a read-only handle does.
                SqliteDatabase readOnly(db.path(), SqliteDatabase::Mode::ReadOnly);
                readOnly.exec("DELETE FROM 泥沙");
            } else if (scenario == "no table" || scenario == "no column") {
                // The table or column is gone before the set is opened, so here the open fails; in
                // the deleted-file case the open succeeds and the write fails.
                db.exec(scenario == "no table" ? "DROP TABLE 泥沙" : "ALTER TABLE 泥沙 DROP COLUMN 名称");
                auto o = open(db, "select 名称 from 泥沙");
            } else {
                auto o = open(db, "select * from 泥沙");
                o->rs.Fields("名称").SetValue("改");
                // On Unix a removed file lives on for those who have it open, so a write could go
                // into a file that no longer has a name. The loss has to be noticed and reported
                // instead.
                QVERIFY(QFile::remove(db.path()));
                o->rs.UpdateBatch();
            }
            QFAIL("no failure");
        } catch (const DbError& error) {
            description = error.Description();
            told = error.Cause();
        }
        QCOMPARE(told, found);
        QVERIFY2(description.startsWith(cause), qPrintable(description));
        QVERIFY2(description.contains("SQLite:"), qPrintable(description));
    }

    // An open that meets a lock of a few hundred milliseconds waits for it to end and then reads
    // the committed row, without the user being told anything.
    void openingWaitsForAShortLock() {
        TestDatabase db;
        std::promise<void> locked;
        std::thread other([&] {
            SqliteDatabase writer(db.path(), SqliteDatabase::Mode::ReadWrite);
            writer.exec("BEGIN EXCLUSIVE");
            writer.exec("UPDATE 泥沙 SET 名称 = '别处' WHERE ID = 1");
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            writer.exec("COMMIT");
        });
        // Waits until the other thread holds the exclusive lock and has made its change. Without
        // this the open could come first, and the test would pass without meeting a lock.
        locked.get_future().wait();
        try {
            auto o = open(db, "select * from 泥沙");
            QCOMPARE(o->rs.Fields("名称").Text(), QString("别处"));
        } catch (const DbError& error) {
            // The thread must be joined before QFAIL returns from the test, because destroying a
            // std::thread that is still joinable ends the whole program.
            other.join();
            QFAIL(qPrintable(error.Description()));
        }
        other.join();
    }

    // Here the lock is held by this same thread and cannot end while Open() runs, so the wait has
    // to run out and become an error. After the COMMIT the same Connection object opens normally.
    void openingDuringALongLockSaysLocked() {
        TestDatabase db;
        SqliteDatabase other(db.path(), SqliteDatabase::Mode::ReadWrite);
        other.exec("BEGIN EXCLUSIVE");
        other.exec("UPDATE 泥沙 SET 名称 = '别处' WHERE ID = 1");
        Connection connection;
        QVERIFY_DB_ERROR(connection.Open(Connection::ConnectionStringFor(db.path())), "数据库文件正被其他程序锁定");
        other.exec("COMMIT");
        connection.Open(Connection::ConnectionStringFor(db.path()));
        QCOMPARE(connection.State(), int(Connection::Opened));
    }

    // The path stands in single quotes, so an apostrophe in it is doubled: "it's here" becomes
    // "it''s here". DataSourceOf() undoes this and gives the path back unchanged. No file is
    // needed.
    void connectionStringQuotesThePath() {
        const QString path = "/tmp/it's here/Data.mdb";
        const QString text = Connection::ConnectionStringFor(path);
        QCOMPARE(text, QString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source='/tmp/it''s here/Data.mdb';"
                               "Persist Security Info=False;Mode=Share Deny None;"));
        QCOMPARE(Connection::DataSourceOf(text), path);
    }

    void executeRunsCommands() {
        TestDatabase db;
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        auto none = connection.Execute("DELETE FROM 水温 WHERE K = 5");
        // A command without result rows still returns a Recordset, but one that is not open;
        // callers can tell the two cases apart by IsOpen().
        QVERIFY(!none->IsOpen());
        QCOMPARE(db.count("水温"), 2);
        auto rows = connection.Execute("select * from 水温");
        QCOMPARE(rows->RecordCount(), 2);
        // A one-word command runs as a command, not as a read of a table of that name.
        connection.Execute("BEGIN");
        // Run between BEGIN and ROLLBACK on the same connection. The two rows are back afterwards,
        // which they would not be if BEGIN had not started a transaction.
        connection.Execute("DELETE FROM 水温");
        connection.Execute("ROLLBACK");
        QCOMPARE(db.count("水温"), 2);
    }

    void modelFollowsTheRecordSet() {
        TestDatabase db;
        auto o = open(db, "select * from 水温");
        RecordsetModel model;
        QSignalSpy current(&model, &RecordsetModel::CurrentRowChanged);
        model.SetRecordset(&o->rs);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QString("K"));
        QCOMPARE(model.data(model.index(1, 4)).toString(), QString("102.5"));
        o->rs.MoveLast();
        // The model counts rows from 0, so position 3 of the set is reported as row 2.
        QCOMPARE(current.last().at(0).toInt(), 2);
        // The model gains the row at AddNew(), before anything is written, and loses it again at
        // CancelUpdate(). The last row is then current again, so the edit below appears in model
        // row 2, also unwritten.
        o->rs.AddNew();
        QCOMPARE(model.rowCount(), 4);
        o->rs.CancelUpdate();
        QCOMPARE(model.rowCount(), 3);
        o->rs.Fields("名称").SetValue("改");
        QCOMPARE(model.data(model.index(2, 2)).toString(), QString("改"));
        // Detaching empties the model and announces -1, so that whoever follows the current row
        // learns that there is none.
        model.SetRecordset(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(current.last().at(0).toInt(), -1);
    }
};

// Runs the tests with an event loop but without a GUI application, so no display is needed. The
// class with Q_OBJECT is defined in a .cpp, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestRecordset)
#include "tst_recordset.moc"
