/*
 * Runs six measurements in the calculation window, each against a differently calibrated record,
 * and checks how the log window shows and filters them. Calibration rows go into the database file
 * first, then the window opens, gets its scripted readings and its fixed date, and measures. The
 * run IDs therefore follow the order of the calls in init(), and the expected rows in the tests
 * depend on that order. Questions the program asks are answered from a queue in the scripted
 * toolkit, so an answer has to be queued before the click that needs it.
 */
#include "measurements/frmLog.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Noon of a local calendar day, as stored: UTC.
QString stored(const QString& day) {
    // Noon keeps the day from slipping in the conversion: at UTC+8 it is stored as 04:00 of the
    // same day, where midnight would become 16:00 of the day before.
    return QDateTime(QDate::fromString(day, Qt::ISODate), QTime(12, 0)).toUTC().toString(Qt::ISODate);
}

// The closing semicolon lets several of these be joined into one exec() call. The range starts at
// 0, so knownHigh alone decides whether a result falls outside it.
QString calibrationSql(const QString& table, int id, const QString& day, int knownHigh) {
    return QString(
               "INSERT INTO 率定记录 (时间, 表, 记录ID, 类型, 已知值下限, 已知值上限) "
               "VALUES ('%1', '%2', %3, '率定', 0, %4);")
        .arg(stored(day), table)
        .arg(id)
        .arg(knownHigh);
}

// Positions in the model of grdRuns; theColumnsAndTheFilters() checks both against the header
// texts.
constexpr int kState = 10;
constexpr int kOutOfRange = 11;

}  // namespace

// The state of each run's calibration in the measurement log window, over a
// database file: runs made in the calculation window under every state,
// one outside its calibration's range and one from before the state was
// kept, listed with their state and flag and found by the filters.
class TestFrmLogValidity : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<ProgramFolder> program_;
    std::unique_ptr<ReplayRandom> random_;
    CalcWindow window_;

    // Pass asked when the record's calibration makes the program ask before measuring. The Yes is
    // queued ahead of the click because the question comes up while the click is handled.
    void run(const char* combo, const QString& category, const char* grid, int row, const char* button,
             bool asked = false) {
        window_.Choose(combo, category);
        window_.PickRow(grid, row);
        if (asked)
            toolkit_->msgBoxAnswers << Toolkit::Yes;
        window_.Click(button);
    }
    frmLog* openLog() {
        window_.Click("cmdLog");
        return qobject_cast<frmLog*>(window_.Frame()->OpenChild("frmLog"));
    }
    // Each listed run as its ID, state and flag.
    static QStringList listed(frmLog* log, const QString& choice) {
        auto* states = NamedChild<QComboBox>(log, "comValidity");
        // QVERIFY cannot be used in a function that returns a value, so a choice missing from the
        // list ends the program through qFatal instead of quietly clearing the combo box.
        const int index = states->findText(choice);
        if (index < 0)
            qFatal("no choice %s", qPrintable(choice));
        states->setCurrentIndex(index);
        NamedChild<QPushButton>(log, "cmdQuery")->click();
        const QAbstractItemModel* model = NamedChild<QTableView>(log, "grdRuns")->model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << QString("%1|%2|%3")
                        .arg(model->index(row, 0).data().toString(), model->index(row, kState).data().toString(),
                             model->index(row, kOutOfRange).data().toString());
        return rows;
    }

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
        // Seen from 2026-12-01, these give one state each: 泥沙 1 is a day old and valid, 泥沙 2 is
        // overdue, 水温 1 is about to expire, and 水温 2 is in date but has a later failed check. The
        // limit of 10 on 泥沙 2 puts its result out of range.
        program_->exec(calibrationSql("泥沙", 1, "2026-11-30", 1000) + calibrationSql("泥沙", 2, "2025-01-10", 10) +
                       calibrationSql("水温", 1, "2025-12-20", 1000) + calibrationSql("水温", 2, "2026-06-01", 1000) +
                       "INSERT INTO 率定检查 (时间, 表, 记录ID, 结论) VALUES ('" + stored("2026-11-20") +
                       "', '水温', 2, '不合格')");
        QVector<float> draws;
        // Ten readings for each of the six runs below.
        for (int i = 0; i < 60; ++i)
            draws << DrawFor(1800, 1500, 550);
        random_ = std::make_unique<ReplayRandom>(draws);
        QVERIFY(window_.Open());
        window_.Calc()->SetRandomSource(random_.get());
        // Has to be set before the runs, whose states are worked out against this day; the day
        // counts in the expected texts hold for it alone.
        window_.Calc()->SetToday([] { return QDate(2026, 12, 1); });
        run("comSubject", "黄河", "DataGrid1", 0, "Command3");
        run("comSubject", "黄河", "DataGrid1", 1, "Command3", true);
        run("comSubject", "长江", "DataGrid1", 0, "Command3");
        run("ComClass", "河道", "DataGrid2", 0, "Command4");
        run("ComClass", "河道", "DataGrid2", 1, "Command4", true);
        // The same record as the third run, so the cleared state of run 6 can be told from 未率定,
        // which run 3 keeps.
        run("comSubject", "长江", "DataGrid1", 0, "Command3");
        // A run from before the log kept the state.
        program_->exec("UPDATE 测量记录 SET 率定状态 = NULL, 率定ID = NULL WHERE 测量ID = 6");
    }
    void cleanup() {
        window_.Close();
        program_.reset();
        toolkit_.reset();
    }

    void theColumnsAndTheFilters_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("rows");
        const QString valid = "1|有效至 2027-11-30|";
        // Calibrated on 2025-01-10 and good for a year, so on 2026-12-01 it is 335 - 10 = 325 days
        // past 2026-01-10.
        const QString overdue = "2|已过期 325 天(有效至 2026-01-10)|是";
        const QString uncalibrated = "3|未率定|";
        const QString dueSoon = "4|即将到期:有效至 2026-12-20(还有 19 天)|";
        const QString failed = "5|检查不合格|";
        const QString older = "6||";
        QTest::newRow("all") << "全部" << QStringList{older, failed, dueSoon, uncalibrated, overdue, valid};
        QTest::newRow("有效") << "有效" << QStringList{valid};
        QTest::newRow("即将到期") << "即将到期" << QStringList{dueSoon};
        QTest::newRow("已过期") << "已过期" << QStringList{overdue};
        QTest::newRow("检查不合格") << "检查不合格" << QStringList{failed};
        QTest::newRow("未率定") << "未率定" << QStringList{uncalibrated};
        QTest::newRow("超出率定范围") << "超出率定范围" << QStringList{overdue};
    }
    void theColumnsAndTheFilters() {
        QFETCH(QString, choice);
        QFETCH(QStringList, rows);
        frmLog* log = openLog();
        QVERIFY(log);
        const QAbstractItemModel* model = NamedChild<QTableView>(log, "grdRuns")->model();
        QCOMPARE(model->headerData(kState, Qt::Horizontal).toString(), QString("率定状态"));
        QCOMPARE(model->headerData(kOutOfRange, Qt::Horizontal).toString(), QString("超出率定范围"));
        QCOMPARE(listed(log, choice), rows);
        // Both questions date from init(), for runs 2 and 5; opening and filtering the log must
        // add no message.
        QCOMPARE(toolkit_->messages(),
                 QStringList({"该记录的率定已过期 325 天,仍要测量吗?", "该记录最近一次率定检查不合格,仍要测量吗?"}));
    }

    // The other filters narrow within a state.
    void aStateWithinATable() {
        frmLog* log = openLog();
        QVERIFY(log);
        auto* table = NamedChild<QComboBox>(log, "comTable");
        table->setCurrentIndex(table->findText("水温"));
        // The one valid run is of 泥沙, so nothing is left once the table is 水温.
        QCOMPARE(listed(log, "有效"), QStringList());
        QCOMPARE(listed(log, "即将到期"), QStringList{"4|即将到期:有效至 2026-12-20(还有 19 天)|"});
    }

    // The chosen run's line names its state; a run from before says nothing of it.
    void theChosenRunNamesItsState() {
        frmLog* log = openLog();
        QVERIFY(log);
        auto* runs = NamedChild<QTableView>(log, "grdRuns");
        auto* line = NamedChild<QLabel>(log, "lblRun");
        // Newest first, the rows hold runs 6, 5, 4, 3, 2, 1, so row 4 is run 2.
        runs->setCurrentIndex(runs->model()->index(4, 1));
        QVERIFY2(line->text().endsWith(";率定:已过期 325 天(有效至 2026-01-10),超出率定范围"),
                 qPrintable(line->text()));
        runs->setCurrentIndex(runs->model()->index(0, 1));
        QVERIFY2(!line->text().contains("率定"), qPrintable(line->text()));
    }

    // A log from before the columns lists its runs with them empty, and a
    // state asked for finds none.
    void aLogFromBefore() {
        // The columns are dropped while the window is closed, so that it opens on the older
        // layout.
        window_.Close();
        for (const char* column : {"率定状态", "率定ID", "超出率定范围"})
            program_->exec(QString("ALTER TABLE 测量记录 DROP COLUMN \"%1\"").arg(column));
        QVERIFY(window_.Open());
        frmLog* log = openLog();
        QVERIFY(log);
        QCOMPARE(listed(log, "全部"), QStringList({"6||", "5||", "4||", "3||", "2||", "1||"}));
        QCOMPARE(listed(log, "有效"), QStringList());
        QCOMPARE(listed(log, "超出率定范围"), QStringList());
    }
};

QTEST_MAIN(TestFrmLogValidity)
#include "tst_frmlogvalidity.moc"
