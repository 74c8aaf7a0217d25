/*
 * Drives record sets, the change history, the measurement log and CSV import against a file
 * database and a server database, and demands the same outcome from both. A case creates its own
 * EngineDatabase, opens one or more connections on it, edits through record sets or the session,
 * then reads the stored rows back through the EngineDatabase helper. Two workstations on one
 * database play colleagues whose edits collide. The expected numbers rest on the sample data:
 * sediment records with ID 1 to 3 and categories with id 1 and 2. KeepCoefficientHistory has to
 * run on a connection before the writes whose history is checked. The two cases that query
 * pg_prepared_statements name the server engine directly instead of taking it from a data row.
 */
#include "csv/CsvImport.h"
#include "db/DbSession.h"
#include "db/PgDatabase.h"
#include "db/Sqlite.h"
#include "history/CoefficientHistory.h"
#include "history/HistoryRecorder.h"
#include "history/Workstation.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "runlog/MeasurementLog.h"
#include "tests/support/Bits.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/EngineDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <optional>

// The record set's behaviour that matters to a lab sharing one database,
// run from the same cases on the embedded file and on the server.
namespace {

// A workstation: its own connection through the program's path, and a record set.
struct Workstation {
    // The default optimistic lock writes a changed record as soon as the set leaves it, while
    // adLockBatchOptimistic holds changes back until UpdateBatch. The choice therefore decides
    // whether a MoveNext in a test is already a write.
    Workstation(const EngineDatabase& db, const QString& source, int lockType = Recordset::adLockOptimistic,
                const QVariantList& parameters = {}) {
        connection.Open(Connection::ConnectionStringFor(db.path()));
        // History is switched on before the set opens, so that the first edit made through rs is
        // already recorded.
        KeepCoefficientHistory(connection);
        rs.Open(source, connection, 1, lockType, parameters);
    }
    // Declared before rs, so it is constructed first and destroyed last: the record set goes away
    // while its connection still exists.
    Connection connection;
    Recordset rs;
};

// A pending change of each of the three sample records: "first", "second", "third".
void renameEveryRecord(Recordset& rs) {
    // Meant for a freshly opened set with a batch lock: under the optimistic lock the MoveNext
    // would write the names one by one. Afterwards the set stands past the last record, so callers
    // have to move before they touch a current record again.
    for (const char* name : {"first", "second", "third"}) {
        rs.Fields("名称").SetValue(name);
        rs.MoveNext();
    }
}

}  // namespace

// Qt Test calls the slot with the suffix _data first and then runs the slot of the same name once
// per row, where QFETCH picks up that row's values. The database is created inside the slot, so
// rows do not see one another's writes.
class TestRecordsetEngines : public QObject {
    Q_OBJECT

    // One history row as text: operation, then the record's ID and values.
    static QString historyRow(const EngineDatabase& db, const QString& where) {
        // Reads the columns one by one, with a query per column, from the newest history row that
        // matches. The condition is pasted into the SQL as it stands, so callers quote their
        // column names themselves.
        QStringList values;
        for (const char* column : {"操作", "ID", "名称", "A", "B"}) {
            const QVariant value =
                db.scalar(QString("SELECT \"%1\" FROM \"泥沙历史\" WHERE %2 ORDER BY \"历史ID\" DESC LIMIT 1")
                              .arg(column, where));
            // QString::number gives six significant digits, so 2400.0 becomes "2400" and 2411.5
            // stays "2411.5", whichever engine delivered the double. That is too coarse to prove
            // exactness, which the bit comparisons further down do.
            values << (value.typeId() == QMetaType::Double ? QString::number(value.toDouble()) : value.toString());
        }
        return values.join('|');
    }

private slots:
    // Qt Test runs this slot once, ahead of the test cases, so the changed environment is in place
    // before a connection is opened.
    void initTestCase() {
        // The author comes from the account database: a different name in
        // the environment must not end up in the history.
        qputenv("USER", "not-the-account");
        qputenv("LOGNAME", "not-the-account");
    }

    void changesAndDeletionsKeepTheOldValues_data() { BothEngines(); }
    void changesAndDeletionsKeepTheOldValues() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        // The history keeps whole seconds, so a stamp can read earlier than the moment it was
        // taken. A change at 12:00:05.700 is stamped 12:00:05, which would lie before a start
        // taken at 12:00:05.600; one second of slack puts the start at 12:00:04.600.
        const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(-1000);
        Workstation mine(db, "select * from 泥沙");
        mine.rs.Fields("A").SetValue(2411.5);
        mine.rs.UpdateBatch();
        mine.rs.Fields("A").SetValue(2422.0);
        mine.rs.MoveNext();  // leaving the row writes it
        // The set has moved on to record 2, so this deletes that one, at once and without an
        // UpdateBatch.
        mine.rs.Delete();
        const QDateTime end = QDateTime::currentDateTimeUtc();

        // Two changes of record 1 and one deletion make three rows. A row holds the values from
        // before its operation: 2400 when 2411.5 was written, then 2411.5 when 2422 was written.
        // The 2422 is the current value and therefore appears in no history row.
        QCOMPARE(db.count("泥沙历史"), 3);
        QCOMPARE(historyRow(db, "\"历史ID\" = 1"), QString("修改|1|1号传感器|2400|300"));
        QCOMPARE(historyRow(db, "\"历史ID\" = 2"), QString("修改|1|1号传感器|2411.5|300"));
        QCOMPARE(historyRow(db, "\"历史ID\" = 3"), QString("删除|2|2号传感器|2300|280"));
        const QDateTime stamped = QDateTime::fromString(
            db.scalar("SELECT \"时间\" FROM \"泥沙历史\" WHERE \"历史ID\" = 3").toString(), Qt::ISODate);
        // Qt gives a parsed ISO time the UTC spec only if the text carries its zone mark, so a
        // stamp stored as bare local time fails here even when its digits happen to fall into the
        // range.
        QVERIFY2(stamped.timeSpec() == Qt::UTC && stamped >= start && stamped <= end,
                 qPrintable(stamped.toString(Qt::ISODate)));
        QCOMPARE(db.scalar("SELECT \"用户\" FROM \"泥沙历史\" WHERE \"历史ID\" = 3").toString(),
                 QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
        QCOMPARE(db.scalar("SELECT \"计算机\" FROM \"泥沙历史\" WHERE \"历史ID\" = 3").toString(),
                 QSysInfo::machineHostName());
        // Changes to sediment records must not spill into the history of the other coefficient
        // table.
        QCOMPARE(db.count("水温历史"), 0);
    }

    void aRefusedWriteLeavesNoHistory_data() { BothEngines(); }
    void aRefusedWriteLeavesNoHistory() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙", Recordset::adLockBatchOptimistic);
        renameEveryRecord(mine.rs);
        // Changes a column the batch does not touch, in the last of its three records. The refusal
        // thus shows that the conflict check looks beyond the edited field, and the empty history
        // shows that the rows for the first two records were undone as well.
        db.exec("UPDATE \"泥沙\" SET \"C\" = 1 WHERE \"ID\" = 3");
        QVERIFY_DB_ERROR(mine.rs.UpdateBatch(), "记录已被其他用户或程序修改或删除");
        QCOMPARE(db.count("泥沙历史"), 0);
        // The helper left the set past its end, so it is brought back onto a record first. The
        // deletion of record 3 is then refused by Delete itself, without waiting for an
        // UpdateBatch, and leaves no history either.
        mine.rs.MoveFirst();
        QVERIFY_DB_ERROR(mine.rs.MoveLast(); mine.rs.Delete(), "记录已被其他用户或程序修改或删除");
        QCOMPARE(db.count("泥沙历史"), 0);
        // Without the refused row, the batch writes one history row per change.
        mine.rs.CancelUpdate();
        // The set still stands on record 3, so CancelUpdate took back that change alone, and the
        // two left pending now go through.
        mine.rs.UpdateBatch();
        QCOMPARE(db.count("泥沙历史", "\"操作\" = '修改'"), 2);
        QCOMPARE(historyRow(db, "\"ID\" = 2"), QString("修改|2|2号传感器|2300|280"));
    }

    void theHistoryReadsBackNewestFirst_data() { BothEngines(); }
    void theHistoryReadsBackNewestFirst() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙");
        // Record 1 goes from 2400 to 1.5 to 2.5, so its history holds 2400 and then 1.5. Read
        // newest first, versions[0] is 1.5 and versions[1] is 2400, while 2.5 exists only in the
        // live record.
        for (double a : {1.5, 2.5}) {
            mine.rs.Fields("A").SetValue(a);
            mine.rs.UpdateBatch();
        }
        mine.rs.MoveNext();
        mine.rs.Delete();
        // A deleted record keeps its place until the set moves, so this step is needed to reach
        // record 3.
        mine.rs.MoveNext();
        mine.rs.Delete();
        // Gives the freed ID 3 to a new record while ID 2 stays free. A deleted record whose
        // number has been taken again must be reported with idInUse, and this insert provides one
        // example of both outcomes.
        db.exec("INSERT INTO \"泥沙\" (\"ID\", \"名称\") VALUES (3, '占用')");

        const CoefficientHistory history(mine.connection, "泥沙");
        QVERIFY(history.Available());
        QCOMPARE(history.Columns(), QStringList({"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"}));
        const std::vector<RecordVersion> versions = history.VersionsOf(1);
        QCOMPARE(versions.size(), std::size_t(2));
        // The values follow the order of Columns(), so index 3 is A and index 2, used below, is
        // the name.
        QCOMPARE(versions[0].values.value(3).toDouble(), 1.5);
        QCOMPARE(versions[1].values.value(3).toDouble(), 2400.0);
        QCOMPARE(versions[0].operation, QString("修改"));
        const std::vector<RecordVersion> deleted = history.DeletedRecords();
        QCOMPARE(deleted.size(), std::size_t(2));
        QCOMPARE(deleted[0].values.value(2).toString(), QString("3号传感器"));
        QVERIFY(deleted[0].idInUse);
        QCOMPARE(deleted[1].values.value(2).toString(), QString("2号传感器"));
        QVERIFY(!deleted[1].idInUse);
        QVERIFY(history.IdInUse(3));
        QVERIFY(!history.IdInUse(2));
        QVERIFY(!CoefficientHistory(mine.connection, "tblClass").Available());
    }

    void withoutHistoryTablesEverythingWorksAsBefore_data() { BothEngines(); }
    void withoutHistoryTablesEverythingWorksAsBefore() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        // Dropped before the Workstation is built, so its connection finds no history table when
        // it turns the history on.
        db.exec("DROP TABLE \"泥沙历史\"");
        Workstation mine(db, "select * from 泥沙");
        mine.rs.Fields("A").SetValue(1.5);
        mine.rs.UpdateBatch();
        mine.rs.Delete();
        QCOMPARE(db.count("泥沙"), 2);
        // Record 2 keeps its sample value, which shows that the change and the deletion reached
        // only the record they were made on.
        QCOMPARE(db.scalar("SELECT \"A\" FROM \"泥沙\" WHERE \"ID\" = 2").toDouble(), 2300.0);
    }

    void anotherWorkstationsChangeIsNeverOverwritten_data() {
        // The engine column comes first because the lambdas stream only the values of the columns
        // declared after it, in the order of their declaration.
        AddEngineColumn();
        QTest::addColumn<bool>("otherDeletes");
        ForEachEngine("row changed", [](QTestData& row) { row << false; });
        ForEachEngine("row deleted", [](QTestData& row) { row << true; });
    }
    void anotherWorkstationsChangeIsNeverOverwritten() {
        QFETCH(Engine, engine);
        QFETCH(bool, otherDeletes);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙");
        // Both sets have to be read before either one writes. Otherwise mine would already hold
        // the other's values and there would be no conflict to refuse.
        Workstation other(db, "select * from 泥沙");
        if (otherDeletes) {
            other.rs.Delete();
        } else {
            other.rs.Fields("A").SetValue(2411.5);
            other.rs.UpdateBatch();
        }
        mine.rs.Fields("名称").SetValue("我的更改");
        // The other side changed A and this side changes the name, yet the write is refused: edits
        // of different fields in one record are not merged. If the row is gone, it must not come
        // back as a new one, which the counts below verify.
        QVERIFY_DB_ERROR(mine.rs.UpdateBatch(), "记录已被其他用户或程序修改或删除");
        QCOMPARE(mine.rs.Fields("名称").Text(), QString("我的更改"));  // kept for the user
        QCOMPARE(db.count("泥沙", "\"名称\" = '我的更改'"), 0);
        QCOMPARE(db.count("泥沙"), otherDeletes ? 2 : 3);
        if (!otherDeletes)
            QCOMPARE(db.scalar("SELECT \"A\" FROM \"泥沙\" WHERE \"ID\" = 1").toDouble(), 2411.5);
        // Cancelling drops the edit but does not read the record again. The set still compares
        // against the values from its opening, so the deletion is refused too, and only Requery
        // brings it up to date.
        mine.rs.CancelUpdate();
        QVERIFY_DB_ERROR(mine.rs.Delete(), "记录已被其他用户或程序修改或删除");
        QCOMPARE(db.count("泥沙"), otherDeletes ? 2 : 3);
        mine.rs.Requery();
        QCOMPARE(mine.rs.RecordCount(), otherDeletes ? 2 : 3);
    }

    void aBatchIsWrittenWholeOrNotAtAll_data() { BothEngines(); }
    void aBatchIsWrittenWholeOrNotAtAll() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙", Recordset::adLockBatchOptimistic);
        renameEveryRecord(mine.rs);
        mine.rs.AddNew();
        mine.rs.Fields("名称").SetValue("added");
        // Makes the third of four pending writes fail. Neither the two changes ahead of it nor the
        // added record may remain in the table.
        db.exec("UPDATE \"泥沙\" SET \"C\" = 1 WHERE \"ID\" = 3");
        QVERIFY_DB_ERROR(mine.rs.UpdateBatch(), "记录已被其他用户或程序修改或删除");
        QCOMPARE(db.count("泥沙", "\"名称\" IN ('first', 'second', 'third', 'added')"), 0);
        QVERIFY(mine.rs.HasPendingChanges());
        // CancelUpdate works on the current record, so the set is walked from the added record
        // back to the third one, the record that was refused.
        mine.rs.MoveFirst();
        mine.rs.MoveNext();
        mine.rs.MoveNext();
        mine.rs.CancelUpdate();  // drop the refused row's change, keep the others
        mine.rs.UpdateBatch();
        QCOMPARE(db.count("泥沙", "\"名称\" IN ('first', 'second', 'added')"), 3);
        // The added record gets the next key after the sample's 1 to 3, even though an earlier
        // attempt to write it was refused.
        QCOMPARE(db.scalar("SELECT \"ID\" FROM \"泥沙\" WHERE \"名称\" = 'added'").toLongLong(), 4);
    }

    void rowsKeepTheirOrderAndBookmarks_data() { BothEngines(); }
    void rowsKeepTheirOrderAndBookmarks() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙");
        mine.rs.MoveNext();
        const qint64 second = mine.rs.Bookmark();
        mine.rs.MoveFirst();
        mine.rs.Fields("名称").SetValue("改过");  // written when the set leaves the row
        mine.rs.AddNew();
        mine.rs.Fields("名称").SetValue("新的");
        // Leaving the added record writes it, just as AddNew before it wrote the changed name of
        // record 1.
        mine.rs.MoveFirst();
        QCOMPARE(mine.rs.Fields("ID").Value().toLongLong(), 1);
        mine.rs.Delete();
        // The bookmark was taken before record 1 was deleted and still has to find record 2, whose
        // position has meanwhile moved from 2 to 1. A bookmark is therefore not interchangeable
        // with a position.
        mine.rs.SetBookmark(second);
        QCOMPARE(mine.rs.Fields("名称").Text(), QString("2号传感器"));
        QCOMPARE(mine.rs.AbsolutePosition(), 1);
        mine.rs.MoveLast();
        QCOMPARE(mine.rs.Fields("ID").Value().toLongLong(), 4);  // the database's key, read back
        // A changed row stays where it was, on the server as in the file.
        db.exec("UPDATE \"泥沙\" SET \"B\" = 1 WHERE \"ID\" = 2");
        mine.rs.Requery();
        QStringList names;
        ForEachRecord(mine.rs, [&] {
            names << mine.rs.Fields("名称").Text();
            return true;
        });
        // PostgreSQL stores an updated row as a new version, so a plain scan may return it last.
        // Record 2 was just changed, and its first place in this list shows that the reading order
        // does not depend on storage.
        QCOMPARE(names, QStringList({"2号传感器", "3号传感器", "新的"}));
    }

    void coefficientsStayExactToTheBit_data() {
        AddEngineColumn();
        QTest::addColumn<double>("value");
        // This sum is 0.30000000000000004, which takes 17 significant digits to write down. A
        // conversion through 15 digits would store 0.3, a different double.
        ForEachEngine("0.1 + 0.2", [](QTestData& row) { row << 0.1 + 0.2; });
        ForEachEngine("a third of the density", [](QTestData& row) { row << 2650.0 / 3; });
        ForEachEngine("largest", [](QTestData& row) { row << 1.7976931348623157e308; });
        ForEachEngine("smallest subnormal", [](QTestData& row) { row << 4.9406564584124654e-324; });
        ForEachEngine("negative tiny", [](QTestData& row) { row << -1.2345678901234567e-300; });
    }
    void coefficientsStayExactToTheBit() {
        QFETCH(Engine, engine);
        QFETCH(double, value);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙");
        mine.rs.Fields("A").SetValue(value);
        mine.rs.UpdateBatch();
        Workstation reader(db, "select * from 泥沙");
        // QCOMPARE on doubles accepts values that are merely close, so the bit patterns are
        // compared instead.
        QCOMPARE(BitsOf(reader.rs.Fields("A").Value().toDouble()), BitsOf(value));
        // What was read is what the conflict check compares: no false conflict.
        reader.rs.Fields("B").SetValue(1.0);
        // Only B was edited, but the conflict check also covers A. Had A lost a bit on its way in
        // or out, it would not match the stored value and this write would be refused.
        reader.rs.UpdateBatch();
        mine.rs.Requery();
        QCOMPARE(BitsOf(mine.rs.Fields("A").Value().toDouble()), BitsOf(value));
        QCOMPARE(mine.rs.Fields("B").Value().toDouble(), 1.0);
    }

    void textsArriveAsTyped_data() {
        AddEngineColumn();
        QTest::addColumn<QString>("text");
        // Pasted into SQL, this text would end its literal early and turn the rest into a comment,
        // so it arrives whole only if it is bound or escaped correctly.
        ForEachEngine("quotes and a comment", [](QTestData& row) { row << QString("O'Neil \"河\";-- 删除"); });
        ForEachEngine("a parameter mark", [](QTestData& row) { row << QString("含沙量?"); });
        ForEachEngine("empty", [](QTestData& row) { row << QString(""); });
        ForEachEngine("blanks and a line break", [](QTestData& row) { row << QString("  长江\n三峡  "); });
    }
    void textsArriveAsTyped() {
        QFETCH(Engine, engine);
        QFETCH(QString, text);
        EngineDatabase db(engine, "engines");
        {
            // The inner block closes this workstation before the finder opens, so what the finder
            // sees comes from the database and not from a set still in use.
            Workstation mine(db, "select * from 泥沙");
            mine.rs.Fields("名称").SetValue(text);
            mine.rs.UpdateBatch();
            mine.rs.Fields("名称").SetValue(text + "!");  // the conflict check matches the stored text
            mine.rs.UpdateBatch();
        }
        // Found by a bound parameter, next to a literal mark that is no parameter.
        Workstation finder(db, "select * from 泥沙 where \"名称\" <> '?' and \"名称\" = ?", Recordset::adLockOptimistic,
                           {text + "!"});
        // The query holds two question marks but receives one value. The mark inside quotes has to
        // stay text; counted as a parameter, it would take the value and leave the real one
        // unbound.
        QCOMPARE(finder.rs.RecordCount(), 1);
        QCOMPARE(finder.rs.Fields("名称").Value().toString(), text + "!");
        QCOMPARE(finder.rs.Fields("ID").Value().toLongLong(), 1);
    }

    // The file keeps a NUL inside a text as typed; the server, whose text
    // cannot hold one, refuses the change by field instead of cutting it.
    void aNulInsideATextIsKeptOrRefused_data() {
        AddEngineColumn();
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        ForEachEngine("a record's name", [](QTestData& row) { row << QString("泥沙") << QString("名称"); });
        ForEachEngine("a category", [](QTestData& row) { row << QString("tblClass") << QString("泥沙名称"); });
    }
    void aNulInsideATextIsKeptOrRefused() {
        QFETCH(Engine, engine);
        QFETCH(QString, table);
        QFETCH(QString, field);
        EngineDatabase db(engine, "engines");
        // Put together from parts because a QString made from a C string ends at the first NUL, so
        // a single literal would yield just "NUL" and test nothing.
        const QString text = QString("NUL") + QChar(0) + QString("inside");
        Workstation mine(db, "select * from " + QuotedIdentifier(table));
        mine.rs.Fields(field).SetValue(text);
        if (engine == Engine::File) {
            mine.rs.UpdateBatch();
            Workstation reader(db, "select * from " + QuotedIdentifier(table));
            QCOMPARE(reader.rs.Fields(field).Value().toString(), text);
            return;
        }
        // The same query runs again after the refusal. Sorting by the field makes the two answers
        // comparable, since without an order the server may pick a different row.
        const QVariant before =
            db.scalar("SELECT " + QuotedIdentifier(field) + " FROM " + QuotedIdentifier(table) + " ORDER BY 1 LIMIT 1");
        try {
            mine.rs.UpdateBatch();
            // QFAIL records the failure and returns from the slot, so the checks after the catch
            // run only once the write has been refused.
            QFAIL("a text with a NUL was written to the server");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("字段 " + field) && error.Description().contains("空字符"),
                     qPrintable(error.Description()));
        }
        QVERIFY(mine.rs.HasPendingChanges());  // kept for correction
        QCOMPARE(
            db.scalar("SELECT " + QuotedIdentifier(field) + " FROM " + QuotedIdentifier(table) + " ORDER BY 1 LIMIT 1"),
            before);
        // Looks for the part in front of the NUL, which is what a text cut short would have left
        // behind. strpos is a server function; the file engine has already returned above.
        QCOMPARE(db.count(table, "strpos(" + QuotedIdentifier(field) + ", 'NUL') > 0"), 0);
    }

    void categoriesAreKeyedByTheirId_data() { BothEngines(); }
    void categoriesAreKeyedByTheirId() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "tblClass");
        mine.rs.AddNew();
        // Here the caller supplies the key, unlike the sediment records, whose key the database
        // assigns and the set reads back.
        mine.rs.Fields("id").SetValue(3);
        mine.rs.Fields("泥沙名称").SetValue("淮河");
        mine.rs.UpdateBatch();
        mine.rs.MoveFirst();
        mine.rs.Fields("泥沙名称").SetValue("黄河下游");
        mine.rs.UpdateBatch();
        mine.rs.MoveNext();
        mine.rs.Delete();
        // Two sample categories, one added and one deleted, leave two. The checks by id then tell
        // whether the change and the deletion met the intended rows, which the count alone could
        // not.
        QCOMPARE(db.count("tblClass"), 2);
        QCOMPARE(db.scalar("SELECT \"泥沙名称\" FROM \"tblClass\" WHERE \"id\" = 3").toString(), QString("淮河"));
        QCOMPARE(db.scalar("SELECT \"泥沙名称\" FROM \"tblClass\" WHERE \"id\" = 1").toString(), QString("黄河下游"));
    }

    // The server refuses a duplicate key, spoiling the transaction; the
    // statements of the batch are still dropped once it has rolled back.
    void aRefusedBatchLeavesNothingBehindOnTheServer() {
        EngineDatabase db(Engine::Server, "engines");
        Workstation mine(db, "tblClass", Recordset::adLockBatchOptimistic);
        const auto statementsHeld = [&] {
            // The view lists only the statements of the session that asks, so the question has to
            // travel over the workstation's own connection. A statement of this query's own weighs
            // equally on both counts if it was kept from the first call, hence the comparison with
            // an earlier call.
            return mine.connection.Execute("select count(*) from pg_prepared_statements")->Fields(0).Value().toInt();
        };
        const int before = statementsHeld();
        mine.rs.AddNew();
        mine.rs.Fields("id").SetValue(1);
        mine.rs.Fields("泥沙名称").SetValue("重复");
        QVERIFY_DB_ERROR(mine.rs.UpdateBatch(), "违反了数据库的约束");
        QCOMPARE(statementsHeld(), before);
        QCOMPARE(db.count("tblClass"), 2);
        // The refused addition is still pending and current, so correcting its id is enough; a
        // second AddNew would leave the duplicate in the batch.
        mine.rs.Fields("id").SetValue(3);
        mine.rs.UpdateBatch();
        QCOMPARE(db.count("tblClass"), 3);
    }

    // A query the row key cannot be added to, opened inside a write: the
    // failed try must leave the write to go on and commit.
    void aSetOpenedInsideAWriteLeavesTheWriteWhole_data() { BothEngines(); }
    void aSetOpenedInsideAWriteLeavesTheWriteWhole() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙", Recordset::adLockBatchOptimistic);
        WriteTransaction write = mine.rs.BeginWrite();
        mine.rs.Fields("名称").SetValue("写入中");
        Recordset aliased;
        // The alias hides the table's own name, so a key column qualified with that name is an
        // error in the query. The filter leaves the records with ID 2 and 3.
        aliased.Open("select * from 泥沙 AS r where r.\"ID\" > 1", mine.connection);
        QCOMPARE(aliased.RecordCount(), 2);
        mine.rs.UpdateBatch();
        write.Commit();
        QCOMPARE(db.count("泥沙", "\"名称\" = '写入中'"), 1);
    }

    // A write nested in another is a savepoint of it: kept with the outer
    // one when it commits, undone alone when abandoned or refused, and the
    // outer one goes on and commits its own work (on the server, a refused
    // statement spoils the whole transaction unless its savepoint is rolled
    // back). The history of an undone change goes with it.
    void aNestedWriteKeepsOrUndoesOnlyItsOwnWork_data() {
        AddEngineColumn();
        QTest::addColumn<QString>("inner");
        QTest::addColumn<bool>("innerKept");
        ForEachEngine("inner committed", [](QTestData& row) { row << "committed" << true; });
        ForEachEngine("inner abandoned", [](QTestData& row) { row << "abandoned" << false; });
        ForEachEngine("inner refused", [](QTestData& row) { row << "refused" << false; });
    }
    void aNestedWriteKeepsOrUndoesOnlyItsOwnWork() {
        QFETCH(Engine, engine);
        QFETCH(QString, inner);
        QFETCH(bool, innerKept);
        EngineDatabase db(engine, "engines");
        Workstation mine(db, "select * from 泥沙", Recordset::adLockBatchOptimistic);
        // Read before the outer write changes record 1: its change of that
        // record is refused as one made over another's.
        Recordset stale;
        // Opened on the same connection as mine, so its refusal takes place inside the outer
        // transaction and not in a separate one.
        stale.Open("select * from 泥沙", mine.connection, 1, Recordset::adLockBatchOptimistic);
        {
            WriteTransaction outer(mine.connection);
            mine.rs.Fields("名称").SetValue("外层");
            mine.rs.UpdateBatch();
            {
                // Leaving this block without Commit undoes the nested write. The "abandoned" row
                // relies on that, and the "refused" row leaves the same way after its error.
                WriteTransaction nested(mine.connection);
                if (inner == "refused") {
                    stale.Fields("名称").SetValue("内层");
                    QVERIFY_DB_ERROR(stale.UpdateBatch(), "记录已被其他用户或程序修改或删除");
                } else {
                    // The outer write has changed record 1, which this set read earlier. Moving on
                    // to record 2 gives it a record without a conflict, so the write succeeds and
                    // only the missing Commit can undo it.
                    stale.MoveNext();
                    stale.Fields("名称").SetValue("内层");
                    stale.UpdateBatch();
                    if (inner == "committed")
                        nested.Commit();
                }
            }
            mine.rs.MoveLast();
            mine.rs.Fields("名称").SetValue("之后");
            mine.rs.UpdateBatch();
            outer.Commit();
        }
        QCOMPARE(db.count("泥沙", "\"名称\" = '外层' AND \"ID\" = 1"), 1);
        QCOMPARE(db.count("泥沙", "\"名称\" = '之后' AND \"ID\" = 3"), 1);
        QCOMPARE(db.count("泥沙", "\"名称\" = '内层'"), innerKept ? 1 : 0);
        // The two outer changes leave one history row apiece, and the inner one adds a third only
        // when it was committed.
        QCOMPARE(db.count("泥沙历史"), innerKept ? 3 : 2);
    }

    // The transaction calls as the session offers them: a savepoint rolled
    // back to stays standing for what follows, a rollback undoes all, and
    // the transaction counts as open from begin() on, even where BEGIN only
    // travels with the first statement.
    void theTransactionCallsOnEitherEngine_data() { BothEngines(); }
    void theTransactionCallsOnEitherEngine() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        // Goes below the connection to the session it uses, because begin, savepoint and
        // rollbackTo are called directly here and not through WriteTransaction.
        DbSession& session = Connection::DatabaseOf(*connection.SharedState());
        const auto rename = [&](int id, const QString& name) {
            const std::unique_ptr<DbStatement> update = session.prepare("UPDATE 泥沙 SET 名称 = ? WHERE \"ID\" = ?");
            update->bind(1, name);
            update->bind(2, id);
            update->run();
        };
        session.begin();
        QVERIFY(session.inTransaction());
        rename(1, "保留");
        session.savepoint("试写");
        rename(2, "撤销");
        // Takes back the rename of record 2 but keeps that of record 1, made before the savepoint.
        // The second rollback does the same to the first rename of record 3, so the commit carries
        // only record 1 and the last rename of record 3.
        session.rollbackTo("试写");
        rename(3, "撤销之后");
        session.rollbackTo("试写");  // the savepoint is still there
        rename(3, "再写");
        session.release("试写");
        session.commit();
        QVERIFY(!session.inTransaction());
        QCOMPARE(db.count("泥沙", "\"名称\" IN ('保留', '再写')"), 2);
        // The pattern covers both undone names, as the longer one starts with the shorter.
        QCOMPARE(db.count("泥沙", "\"名称\" LIKE '撤销%'"), 0);

        session.begin();
        rename(1, "丢弃");
        session.rollback();
        QVERIFY(!session.inTransaction());
        QCOMPARE(db.count("泥沙", "\"名称\" = '丢弃'"), 0);
        QCOMPARE(db.count("泥沙", "\"名称\" = '保留'"), 1);
    }

    // Whether a statement stays prepared on the server is the caller's say,
    // not its text's: a command given to run (a write among them) is dropped
    // after its one use, a query a record set opens is kept for the next.
    void onlyStatementsUsedAgainStayOnTheServer_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("command");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a command") << "CREATE TEMP TABLE 临时 (x integer)" << true << false;
        QTest::newRow("a write given as a command") << "DELETE FROM 泥沙 WHERE \"ID\" = 3" << true << false;
        QTest::newRow("a query opened as a set") << "select 名称 from 泥沙 where \"ID\" > 1" << false << true;
    }
    void onlyStatementsUsedAgainStayOnTheServer() {
        QFETCH(QString, sql);
        QFETCH(bool, command);
        QFETCH(bool, kept);
        EngineDatabase db(Engine::Server, "engines");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        // Declared outside the branch so that the set is still open when the server is asked which
        // statements it holds.
        Recordset opened;
        if (command)
            QVERIFY(!connection.Execute(sql)->IsOpen());
        else
            opened.Open(sql, connection);
        // The server's list is the session's own: asked on the same connection.
        QString listed = sql;
        // The text goes into an SQL literal, where a single quote has to be doubled. The view
        // shows a statement as it was sent, so the match is exact and the opened query must reach
        // the server just as it was written.
        listed.replace('\'', "''");
        const int held =
            connection.Execute("select count(*) from pg_prepared_statements where statement = '" + listed + "'")
                ->Fields(0)
                .Value()
                .toInt();
        QCOMPARE(held, kept ? 1 : 0);
    }

    void commandsRunOnEitherEngine_data() { BothEngines(); }
    void commandsRunOnEitherEngine() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        KeepCoefficientHistory(connection);
        // A statement that returns no rows gives back a closed record set, whereas the count below
        // comes back open with one field to read.
        QVERIFY(!connection.Execute("DELETE FROM 泥沙 WHERE \"ID\" = 3")->IsOpen());
        QCOMPARE(db.count("泥沙"), 2);
        QCOMPARE(connection.Execute("select count(*) from 泥沙")->Fields(0).Value().toLongLong(), 2);
    }

    // The measurement log on either engine: a run written and read back to
    // the bit, found by the log window's query and its filters, and marked
    // once its record changes, with the history version it used.
    void theLogOnEitherEngine_data() { BothEngines(); }
    void theLogOnEitherEngine() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        KeepCoefficientHistory(connection);
        // Laid out like a sediment record: ID, category, name, then the coefficients. The
        // measurement reads it by position through the lambda, and position 0 is what later ties
        // the run to record 1.
        const QStringList row{"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"};
        const std::vector<float> voltages{1500.5f, 1600, 1700, 1800, 1900, 2000, 2049, 1550, 1650, 1750};
        const Measurement measured = MeasureFromVoltages(
            MeasurementKind::Sediment, [&](int position) { return row.value(position); }, voltages);
        QVERIFY(LogMeasurement(connection, {"模拟", "泥沙", row, measured}));
        // The database is new, so the first run logged has number 1.
        const LogEntry read = ReadLogEntry(connection, 1);
        QCOMPARE(read.run.measurement.report, measured.report);
        QCOMPARE(read.run.measurement.voltages, measured.voltages);
        QCOMPARE(read.run.measurement.coefficients, measured.coefficients);
        for (std::size_t k = 0; k < measured.results.size(); ++k)
            QCOMPARE(BitsOf(read.run.measurement.results[k]), BitsOf(measured.results[k]));
        QCOMPARE(BitsOf(read.run.measurement.resultAverage), BitsOf(measured.resultAverage));
        QCOMPARE(read.user, ThisWorkstation().user);

        DbSession& session = Connection::DatabaseOf(*connection.SharedState());
        // Runs the log window's query for a filter and turns each run into "number/mark". Field 9
        // is empty as long as the record is as it was measured, giving "1/", and 是 once it has
        // changed, giving "1/是".
        const auto listed = [&](const LogFilter& filter) {
            const LogQuery query = LogQueryFor(session, filter);
            Recordset runs;
            runs.Open(query.sql, connection, 1, Recordset::adLockOptimistic, query.parameters);
            QStringList ids;
            ForEachRecord(runs, [&] {
                ids << runs.Fields(0).Value().toString() + "/" + runs.Fields(9).Value().toString();
                return true;
            });
            return ids;
        };
        QCOMPARE(listed({}), QStringList({"1/"}));
        QCOMPARE(listed({"水温", {}, {}, {}, {}}), QStringList());
        QCOMPARE(listed({{}, "黄河", "1号", {}, {}}), QStringList({"1/"}));
        QCOMPARE(listed({{}, {}, "1%", {}, {}}), QStringList());  // no wildcard
        // A day of margin on both sides keeps the run inside the range even if midnight passes
        // during the test or the stored time and the local date fall on different days.
        QCOMPARE(listed({{}, {}, {}, QDate::currentDate().addDays(-1), QDate::currentDate().addDays(1)}),
                 QStringList({"1/"}));
        QVERIFY(!read.since.deleted && !read.since.version);

        Workstation editor(db, "select * from 泥沙 where \"ID\" = 1");
        editor.rs.Fields("A").SetValue(2500.0);
        // The history keeps seconds: the change must come after the run's second.
        QTest::qWait(1100);
        editor.rs.UpdateBatch();
        QCOMPARE(listed({}), QStringList({"1/是"}));
        SinceRun since = RecordSinceRun(connection, read);
        // The first history row was written by the change to 2500 and holds the 2400 the run was
        // measured with, so it is the version to show for that run.
        QCOMPARE(since.version, std::optional<qint64>(1));
        QVERIFY(!since.deleted);
        editor.rs.Delete(1);
        since = RecordSinceRun(connection, read);
        // The deletion adds a second history row with A at 2500. The run must still point to row
        // 1, the earliest one written after it, and not to the newest.
        QCOMPARE(since.version, std::optional<qint64>(1));
        QVERIFY(since.deleted);
    }

    // A CSV import on either engine: a change keeps its history, an addition lands.
    void aCsvImportOnEitherEngine_data() { BothEngines(); }
    void aCsvImportOnEitherEngine() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        KeepCoefficientHistory(connection);
        // The text has no ID column, so its rows are matched by their contents. 1号传感器 exists with
        // A at 2400 and becomes a change to 2401, while 新传感器 is unknown and becomes an addition.
        const CsvImportPlan plan = PlanCsvImport(connection, "泥沙",
                                                 "类别,名称,A,B,C,K,P,U\r\n"
                                                 "黄河,1号传感器,2401,300,250,5,0.8,1\r\n"
                                                 "黄河,新传感器,0.30000000000000004,1,1,1,1,1\r\n");
        QCOMPARE(plan.changes.size(), std::size_t(1));
        QCOMPARE(plan.additions.size(), std::size_t(1));
        ApplyCsvImport(connection, plan);
        QCOMPARE(db.scalar("SELECT \"A\" FROM \"泥沙\" WHERE \"名称\" = '1号传感器'").toDouble(), 2401.0);
        // The decimal text in the CSV is the shortest one that reads back as exactly 0.1 + 0.2, so
        // a single rounding step between parsing and storing shows up in the bits.
        QCOMPARE(BitsOf(db.scalar("SELECT \"A\" FROM \"泥沙\" WHERE \"名称\" = '新传感器'").toDouble()),
                 BitsOf(0.1 + 0.2));
        QCOMPARE(historyRow(db, "\"ID\" = 1"), QString("修改|1|1号传感器|2400|300"));
    }

    void aMissingTableIsNamedAsTheCause_data() { BothEngines(); }
    void aMissingTableIsNamedAsTheCause() {
        QFETCH(Engine, engine);
        EngineDatabase db(engine, "engines");
        // Removed before the connection opens, so turning the history on must cope with the
        // missing table too, and the error has to come from opening the set.
        db.exec("DROP TABLE \"水温\"");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        KeepCoefficientHistory(connection);
        Recordset rs;
        QVERIFY_DB_ERROR(rs.Open("select * from 水温", connection), "数据库中缺少表");
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc output
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRecordsetEngines)
#include "tst_recordsetengines.moc"
