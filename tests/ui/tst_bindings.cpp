/*
 * Ties real Qt widgets to a recordset on a test database and checks that each side follows the
 * other. Edits go from the widget to the current row's field and reach the table when the row is
 * left; moves of the recordset come back to the widget. What fails is passed to an error callback,
 * which the tests collect in a list, and the widget returns to what the recordset holds.
 */
#include "recordset/Connection.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TypeText.h"
#include "ui/RecordsetBindings.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

class TestBindings : public QObject {
    Q_OBJECT
private slots:
    void textBoxShowsAndEditsTheCurrentRow() {
        TestDatabase db;
        auto opened = OpenRecordsetOn(db, "select * from 水温");
        Recordset& rs = opened->rs;
        QLineEdit box;
        QStringList errors;
        FieldBinding binding(&box, "名称", [&](const QString& e) { errors << e; });
        binding.SetRecordset(&rs);
        QCOMPARE(box.text(), QString("1号探头"));
        rs.MoveNext();
        QCOMPARE(box.text(), QString("2号探头"));
        box.selectAll();
        TypeText(&box, "新名");
        // The field has the new text at once, while the table gets it only with the move below.
        QCOMPARE(rs.Fields("名称").Text(), QString("新名"));
        QCOMPARE(box.cursorPosition(), 2);  // typing is not disturbed by its own echo
        rs.MoveNext();                      // leaving the row writes it
        QCOMPARE(db.count("水温", "名称 = '新名'"), 1);
        // The sample has three rows, so this third move goes past the last one.
        rs.MoveNext();
        QCOMPARE(box.text(), QString());  // EOF: nothing to show
        // With no current row there is nothing to edit: the key press is reported once and the box
        // is emptied again.
        QTest::keyClicks(&box, "x");
        QCOMPARE(errors.size(), 1);
        QCOMPARE(box.text(), QString());
        QVERIFY(errors.first().contains("当前的记录"));
    }

    void gridAndRecordSetFollowEachOther() {
        TestDatabase db;
        auto opened = OpenRecordsetOn(db, "select * from 泥沙");
        Recordset& rs = opened->rs;
        QTableView view;
        QStringList errors;
        GridBinding grid(&view, [&](const QString& e) { errors << e; });
        int cellChanges = 0;
        connect(&grid, &GridBinding::CurrentCellChanged, [&] { ++cellChanges; });
        grid.SetRecordset(&rs);
        view.show();
        QCOMPARE(view.model()->columnCount(), 9);
        QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QString("ID"));
        QVERIFY(!view.currentIndex().isValid());  // bound, but no cell chosen yet
        QCOMPARE(rs.AbsolutePosition(), 1);
        QCOMPARE(cellChanges, 0);
        view.setCurrentIndex(view.model()->index(0, 0));  // choosing the first row is a change
        QCOMPARE(cellChanges, 1);

        view.setCurrentIndex(view.model()->index(2, 3));
        // AbsolutePosition counts from 1 and view rows from 0, so view row 2 is position 3.
        QCOMPARE(rs.AbsolutePosition(), 3);
        QCOMPARE(grid.CurrentText(0), rs.Fields("ID").Text());
        const int before = cellChanges;
        view.setCurrentIndex(view.model()->index(2, 4));  // a column change is announced too
        QCOMPARE(cellChanges, before + 1);

        rs.MoveFirst();
        QCOMPARE(view.currentIndex().row(), 0);

        // The bad value stays pending in the first row. Choosing another row means leaving this
        // one, which fails, so the recordset stays at position 1 and the selection is put back to
        // row 0.
        rs.Fields("A").SetValue("not a number");
        view.setCurrentIndex(view.model()->index(1, 0));
        QCOMPARE(rs.AbsolutePosition(), 1);
        QCOMPARE(view.currentIndex().row(), 0);
        QCOMPARE(errors.size(), 1);

        // Binding to null detaches the grid; asking it for text afterwards is allowed and gives an
        // empty string.
        grid.SetRecordset(nullptr);
        QCOMPARE(view.model()->rowCount(), 0);
        QVERIFY(!grid.HasCurrentRow());
        QCOMPARE(grid.CurrentText(0), QString());
    }
};

QTEST_MAIN(TestBindings)
#include "tst_bindings.moc"
