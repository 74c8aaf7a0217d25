#include "base/forms/FormTag.h"
#include "category/CategoryWindows.h"
#include "currentdb/clsCurrentDb.h"
#include "records/RecordEditors.h"
#include "recordset/Recordset.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "tests/support/TypeText.h"
#include "ui/ChangeFollower.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

namespace {

QString cell(QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

}  // namespace

// The windows of one program on a file follow what another window of it or
// another program writes: in browse mode they read it at once, keeping
// their record and scroll; while adding or editing they say so and read it
// once the user is done.
class TestFollowChanges : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<ProgramFolder> program_;

    std::unique_ptr<RecordEditor> openEditor() {
        auto editor = std::make_unique<frm泥沙>();
        if (!editor->Load() || !ShowActive(editor.get()))
            return nullptr;
        return editor;
    }
    // A write of another window of this program: its own record set on the
    // shared connection.
    void writeHere(const QString& sql, const QString& field, const QVariant& value) {
        Recordset rows;
        rows.Open(sql, CurrentDb().Conn(), Recordset::adOpenKeyset, Recordset::adLockBatchOptimistic);
        rows.Fields(field).SetValue(value);
        rows.UpdateBatch();
    }

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
        program_->exec(kManyRecordsSql);
    }
    void cleanup() {
        program_.reset();
        toolkit_.reset();
    }

    // With the calculation window open, record 3's A is changed in the
    // record editor: the calculation window shows it at once, on the same
    // row, says that the record chosen has changed and runs with it only
    // once it is chosen anew, as after choosing the category anew.
    void theCalculationWindowComputesWithTheEditorsChange() {
        CalcWindow window;
        QVERIFY(window.Open());
        QVector<float> draws;
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(1800 + 10 * i, 1500, 550);
        ReplayRandom random(draws);
        window.Calc()->SetRandomSource(&random);
        window.Choose("comSubject", "长江");
        window.PickRow("DataGrid1", 0);
        auto* grid = window.Control<QTableView>("DataGrid1");
        QCOMPARE(cell(grid, 0, 3), QString("2500"));
        window.Click("Command3");
        const QString before = window.Calc()->ReportText();

        const std::unique_ptr<RecordEditor> editor = openEditor();
        QVERIFY(editor);
        editor->adoPrimaryRS()->SetAbsolutePosition(3);
        NamedChild<QPushButton>(editor.get(), "cmdEdit")->click();
        auto* fieldA = NamedChild<QLineEdit>(editor.get(), "txtFields(1)");
        fieldA->selectAll();
        TypeText(fieldA, "2600");
        NamedChild<QPushButton>(editor.get(), "cmdUpdate")->click();
        QCOMPARE(toolkit_->messages(), QStringList());

        QTRY_COMPARE(cell(grid, 0, 3), QString("2600"));
        auto* notice = window.Control<QLabel>("lblSedimentChoice");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QString("所选的泥沙记录(ID 3,名称“3号传感器”)已在其他窗口或工作站被修改:"
                                         "A 由 2500 改为 2600。请核对后重新选择这条记录再计算。"));
        QCOMPARE(grid->currentIndex().row(), -1);
        QCOMPARE(Tag(window.Control<QPushButton>("Command3")), QString("3"));
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        window.Click("Command3");
        QCOMPARE(toolkit_->messages(), QStringList{notice->text()});
        QCOMPARE(window.Calc()->ReportText(), before);
        toolkit_->clear();

        window.PickRow("DataGrid1", 0);
        QVERIFY(!notice->isVisible());
        window.Click("Command3");
        const QString followed = window.Calc()->ReportText();
        QVERIFY(followed != before);
        window.Choose("comSubject", "长江");
        window.PickRow("DataGrid1", 0);
        window.Click("Command3");
        QCOMPARE(followed, window.Calc()->ReportText());
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // Whoever writes, the browsing editor shows the new value on the record
    // it was on, its grid scrolled as the user left it.
    void theBrowsingEditorKeepsItsRecordAndScroll_data() {
        QTest::addColumn<bool>("otherProgram");
        QTest::newRow("another window") << false;
        QTest::newRow("another program") << true;
    }
    void theBrowsingEditorKeepsItsRecordAndScroll() {
        QFETCH(bool, otherProgram);
        const std::unique_ptr<RecordEditor> editor = openEditor();
        QVERIFY(editor);
        Recordset* records = editor->adoPrimaryRS();
        records->SetAbsolutePosition(200);
        auto* grid = NamedChild<QTableView>(editor.get(), "grdDataGrid");
        QScrollBar* scroll = grid->verticalScrollBar();
        QVERIFY(scroll->maximum() > 100);
        scroll->setValue(40);
        const QString key = records->Collect("ID").toString();
        if (otherProgram)
            program_->exec("UPDATE 泥沙 SET A = 777 WHERE ID = " + key);
        else
            writeHere("SELECT * FROM 泥沙 WHERE ID = " + key, "A", 777);
        auto* fieldA = NamedChild<QLineEdit>(editor.get(), "txtFields(1)");
        QTRY_COMPARE(fieldA->text(), QString("777"));
        QCOMPARE(records->AbsolutePosition(), 200);
        QCOMPARE(grid->currentIndex().row(), 199);
        QCOMPARE(scroll->value(), 40);
        QVERIFY(!NamedChild<QLabel>(editor.get(), "lblDataChanged")->isVisible());
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // While the user adds, edits or has typed a change not yet written,
    // nothing is read under their hands: the notice says why the window
    // still shows the old values, and the reading follows the end of the
    // edit, by Update, Cancel or the move that writes what was typed.
    void anEditingEditorWaitsAndSays_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QString>("written");
        QTest::newRow("edit, update") << "cmdEdit"
                                      << "cmdUpdate"
                                      << "5";
        QTest::newRow("edit, cancel") << "cmdEdit"
                                      << "cmdCancel"
                                      << "300";
        QTest::newRow("typed while browsing, moved on") << ""
                                                        << "cmdNext"
                                                        << "5";
        QTest::newRow("adding, cancel") << "cmdAdd"
                                        << "cmdCancel"
                                        << "300";
    }
    void anEditingEditorWaitsAndSays() {
        QFETCH(QString, mode);
        QFETCH(QString, finish);
        QFETCH(QString, written);
        const std::unique_ptr<RecordEditor> editor = openEditor();
        QVERIFY(editor);
        if (!mode.isEmpty())
            NamedChild<QPushButton>(editor.get(), mode)->click();
        auto* fieldB = NamedChild<QLineEdit>(editor.get(), "txtFields(2)");
        fieldB->selectAll();
        TypeText(fieldB, "5");
        auto* grid = NamedChild<QTableView>(editor.get(), "grdDataGrid");
        auto* notice = NamedChild<QLabel>(editor.get(), "lblDataChanged");
        program_->exec("UPDATE 泥沙 SET A = 777 WHERE ID = 2");
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), DataChangedNotice());
        QCOMPARE(cell(grid, 1, 3), QString("2300"));

        NamedChild<QPushButton>(editor.get(), finish)->click();
        QTRY_VERIFY(!notice->isVisible());
        QCOMPARE(cell(grid, 1, 3), QString("777"));
        QCOMPARE(program_->scalar("SELECT CAST(B AS INTEGER) FROM 泥沙 WHERE ID = 1"), written);
        QCOMPARE(editor->adoPrimaryRS()->AbsolutePosition(), finish == "cmdNext" ? 2 : 1);
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // The category list follows a rename made elsewhere with the category
    // still chosen under its new name; while the user edits a name, the
    // list waits and says so, until 取消.
    void theCategoryWindowFollowsARename() {
        frmClass window;
        QVERIFY(window.Load());
        QVERIFY(ShowActive(&window));
        auto* list = NamedChild<QListWidget>(&window, "lvw");
        auto* name = NamedChild<QLineEdit>(&window, "txtClassName");
        emit list->itemClicked(list->item(0));
        QCOMPARE(name->text(), QString("黄河"));

        program_->exec("UPDATE tblClass SET 泥沙名称 = '黄河干流' WHERE id = 1");
        QTRY_COMPARE(list->item(0)->text(), QString("黄河干流"));
        QCOMPARE(name->text(), QString("黄河干流"));
        QCOMPARE(list->currentRow(), 0);

        NamedChild<QPushButton>(&window, "IsBEdit")->click();
        auto* notice = NamedChild<QLabel>(&window, "lblDataChanged");
        program_->exec("UPDATE tblClass SET 泥沙名称 = '长江口' WHERE id = 2");
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(list->item(1)->text(), QString("长江"));
        NamedChild<QPushButton>(&window, "IsBCancel")->click();
        QVERIFY(!notice->isVisible());
        QCOMPARE(list->item(1)->text(), QString("长江口"));
        QCOMPARE(toolkit_->messages(), QStringList());
    }
};

QTEST_MAIN(TestFollowChanges)
#include "tst_followchanges.moc"
