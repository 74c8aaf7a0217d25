/*
 * Runs CategoryWrites against a database file, with a recordset opened the way a category window
 * opens it. The tests that play another program write through the TestDatabase handle once the
 * recordset is open, so what the recordset loaded is out of date when Add or Rename runs. Results
 * are read back through that same handle: the categories as id:name, the records' 类别, and the
 * history rows. Many tests also check that the recordset holds no pending change, since one left
 * behind could go out with a later write.
 */
#include "categories/CategoryWrites.h"
#include "schema/Schema.h"
#include "tests/categories/RecordRows.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/TestDatabase.h"

#include <QTest>

namespace {

// Every record as id:name, in the order the file delivers them.
QString contents(const TestDatabase& db, const QString& table) {
    // A NULL name is shown as an empty text. Without the coalesce, joining it to the id would give
    // NULL, and group_concat would leave the whole row out. There is no ORDER BY on purpose to be
    // kept: the new ids depend on the order of delivery, so sorting here would hide it.
    return db.scalar(QStringLiteral("SELECT group_concat(id || ':' || coalesce(%1, ''), ' ') FROM %2")
                         .arg(TablesOf(table).nameField, table));
}

// The table holding exactly the given rows ("(5,'a'),(2,'b')"), in that order.
void fill(const TestDatabase& db, const QString& table, const QString& rows) {
    // The database starts with categories of its own, so they go first. For an empty text the
    // insert is skipped, as VALUES with no row after it is not valid SQL.
    db.exec(QStringLiteral("DELETE FROM ") + table);
    if (!rows.isEmpty())
        db.exec(QStringLiteral("INSERT INTO %1 VALUES %2").arg(table, rows));
}

// A category list opened as its window opens it, with its writes.
struct OpenedList {
    OpenedList(const TestDatabase& db, const QString& table)
        : opened(OpenRecordsetOn(db, QStringLiteral("SELECT * FROM ") + table)),
          writes(opened->connection, opened->rs, TablesOf(table)) {}
    // Must stay declared before writes: members are initialized in the order of their declaration,
    // and writes is built from the connection and recordset inside opened. It also makes writes go
    // first on destruction.
    std::unique_ptr<OpenedRecordset> opened;
    CategoryWrites writes;
};

}  // namespace

// The category writes on a real file, without a window.
class TestCategoryWrites : public QObject {
    Q_OBJECT
private slots:
    void add_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("laterWrite");  // by another program, after the set was opened
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("accepted");  // one 1 or 0 per name
        QTest::addColumn<QString>("expected");
        const QString sediment = Schema::SedimentCategories();
        const QString water = Schema::WaterTempCategories();
        // With no last record to count from, the first id is 1.
        QTest::newRow("empty table") << sediment << ""
                                     << "" << QStringList{"甲"} << "1"
                                     << "1:甲";
        QTest::newRow("last id plus one") << sediment << "(1,'a'),(2,'b')"
                                          << "" << QStringList{"c"} << "1"
                                          << "1:a 2:b 3:c";
        // The last record delivered has id 2, so c gets 3 and d gets 4. For e the successor 5
        // belongs to the first record, and the id becomes 6.
        QTest::newRow("delivered as 5, 2: then 3, 4, and 6 for 5 is taken") << sediment << "(5,'a'),(2,'b')"
                                                                            << "" << QStringList{"c", "d", "e"} << "111"
                                                                            << "5:a 2:b 3:c 4:d 6:e";
        // The last id is 2 and its successor 3 is taken. The new id is then 10, one above the
        // highest, and not the free 4.
        QTest::newRow("the last id's successor held further back") << sediment << "(3,'a'),(9,'b'),(2,'c')"
                                                                   << "" << QStringList{"d"} << "1"
                                                                   << "3:a 9:b 2:c 10:d";
        // The refused name uses up no id: 淮河, tried after it, still gets 3.
        QTest::newRow("a name already there is refused, writing nothing") << sediment << "(1,'黄河'),(2,'长江')"
                                                                          << "" << QStringList{"黄河", "淮河"} << "01"
                                                                          << "1:黄河 2:长江 3:淮河";
        // A trailing blank or another case makes a different name, while the second abc is
        // refused. Of the two blanks before 11 in the expected text, one ends the name and the
        // other separates the records.
        QTest::newRow("duplicates by exact text only") << sediment << "(1,'黄河'),(9,'abc')"
                                                       << "" << QStringList{"黄河 ", "ABC", "abc"} << "110"
                                                       << "1:黄河 9:abc 10:黄河  11:ABC";
        QTest::newRow("the water temperature name field") << water << "(1,'河道'),(2,'水库')"
                                                          << "" << QStringList{"水库", "湖泊"} << "01"
                                                          << "1:河道 2:水库 3:湖泊";
        // The set was opened with ids 1 and 2, so an id taken from what it loaded would be 3
        // again. The expected 4 shows that the other program's row was seen.
        QTest::newRow("another program's new category counts")
            << sediment << "(1,'黄河'),(2,'长江')"
            << "INSERT INTO tblClass VALUES (3, '珠江')" << QStringList{"淮河"} << "1"
            << "1:黄河 2:长江 3:珠江 4:淮河";
        QTest::newRow("another program's same name is refused")
            << sediment << "(1,'黄河'),(2,'长江')"
            << "INSERT INTO tblClass VALUES (3, '淮河')" << QStringList{"淮河"} << "0"
            << "1:黄河 2:长江 3:淮河";
        // With record 2 gone the last id is 1, so 2 is given out again.
        QTest::newRow("another program deleted the last")
            << sediment << "(1,'黄河'),(2,'长江')"
            << "DELETE FROM tblClass WHERE id = 2" << QStringList{"淮河"} << "1"
            << "1:黄河 2:淮河";
    }
    void add() {
        QFETCH(QString, table);
        QFETCH(QString, rows);
        QFETCH(QString, laterWrite);
        QFETCH(QStringList, added);
        QFETCH(QString, accepted);
        QFETCH(QString, expected);
        TestDatabase db;
        fill(db, table, rows);
        OpenedList list(db, table);
        // Must come after the list is opened; written earlier, the row would simply be part of
        // what the set loads.
        if (!laterWrite.isEmpty())
            db.exec(laterWrite);
        QString outcomes;
        for (const QString& name : added) {
            outcomes += list.writes.Add(name) ? QLatin1Char('1') : QLatin1Char('0');
            // Checked after each name, as a refused one must leave nothing pending either.
            QVERIFY(!list.opened->rs.HasPendingChanges());
        }
        QCOMPARE(outcomes, accepted);
        QCOMPARE(contents(db, table), expected);  // committed: read through another handle
    }

    void rename_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // The test adds a second record with id 2, so the id alone does not tell the two apart.
        // The one delivered first is renamed and 重复的 stays.
        QTest::newRow("the first of two sharing the id") << "2"
                                                         << "1:黄河 2:汉江 2:重复的";
        QTest::newRow("the only one with the id") << "1"
                                                  << "1:汉江 2:长江 2:重复的";
        // Renaming an id that is not there changes nothing, yet it does not count as a refusal:
        // the test body expects a value from Rename for this row too.
        QTest::newRow("an id no record holds") << "7"
                                               << "1:黄河 2:长江 2:重复的";
    }
    void rename() {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        TestDatabase db;
        db.exec("INSERT INTO tblClass VALUES (2, '重复的')");
        OpenedList list(db, Schema::SedimentCategories());
        // The false leaves the records alone. QVERIFY asks whether Rename returned a value, not
        // what the value is.
        QVERIFY(list.writes.Rename(id, "汉江", false));
        QVERIFY(!list.opened->rs.HasPendingChanges());
        QCOMPARE(contents(db, Schema::SedimentCategories()), expected);
    }

    // Carried, the records' 类别 changes with the category and each change
    // leaves a history row holding the old name; not carried, they stay.
    void renameCarryingTheRecords_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("carry");
        QTest::addColumn<QString>("categories");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("history");
        // Records 1 and 2 are filed under 黄河 and record 3 under 长江. Two records change, so there
        // are two history rows, and record 3 gets none.
        QTest::newRow("sediment, carried") << "tblClass"
                                           << "1"
                                           << "黄河干流" << true << "1:黄河干流 2:长江 3:珠江"
                                           << "黄河干流 黄河干流 长江"
                                           << "修改:1:黄河 修改:2:黄河";
        QTest::newRow("sediment, left") << "tblClass"
                                        << "1"
                                        << "黄河干流" << false << "1:黄河干流 2:长江 3:珠江"
                                        << "黄河 黄河 长江"
                                        << "";
        QTest::newRow("water temperature, carried") << "tblSubject"
                                                    << "2"
                                                    << "湖泊" << true << "1:河道 2:湖泊"
                                                    << "河道 河道 湖泊"
                                                    << "修改:3:水库";
        // Carrying is asked for, but no record is filed under 珠江, so the category changes and the
        // history stays empty.
        QTest::newRow("a category no record names") << "tblClass"
                                                    << "3"
                                                    << "西江" << true << "1:黄河 2:长江 3:西江"
                                                    << "黄河 黄河 长江"
                                                    << "";
    }
    void renameCarryingTheRecords() {
        QFETCH(QString, table);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(bool, carry);
        QFETCH(QString, categories);
        QFETCH(QString, records);
        QFETCH(QString, history);
        TestDatabase db;
        // Gives the sediment list a category without records. The water temperature row works on
        // another table and is not touched by it.
        db.exec("INSERT INTO tblClass VALUES (3, '珠江')");
        OpenedList list(db, table);
        QVERIFY(list.writes.Rename(id, name, carry));
        QCOMPARE(contents(db, table), categories);
        QCOMPARE(RecordCategories(db, TablesOf(table).records), records);
        QCOMPARE(HistoryRows(db, TablesOf(table).records), history);
    }

    // A name another category holds is refused, the records not carried and
    // nothing written; the category's own name is no duplicate.
    void renameToATakenName_data() {
        QTest::addColumn<QString>("laterWrite");  // by another program, after the set was opened
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another category's name") << ""
                                                 << "黄河" << false << "1:黄河 2:长江";
        QTest::newRow("another program's new category") << "INSERT INTO tblClass VALUES (3, '汉江')"
                                                        << "汉江" << false << "1:黄河 2:长江 3:汉江";
        // The trailing blank makes this a new name, so the rename goes through although 黄河 exists.
        QTest::newRow("by exact text only") << ""
                                            << "黄河 " << true << "1:黄河 2:黄河 ";
        QTest::newRow("its own name") << ""
                                      << "长江" << true << "1:黄河 2:长江";
    }
    void renameToATakenName() {
        QFETCH(QString, laterWrite);
        QFETCH(QString, name);
        QFETCH(bool, renamed);
        QFETCH(QString, expected);
        TestDatabase db;
        OpenedList list(db, Schema::SedimentCategories());
        if (!laterWrite.isEmpty())
            db.exec(laterWrite);
        // The second argument is the name the category holds now, which does not count as taken.
        // NameTaken has to be asked before the rename, while 长江 is still the stored name.
        QCOMPARE(list.writes.NameTaken(name, "长江"), !renamed);
        // A refusal comes back as no value, which differs from the exception thrown when the write
        // itself fails.
        QCOMPARE(list.writes.Rename("2", name, true).has_value(), renamed);
        QVERIFY(!list.opened->rs.HasPendingChanges());
        QCOMPARE(contents(db, Schema::SedimentCategories()), expected);
        // Record 3 is the one filed under 长江 and carrying is on, so an accepted new name shows up
        // in third place. After a refusal, or a rename to its own name, the three records read as
        // before.
        QCOMPARE(RecordCategories(db, Schema::SedimentRecords()),
                 renamed && name != "长江" ? "黄河 黄河 " + name : QString("黄河 黄河 长江"));
    }

    // The window drops what a refused write left pending; so the refusal must
    // reach it, the change must still be there to drop, and the records it
    // carried must be back as they were, without history.
    void renameRefusedOverAnotherProgramsChange() {
        TestDatabase db;
        OpenedList list(db, Schema::SedimentCategories());
        // Changes the very row the open set has loaded, so the rename below starts from a name
        // that is no longer in the file.
        db.exec("UPDATE tblClass SET 泥沙名称 = '扬子江' WHERE id = 2");
        QVERIFY_DB_ERROR(list.writes.Rename("2", "汉江", true), "其他用户或程序");
        QVERIFY(list.opened->rs.HasPendingChanges());
        // The order matters: the change has to be seen pending before it is dropped, or the check
        // above would prove nothing.
        list.opened->rs.CancelUpdate();
        QVERIFY(!list.opened->rs.HasPendingChanges());
        QCOMPARE(contents(db, Schema::SedimentCategories()), QString("1:黄河 2:扬子江"));
        QCOMPARE(RecordCategories(db, Schema::SedimentRecords()), QString("黄河 黄河 长江"));
        QCOMPARE(HistoryRows(db, Schema::SedimentRecords()), QString());
    }

    // What the window asks with: the records of a name, and those a delete
    // leaves without a category (none while another category keeps the name).
    void counting_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("extraCategory");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("leftWithout");
        QTest::newRow("sediment") << "tblClass"
                                  << ""
                                  << "黄河" << 2 << 2;
        // Two records are filed under 黄河, but category 3 bears the same name, so deleting one of
        // the two categories leaves no record without one: 2 and 0.
        QTest::newRow("another category keeps the name") << "tblClass"
                                                         << "(3, '黄河')"
                                                         << "黄河" << 2 << 0;
        // 黄河 with a trailing blank is another name and does not keep the records, so both would be
        // left without a category.
        QTest::newRow("by exact text only") << "tblClass"
                                            << "(3, '黄河 ')"
                                            << "黄河" << 2 << 2;
        QTest::newRow("a name no record has") << "tblClass"
                                              << ""
                                              << "珠江" << 0 << 0;
        QTest::newRow("water temperature") << "tblSubject"
                                           << ""
                                           << "水库" << 1 << 1;
    }
    void counting() {
        QFETCH(QString, table);
        QFETCH(QString, extraCategory);
        QFETCH(QString, name);
        QFETCH(int, records);
        QFETCH(int, leftWithout);
        TestDatabase db;
        if (!extraCategory.isEmpty())
            db.exec("INSERT INTO " + table + " VALUES " + extraCategory);
        // Opened after the extra category is inserted, so that category is there from the start.
        OpenedList list(db, table);
        QCOMPARE(list.writes.RecordsOf(name), records);
        QCOMPARE(list.writes.RecordsLeftWithout(name), leftWithout);
    }

    // Only the chosen record goes, and only under the name asked about; the
    // records filed under it stay, without history.
    void deleting_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the chosen of two sharing a name") << "3"
                                                          << "黄河"
                                                          << "1:黄河 2:长江 2:重复的";
        // Id and name both fit the first record with id 2. The second one with that id, 重复的,
        // stays.
        QTest::newRow("the first of two sharing the id") << "2"
                                                         << "长江"
                                                         << "1:黄河 3:黄河 2:重复的";
        // The id leads to the first record with id 2, which holds 长江. The name asked about belongs
        // to the other record with that id, and neither of them is deleted.
        QTest::newRow("a name the chosen record does not hold") << "2"
                                                                << "重复的"
                                                                << "1:黄河 2:长江 3:黄河 2:重复的";
        QTest::newRow("an id no record holds") << "7"
                                               << "黄河"
                                               << "1:黄河 2:长江 3:黄河 2:重复的";
    }
    void deleting() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        TestDatabase db;
        // The records are now delivered as 1, 2, 3, 2, with 黄河 held by ids 1 and 3 and id 2 used
        // twice.
        db.exec("INSERT INTO tblClass VALUES (3, '黄河'), (2, '重复的')");
        OpenedList list(db, Schema::SedimentCategories());
        // Delete gives the test no result to look at, so the table's contents have to show whether
        // a record went.
        list.writes.Delete(id, name);
        QCOMPARE(contents(db, Schema::SedimentCategories()), expected);
        QCOMPARE(RecordCategories(db, Schema::SedimentRecords()), QString("黄河 黄河 长江"));
        QCOMPARE(HistoryRows(db, Schema::SedimentRecords()), QString());
    }
};

// Recordsets and writes need no widgets, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestCategoryWrites)
#include "tst_categorywrites.moc"
