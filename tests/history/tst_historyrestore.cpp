/*
 * Changes and deletes sediment records through a record set, reads the earlier values from the
 * history that this leaves, and has a restore put them back. The fixture opens a fresh test
 * database for each test function run and joins record set, history and restore over one
 * connection. A version is staged on the current record and waits for an update or a cancel, while
 * a deleted record is written back at once. Results are checked in the record set, in the file
 * through a second connection, and by the number of history rows, so a value that reaches one
 * place but not another shows up.
 */
#include "db/Sqlite.h"
#include "history/CoefficientHistory.h"
#include "history/HistoryRestore.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/TestDatabase.h"

#include <QTest>

#include <bit>
#include <memory>

namespace {

// 类别, 名称 and coefficients whose last bits a detour through a float or a
// rounded text would change.
const QVariantList kOddValues = {"长江",
                                 "改过的",
                                 0.1 + 0.2,
                                 1.0 / 3.0,
                                 6.02214076e23,
                                 4.9406564584124654e-324,
                                 -2.2250738585072014e-308,
                                 1.0000000000000002};
// Differs from kOddValues in each column, so a column that a restore skips keeps a value the
// comparison notices.
const QVariantList kLaterValues = {"黄河", "又改过的", 2411.5, 301.0, 251.0, 5.5, 0.81, 1.01};

// The braces make a list with the ID as its one element; parentheses would ask for a list of that
// many empty values.
QVariantList withId(qint64 id, const QVariantList& values) {
    return QVariantList{id} + values;
}

// The first difference between two rows, "" when every value is the same;
// numbers are compared by their bits.
QString differenceOf(const QVariantList& actual, const QVariantList& expected) {
    // Comes first because the loop indexes both lists by the expected size. A row missing from the
    // file arrives here as an empty list and is reported as "0 values, expected 9".
    if (actual.size() != expected.size())
        return QStringLiteral("%1 values, expected %2").arg(actual.size()).arg(expected.size());
    for (int c = 0; c < expected.size(); ++c) {
        const QVariant& a = actual[c];
        const QVariant& e = expected[c];
        // The expected value chooses the comparison. A double must come back as a double with the
        // same 64 bits, so a number returned as text fails, and so does 1.0 in place of
        // 1.0000000000000002, which is one bit away. Other values compare as text, so an ID may
        // arrive in a different integer type.
        const bool same = e.typeId() == QMetaType::Double
                            ? a.typeId() == QMetaType::Double &&
                                  std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(e.toDouble())
                            : a.toString() == e.toString();
        // An invalid QVariant has a null type name, which must not reach arg().
        if (!same)
            return QStringLiteral("value %1: %2 (%3), expected %4 (%5)")
                .arg(c)
                .arg(a.toString(), a.typeName() ? a.typeName() : "invalid", e.toString(), e.typeName());
    }
    return {};
}

// A sediment record as the file holds it, read past the record set; empty
// when there is none.
QVariantList rowOnFile(const TestDatabase& db, qint64 id) {
    // A separate connection sees committed data and not what the record set has merely staged,
    // which lets a test tell the two apart.
    SqliteDatabase file(db.path(), SqliteDatabase::Mode::ReadOnly);
    // The columns come in the table's own order, and the expected lists depend on it: ID first,
    // then the order of kOddValues.
    SqliteStatement statement(file, QStringLiteral("SELECT * FROM 泥沙 WHERE ID = ?"));
    statement.bind(1, id);
    QVariantList values;
    if (statement.step())
        for (int c = 0; c < statement.columnCount(); ++c)
            values << statement.value(c);
    return values;
}

// Puts the whole table into one string for comparing before and after. quote() turns NULL into the
// word NULL; without it one NULL column would make the joined row NULL, and group_concat would
// silently leave that row out.
QString tableOnFile(const TestDatabase& db) {
    return db.scalar(
        QStringLiteral("SELECT group_concat(quote(ID) || quote(类别) || quote(名称) || quote(A) || quote(B) "
                       "|| quote(C) || quote(K) || quote(P) || quote(U), ';') FROM 泥沙"));
}

// The sediment table as the editor opens it (or as a narrower query shows
// it), with its history and a restore over both.
struct Restoring {
    explicit Restoring(const QString& query = QStringLiteral("select * from 泥沙"))
        : opened(OpenRecordsetOn(db, query)) {}

    // Declaration order matters here. Members are built from top to bottom, each from the ones
    // above it, and destroyed in reverse, so the database outlives the record set, and both
    // outlive the history and the restore.
    TestDatabase db;
    std::unique_ptr<OpenedRecordset> opened;
    Recordset& rs = opened->rs;
    CoefficientHistory history{opened->connection, Schema::SedimentRecords()};
    HistoryRestore restore{rs, history};

    // An edit of the current record, written; the values after the key.
    void write(const QVariantList& values) {
        // Starts at 1 to leave the ID alone, hence values[c - 1]. On a query without U there are
        // eight fields, so the last of the eight values goes unused.
        for (int c = 1; c < rs.FieldCount(); ++c)
            rs.Fields(c).SetValue(values[c - 1]);
        // After AddNew the current record is the new one, so the same helper also inserts.
        rs.UpdateBatch();
    }
    QVariantList current() {
        QVariantList values;
        for (int c = 0; c < rs.FieldCount(); ++c)
            values << rs.Fields(c).Value();
        return values;
    }
};

// Passed through the test data as int, which needs no meta-type registration.
enum class Failure { VersionOnNarrowSet, RecordOnNarrowSet, ValueTheColumnRefuses, RowTheDatabaseRefuses };

}  // namespace

class TestHistoryRestore : public QObject {
    Q_OBJECT
private slots:
    void aVersionIsStagedUntilUpdateOrCancel_data() {
        QTest::addColumn<int>("version");  // newest first
        QTest::addColumn<bool>("written");
        QTest::addColumn<QVariantList>("values");
        // What record 1 holds in the test database before the first write.
        const QVariantList original = {"黄河", "1号传感器", 2400.0, 300.0, 250.0, 5.0, 0.8, 1.0};
        QTest::newRow("the newer version, updated") << 0 << true << kOddValues;
        QTest::newRow("the oldest version, updated") << 1 << true << original;
        QTest::newRow("the newer version, cancelled") << 0 << false << kOddValues;
        QTest::newRow("the oldest version, cancelled") << 1 << false << original;
    }
    void aVersionIsStagedUntilUpdateOrCancel() {
        QFETCH(int, version);
        QFETCH(bool, written);
        QFETCH(QVariantList, values);
        Restoring r;
        // Each write sends the replaced values to the history. After both, the versions of record
        // 1 are kOddValues at index 0 and the original at index 1, while kLaterValues is in the
        // table and not yet in the history.
        r.write(kOddValues);
        r.write(kLaterValues);
        const std::vector<RecordVersion> versions = r.history.VersionsOf(1);
        QCOMPARE(int(versions.size()), 2);
        QCOMPARE(differenceOf(versions[version].values, withId(1, values)), QString());
        const int historyRows = r.db.count("泥沙历史");

        r.restore.StageVersion(versions[version]);
        QVERIFY(r.rs.HasPendingChanges());
        QCOMPARE(differenceOf(r.current(), withId(1, values)), QString());
        QCOMPARE(differenceOf(rowOnFile(r.db, 1), withId(1, kLaterValues)), QString());

        if (written) {
            r.rs.UpdateBatch();
            QCOMPARE(differenceOf(rowOnFile(r.db, 1), withId(1, values)), QString());
            QCOMPARE(r.db.count("泥沙历史"), historyRows + 1);  // the values replaced are kept too
        } else {
            r.rs.CancelUpdate();
            QCOMPARE(differenceOf(r.current(), withId(1, kLaterValues)), QString());
            // An update after the cancel would write anything still staged. The file and the
            // history count must both stay as they were.
            r.rs.UpdateBatch();
            QCOMPARE(differenceOf(rowOnFile(r.db, 1), withId(1, kLaterValues)), QString());
            QCOMPARE(r.db.count("泥沙历史"), historyRows);
        }
        QVERIFY(!r.rs.HasPendingChanges());
    }

    void aDeletedRecordIsWrittenBack_data() {
        QTest::addColumn<QString>("idTakenBy");
        QTest::addColumn<bool>("idKept");
        QTest::newRow("its ID is free") << "" << true;
        QTest::newRow("its ID is taken by another program") << "another program" << false;
        QTest::newRow("its ID is taken by an earlier restore of it") << "an earlier restore" << false;
    }
    void aDeletedRecordIsWrittenBack() {
        QFETCH(QString, idTakenBy);
        QFETCH(bool, idKept);
        Restoring r;
        // Moves to the record with ID 2, whose last values before the deletion are then
        // kOddValues.
        r.rs.MoveNext();
        r.write(kOddValues);
        r.rs.Delete();
        r.rs.MoveFirst();
        const std::vector<RecordVersion> deleted = r.history.DeletedRecords();
        QCOMPARE(int(deleted.size()), 1);
        QCOMPARE(differenceOf(deleted[0].values, withId(2, kOddValues)), QString());
        if (idTakenBy == "another program")
            r.db.exec("INSERT INTO 泥沙 (ID, 类别, 名称) VALUES (2, '长江', '别处加的')");
        else if (idTakenBy == "an earlier restore")
            r.restore.RestoreDeleted(deleted[0]);
        // Both are taken after the ID has been occupied, so the count below must grow by exactly
        // the one record this restore adds, even when an earlier restore has already added one.
        const QVariantList holderOfId2 = rowOnFile(r.db, 2);
        const int records = r.rs.RecordCount();

        const RestoredRecord restored = r.restore.RestoreDeleted(deleted[0]);
        QCOMPARE(restored.oldId, qint64(2));
        QCOMPARE(restored.idKept, idKept);
        QCOMPARE(restored.name, QString("改过的"));
        if (idKept)
            QCOMPARE(restored.newId, qint64(2));
        else
            QVERIFY2(restored.newId > 3, qPrintable(QString::number(restored.newId)));

        // Unlike StageVersion, RestoreDeleted needs no update from the caller. The new record is
        // the last one and also the current one.
        QVERIFY(!r.rs.HasPendingChanges());
        QCOMPARE(r.rs.RecordCount(), records + 1);
        QCOMPARE(r.rs.AbsolutePosition(), r.rs.RecordCount());
        QCOMPARE(differenceOf(r.current(), withId(restored.newId, kOddValues)), QString());
        QCOMPARE(differenceOf(rowOnFile(r.db, restored.newId), withId(restored.newId, kOddValues)), QString());
        if (!idKept)
            QCOMPARE(differenceOf(rowOnFile(r.db, 2), holderOfId2), QString());
    }

    // A deletion that has been restored is known as such, also after the
    // restored record changed again, and is not offered twice; a record put
    // back by hand under another ID, or another record holding the ID, is
    // no restore of it.
    void aRestoredDeletionIsKnownAsSuch_data() {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("restored");
        QTest::newRow("just deleted") << "" << false;
        QTest::newRow("restored") << "restore" << true;
        QTest::newRow("restored, then changed") << "restore and change" << true;
        QTest::newRow("added again by hand under a new ID") << "add by hand" << false;
        QTest::newRow("its ID taken by another program") << "another program" << false;
    }
    void aRestoredDeletionIsKnownAsSuch() {
        QFETCH(QString, after);
        QFETCH(bool, restored);
        Restoring r;
        r.rs.MoveNext();
        r.write(kOddValues);
        r.rs.Delete();
        r.rs.MoveFirst();
        const RecordVersion deletion = r.history.DeletedRecords().at(0);
        QVERIFY(!deletion.restored);
        // Matches both "restore" and "restore and change".
        if (after.startsWith("restore"))
            r.restore.RestoreDeleted(deletion);
        // The restore has left its record current, so this write changes the restored record and
        // not the first one.
        if (after == "restore and change") {
            QVariantList changed = kOddValues;
            changed[1] = "又改了";
            r.write(changed);
        }
        if (after == "add by hand") {
            // Gives the same values under a new ID, so equal values alone must not count as a
            // restore.
            r.rs.AddNew();
            r.write(kOddValues);
        }
        if (after == "another program")
            r.db.exec("INSERT INTO 泥沙 (ID, 类别, 名称) VALUES (2, '长江', '别处加的')");
        // A new history object over the same connection has to find the answer in the database,
        // not in anything the first object remembers.
        const CoefficientHistory reread(r.opened->connection, Schema::SedimentRecords());
        const std::vector<RecordVersion> deleted = reread.DeletedRecords();
        // A restored deletion stays in the list and carries a mark.
        QCOMPARE(int(deleted.size()), 1);
        QCOMPARE(deleted[0].restored, restored);
    }

    void aFailedRestoreLeavesNothingPending_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("fragment");
        const QString everyColumn = "select * from 泥沙";
        // U is the last column: every value before it is staged already.
        const QString withoutU = "select ID, 类别, 名称, A, B, C, K, P from 泥沙";
        QTest::newRow("a version on a set without U") << int(Failure::VersionOnNarrowSet) << withoutU << "“U”";
        QTest::newRow("a deleted record on a set without U") << int(Failure::RecordOnNarrowSet) << withoutU << "“U”";
        QTest::newRow("a deleted record with a value its column cannot hold")
            << int(Failure::ValueTheColumnRefuses) << everyColumn << "不是数字";
        QTest::newRow("a deleted record the database refuses")
            << int(Failure::RowTheDatabaseRefuses) << everyColumn << "不收";
    }
    void aFailedRestoreLeavesNothingPending() {
        QFETCH(int, failure);
        QFETCH(QString, query);
        QFETCH(QString, fragment);
        Restoring r(query);
        // One changed record and one deleted record give each failure both a version and a
        // deletion to work with.
        r.write(kOddValues);
        r.rs.MoveNext();
        r.rs.Delete();
        r.rs.MoveFirst();
        const RecordVersion version = r.history.VersionsOf(1).at(0);
        RecordVersion record = r.history.DeletedRecords().at(0);
        // U is the last value, so the restore meets the bad one after the good ones.
        if (failure == int(Failure::ValueTheColumnRefuses))
            record.values.last() = "不是数字";
        // Created after the setup. The restore's insert then aborts with the trigger's own text,
        // which has to reach the error message.
        if (failure == int(Failure::RowTheDatabaseRefuses))
            r.db.exec("CREATE TRIGGER refuse BEFORE INSERT ON 泥沙 BEGIN SELECT RAISE(ABORT, '不收'); END");
        const QVariantList before = r.current();
        const int records = r.rs.RecordCount();
        const QString file = tableOnFile(r.db);
        const int historyRows = r.db.count("泥沙历史");

        if (failure == int(Failure::VersionOnNarrowSet))
            QVERIFY_DB_ERROR(r.restore.StageVersion(version), fragment);
        else
            QVERIFY_DB_ERROR(r.restore.RestoreDeleted(record), fragment);
        QVERIFY(!r.rs.HasPendingChanges());
        QCOMPARE(r.rs.RecordCount(), records);
        QCOMPARE(r.rs.AbsolutePosition(), 1);
        QCOMPARE(differenceOf(r.current(), before), QString());
        // Would write whatever a half-done restore had left behind; the table and the history must
        // not move.
        r.rs.UpdateBatch();
        QCOMPARE(tableOnFile(r.db), file);
        QCOMPARE(r.db.count("泥沙历史"), historyRows);
    }
};

QTEST_GUILESS_MAIN(TestHistoryRestore)
#include "tst_historyrestore.moc"
