#include "base/settings/modIni.h"
#include "currentdb/clsCurrentDb.h"
#include "opening/OpeningDialogue.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/EngineDatabase.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// What the grid shows, row by row, to wait for a change to be read in.
QStringList gridTexts(const QTableView* grid) {
    QStringList rows;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            cells << grid->model()->index(row, column).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

}  // namespace

// The calculation window on a file and on a server, while another
// workstation changes the records it shows: a run computes only with the
// record the technician chose, as it was when chosen. When that record is
// deleted, leaves its category or changes, the window says so, shows no
// current row instead of a neighbour's, and runs again only once a record
// is chosen anew; a change to other records takes nothing from the choice.
class TestFrmCalcEngines : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    OpeningDialogue opening_;

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        InstallOpeningHost(&opening_);
    }
    void cleanup() {
        ReleaseCurrentDb();
        InstallOpeningHost(nullptr);
        SetAppPathOverride(QString());
        toolkit_.reset();
    }

    void aRunUsesOnlyTheRecordChosen_data() {
        AddEngineColumn();
        QTest::addColumn<bool>("sediment");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("notice");  // "" when the choice still holds
        QTest::addColumn<int>("chosenAnew");  // the row then chosen; -1 for none
        QTest::addColumn<qlonglong>("loggedId");
        QTest::addColumn<double>("loggedCoefficient");  // B, or D for water temperature
        const QString deleted2 =
            "所选的泥沙记录(ID 2,名称“2号传感器”)已在其他窗口或工作站被删除,或已不属于类别“黄河”。"
            "请重新选择一条记录后再计算。";
        ForEachEngine("deleted", [&](QTestData& row) {
            row << true << "DELETE FROM \"泥沙\" WHERE \"ID\" = 2" << deleted2 << 0 << 1LL << 300.0;
        });
        ForEachEngine("moved to another category", [&](QTestData& row) {
            row << true << "UPDATE \"泥沙\" SET \"类别\" = '长江' WHERE \"ID\" = 2" << deleted2 << 0 << 1LL << 300.0;
        });
        ForEachEngine("its category renamed", [&](QTestData& row) {
            row << true
                << "UPDATE \"tblClass\" SET \"泥沙名称\" = '黄河干流' WHERE \"id\" = 1; "
                   "UPDATE \"泥沙\" SET \"类别\" = '黄河干流' WHERE \"类别\" = '黄河'"
                << deleted2 << -1 << 0LL << 0.0;
        });
        ForEachEngine("its coefficients changed", [&](QTestData& row) {
            row << true << "UPDATE \"泥沙\" SET \"B\" = 281, \"P\" = 0.9 WHERE \"ID\" = 2"
                << "所选的泥沙记录(ID 2,名称“2号传感器”)已在其他窗口或工作站被修改:B 由 280 改为 281,"
                   "P 由 0.85 改为 0.9。请核对后重新选择这条记录再计算。"
                << 1 << 2LL << 281.0;
        });
        ForEachEngine("the record before it deleted", [&](QTestData& row) {
            row << true << "DELETE FROM \"泥沙\" WHERE \"ID\" = 1" << QString() << -1 << 2LL << 280.0;
        });
        ForEachEngine("another record changed", [&](QTestData& row) {
            row << true << "UPDATE \"泥沙\" SET \"B\" = 299 WHERE \"ID\" = 1" << QString() << -1 << 2LL << 280.0;
        });
        ForEachEngine("water temperature, deleted", [&](QTestData& row) {
            row << false << "DELETE FROM \"水温\" WHERE \"ID\" = 2"
                << "所选的水温记录(ID 2,名称“2号探头”)已在其他窗口或工作站被删除,或已不属于类别“河道”。"
                   "请重新选择一条记录后再计算。"
                << 0 << 1LL << 100.0;
        });
    }
    void aRunUsesOnlyTheRecordChosen() {
        QFETCH(Engine, engine);
        QFETCH(bool, sediment);
        QFETCH(QString, change);
        QFETCH(QString, notice);
        QFETCH(int, chosenAnew);
        QFETCH(qlonglong, loggedId);
        QFETCH(double, loggedCoefficient);
        const EngineDatabase db(engine, "calc_choice");
        SetAppPathOverride(QFileInfo(db.path()).absolutePath());
        CalcWindow window;
        QVERIFY(window.Open());
        ReplayRandom random({DrawFor(sediment ? 1800 : 2500, sediment ? 1500 : 2450, sediment ? 550 : 150)});
        window.Calc()->SetRandomSource(&random);
        const char* gridName = sediment ? "DataGrid1" : "DataGrid2";
        const char* button = sediment ? "Command3" : "Command4";
        auto* grid = window.Control<QTableView>(gridName);
        auto* lblChoice = window.Control<QLabel>(sediment ? "lblSedimentChoice" : "lblWaterTempChoice");
        auto* report = window.Control<QPlainTextEdit>("Text1");
        window.Choose(sediment ? "comSubject" : "ComClass", sediment ? "黄河" : "河道");
        window.PickRow(gridName, 1);

        const QStringList before = gridTexts(grid);
        db.exec(change);
        QTRY_VERIFY(gridTexts(grid) != before);
        QCOMPARE(toolkit_->messages(), QStringList());
        if (!notice.isEmpty()) {
            QVERIFY(lblChoice->isVisible());
            QCOMPARE(lblChoice->text(), notice);
            QVERIFY(grid->geometry().contains(lblChoice->geometry()));  // over the grid it speaks of
            QCOMPARE(grid->currentIndex().row(), -1);
            // No neighbour stands in: the run is refused, nothing logged.
            toolkit_->msgBoxAnswers << Toolkit::Ok;
            window.Click(button);
            QCOMPARE(toolkit_->messages(), QStringList{notice});
            QCOMPARE(report->toPlainText(), QString("Text1"));
            QCOMPARE(db.count("测量记录"), 0);
            if (chosenAnew < 0)
                return;
            window.PickRow(gridName, chosenAnew);
            QVERIFY(!lblChoice->isVisible());
        } else {
            QVERIFY(!lblChoice->isVisible());
            QCOMPARE(grid->model()->index(grid->currentIndex().row(), 0).data().toLongLong(), loggedId);
        }
        toolkit_->clear();
        window.Click(button);
        QCOMPARE(toolkit_->messages(), QStringList());
        const std::vector<QVariantList> logged =
            db.rows(QString("SELECT \"记录ID\", \"%1\" FROM \"测量记录\"").arg(sediment ? "B" : "D"));
        QCOMPARE(logged.size(), size_t(1));
        QCOMPARE(logged[0].value(0).toLongLong(), loggedId);
        QCOMPARE(logged[0].value(1).toDouble(), loggedCoefficient);
    }
};

QTEST_MAIN(TestFrmCalcEngines)
#include "tst_frmcalcengines.moc"
