/*
 * Checks adding and renaming categories by writing through a recordset and then reading the table
 * back through a different handle. Each test run builds a new TestDatabase, opens a recordset on
 * one category table and hands it to CategoryWrites. Some runs change the table between the
 * opening and the write, as another program would, so that order of steps has to stay. After the
 * write the tests also look at the recordset itself: it must hold no pending change, except after
 * a refused rename, where the change must still be there.
 */
#include "category/CategoryWrites.h"
#include "data/Schema.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/TestDatabase.h"

#include <QTest>

namespace {

// Knows two tables: whatever is not the sediment table gets the water temperature name field, so a
// third table would need its own case.
QString nameFieldOf(const QString& table) {
    return table == Schema::SedimentCategories() ? Schema::SedimentCategoryName() : Schema::WaterTempCategoryName();
}

// Every record as id:name, in the order the file delivers them.
QString contents(const TestDatabase& db, const QString& table) {
    // A NULL name becomes '' first, because || with NULL gives NULL and group_concat leaves NULLs
    // out, so the record would vanish from the text. Rows (5,'a'),(2,'b') give "5:a 2:b"; there is
    // no ORDER BY, since the delivery order matters to the tests.
    return db.scalar(QStringLiteral("SELECT group_concat(id || ':' || coalesce(%1, ''), ' ') FROM %2")
                         .arg(nameFieldOf(table), table));
}

// The table holding exactly the given rows ("(5,'a'),(2,'b')"), in that order.
void fill(const TestDatabase& db, const QString& table, const QString& rows) {
    // A new TestDatabase already holds 1:黄河 and 2:长江, which the rename tests use, so those records
    // have to go first.
    db.exec(QStringLiteral("DELETE FROM ") + table);
    // VALUES with no row after it is a syntax error, so an empty table is done after the DELETE.
    if (!rows.isEmpty())
        db.exec(QStringLiteral("INSERT INTO %1 VALUES %2").arg(table, rows));
}

std::unique_ptr<OpenedRecordset> openCategories(const TestDatabase& db, const QString& table) {
    return OpenRecordsetOn(db, QStringLiteral("SELECT * FROM ") + table);
}

}  // namespace

// The category writes on a real file, without a window.
class TestCategoryWrites : public QObject {
    Q_OBJECT
private slots:
    void add_data() {
        // The values streamed into each row below must follow these columns in order and type.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("laterWrite");  // by another program, after the set was opened
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("accepted");  // one 1 or 0 per name
        QTest::addColumn<QString>("expected");
        const QString sediment = Schema::SedimentCategories();
        const QString water = Schema::WaterTempCategories();
        QTest::newRow("empty table") << sediment << ""
                                     << "" << QStringList{"甲"} << "1"
                                     << "1:甲";
        QTest::newRow("last id plus one") << sediment << "(1,'a'),(2,'b')"
                                          << "" << QStringList{"c"} << "1"
                                          << "1:a 2:b 3:c";
        QTest::newRow("delivered as 5, 2: then 3, 4, and 6 for 5 is taken") << sediment << "(5,'a'),(2,'b')"
                                                                            << "" << QStringList{"c", "d", "e"} << "111"
                                                                            << "5:a 2:b 3:c 4:d 6:e";
        // The last record delivered has id 2, but 3 is taken. The new id is then 10, one above the
        // highest, and not 4, the first free one.
        QTest::newRow("the last id's successor held further back") << sediment << "(3,'a'),(9,'b'),(2,'c')"
                                                                   << "" << QStringList{"d"} << "1"
                                                                   << "3:a 9:b 2:c 10:d";
        QTest::newRow("a name already there is refused, writing nothing") << sediment << "(1,'黄河'),(2,'长江')"
                                                                          << "" << QStringList{"黄河", "淮河"} << "01"
                                                                          << "1:黄河 2:长江 3:淮河";
        // A trailing space or another case makes a different name. Of the two spaces after the
        // second 黄河 in the expected text, the first belongs to the name and the second separates
        // the records.
        QTest::newRow("duplicates by exact text only") << sediment << "(1,'黄河'),(9,'abc')"
                                                       << "" << QStringList{"黄河 ", "ABC", "abc"} << "110"
                                                       << "1:黄河 9:abc 10:黄河  11:ABC";
        QTest::newRow("the water temperature name field") << water << "(1,'河道'),(2,'水库')"
                                                          << "" << QStringList{"水库", "湖泊"} << "01"
                                                          << "1:河道 2:水库 3:湖泊";
        // The later writes name tblClass directly, so the rows that have one must use the sediment
        // table.
        QTest::newRow("another program's new category counts")
            << sediment << "(1,'黄河'),(2,'长江')"
            << "INSERT INTO tblClass VALUES (3, '珠江')" << QStringList{"淮河"} << "1"
            << "1:黄河 2:长江 3:珠江 4:淮河";
        QTest::newRow("another program's same name is refused")
            << sediment << "(1,'黄河'),(2,'长江')"
            << "INSERT INTO tblClass VALUES (3, '淮河')" << QStringList{"淮河"} << "0"
            << "1:黄河 2:长江 3:淮河";
        // With 2 gone the last record is 1, so id 2 is given out again. An Add that went by the
        // records present at opening would give 3.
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
        // Opened after fill and before laterWrite, so that the set is older than the other
        // program's change.
        auto opened = openCategories(db, table);
        if (!laterWrite.isEmpty())
            db.exec(laterWrite);
        CategoryWrites writes(opened->rs, nameFieldOf(table));
        QString outcomes;
        for (const QString& name : added) {
            outcomes += writes.Add(name) ? QLatin1Char('1') : QLatin1Char('0');
            // Checked after refused names too: a refusal must not leave a half-made record behind
            // for the next Add.
            QVERIFY(!opened->rs.HasPendingChanges());
        }
        QCOMPARE(outcomes, accepted);
        QCOMPARE(contents(db, table), expected);  // committed: read through another handle
    }

    void rename_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the first of two sharing the id") << "2"
                                                         << "1:黄河 2:汉江 2:重复的";
        QTest::newRow("the only one with the id") << "1"
                                                  << "1:汉江 2:长江 2:重复的";
        // An id that is not found is no error: nothing is written and nothing stays pending.
        QTest::newRow("an id no record holds") << "7"
                                               << "1:黄河 2:长江 2:重复的";
    }
    void rename() {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        TestDatabase db;
        // The table accepts a second record with id 2. It is delivered after the one already
        // there, so it is the one that must keep its name.
        db.exec("INSERT INTO tblClass VALUES (2, '重复的')");
        auto opened = openCategories(db, Schema::SedimentCategories());
        // The CategoryWrites object is gone after this statement; the pending state checked next
        // belongs to the recordset.
        CategoryWrites(opened->rs, Schema::SedimentCategoryName()).Rename(id, "汉江");
        QVERIFY(!opened->rs.HasPendingChanges());
        QCOMPARE(contents(db, Schema::SedimentCategories()), expected);
    }

    // The window drops what a refused write left pending; so the refusal must
    // reach it, and the change must still be there to drop.
    void renameRefusedOverAnotherProgramsChange() {
        TestDatabase db;
        auto opened = openCategories(db, Schema::SedimentCategories());
        // Made after the set was opened, so the rename below meets a record that has changed
        // since.
        db.exec("UPDATE tblClass SET 泥沙名称 = '扬子江' WHERE id = 2");
        CategoryWrites writes(opened->rs, Schema::SedimentCategoryName());
        QVERIFY_DB_ERROR(writes.Rename("2", "汉江"), "其他用户或程序");
        QVERIFY(opened->rs.HasPendingChanges());
        opened->rs.CancelUpdate();
        QVERIFY(!opened->rs.HasPendingChanges());
        // The other program's name is still in the file: neither the refused write nor the cancel
        // replaced it.
        QCOMPARE(contents(db, Schema::SedimentCategories()), QString("1:黄河 2:扬子江"));
    }
};

// Starts a QCoreApplication without a GUI, so no test here may create a widget.
QTEST_GUILESS_MAIN(TestCategoryWrites)
#include "tst_categorywrites.moc"
