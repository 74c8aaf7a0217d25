#include "calc/NumberText.h"
#include "measurements/frmLog.h"
#include "records/RecordEditors.h"
#include "runviews/RunChart.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/Files.h"
#include "tests/support/NamedChild.h"
#include "tests/support/Poppler.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "tests/support/TypeText.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QXYSeries>

#include <memory>

// The measurement log window, opened from the calculation window after
// real runs, over a real database file.
class TestFrmLog : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // The database the windows work on; cleanup closes the windows before it drops this.
    std::unique_ptr<ProgramFolder> program_;
    // The calculation window gets a bare pointer to this, so it has to stay alive while runs are
    // made.
    std::unique_ptr<ReplayRandom> random_;
    CalcWindow window_;

    frmLog* openLog() {
        window_.Click("cmdLog");
        return qobject_cast<frmLog*>(window_.Frame()->OpenChild("frmLog"));
    }
    template <typename T>
    static T* in(QWidget* window, const char* name) {
        return NamedChild<T>(window, name);
    }
    // A step of the technician's in another window while the log is open.
    void act(const QString& action) {
        if (action == "run") {
            window_.Click("Command3");
            return;
        }
        frm泥沙 editor;  // on its first record, the one the sediment run used
        QVERIFY(editor.Load());
        QVERIFY(ShowActive(&editor));
        if (action == "edit") {
            in<QPushButton>(&editor, "cmdEdit")->click();
            QLineEdit* a = in<QLineEdit>(&editor, "txtFields(1)");
            a->setFocus();
            a->selectAll();
            TypeText(a, "2411");
            in<QPushButton>(&editor, "cmdUpdate")->click();
        } else {
            in<QPushButton>(&editor, "cmdDelete")->click();
        }
    }
    static QStringList listedIds(frmLog* log) {
        QStringList ids;
        const QAbstractItemModel* model = in<QTableView>(log, "grdRuns")->model();
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->index(row, 0).data().toString();
        return ids;
    }
    // A sediment run of 黄河's first record, then a water-temperature run of 河道's.
    void twoRuns() {
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        window_.Click("Command3");
        window_.Choose("ComClass", "河道");
        window_.PickRow("DataGrid2", 1);
        window_.Click("Command4");
    }

private slots:
    // The window opens only after the toolkit and the folder exist, and the random source is set
    // only once the window has made its calculation form. A failed check in here keeps the test
    // function itself from running.
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
        QVector<float> draws;
        // Ten draws for the sediment run, aimed at 1500, 1537 and so on up to 1833.
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(1500 + 37 * i, 1500, 550);
        // Ten more for the water run that follows, from 2450 to 2567. Both runs take ten readings,
        // so twenty draws cover them.
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(2450 + 13 * i, 2450, 150);
        random_ = std::make_unique<ReplayRandom>(draws);
        QVERIFY(window_.Open());
        window_.Calc()->SetRandomSource(random_.get());
    }
    // The window goes first, while the database folder and the toolkit it works with still exist.
    void cleanup() {
        window_.Close();
        program_.reset();
        toolkit_.reset();
    }

    // Newest first; the chosen run shows the report the box showed, and
    // its readings with the report's number texts.
    void showsTheRunsNewestFirst() {
        twoRuns();
        // Taken after both runs, so this is the report of the water run, the one expected at the
        // top of the log.
        const QString waterReport = window_.Calc()->ReportText();
        frmLog* log = openLog();
        QVERIFY(log);
        QCOMPARE(log->windowTitle(), QString("测量记录"));
        QCOMPARE(listedIds(log), QStringList({"2", "1"}));
        auto* runs = in<QTableView>(log, "grdRuns");
        runs->setCurrentIndex(runs->model()->index(0, 1));
        QVERIFY(log->Shown());
        // The report separates lines with CR LF, while a QPlainTextEdit gives its text back with
        // LF alone, so the expected text is converted first.
        QCOMPARE(in<QPlainTextEdit>(log, "txtReport")->toPlainText(), QString(waterReport).replace("\r\n", "\n"));
        auto* readings = in<QTableWidget>(log, "grdReadings");
        QCOMPARE(readings->rowCount(), 10);
        const QStringList lines = waterReport.split("\r\n");
        for (int k = 0; k < 10; ++k)
            QCOMPARE(lines[k + 1], " " + QString::number(k + 1) + QString(19, ' ') + readings->item(k, 1)->text() +
                                       QString(17, ' ') + readings->item(k, 2)->text());
        QVERIFY2(in<QLabel>(log, "lblRun")->text().contains("来源 模拟"),
                 qPrintable(in<QLabel>(log, "lblRun")->text()));
        // Neither record was changed after its run, so there is no version to name.
        QCOMPARE(in<QLabel>(log, "lblVersion")->text(), QString());
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // A file copied from a server keeps the role and time the server
    // stamped each run with: the chosen run's line names them beside the
    // account the program reported; a run without them says nothing of them.
    void theServersStampIsShownWhereKept() {
        twoRuns();
        program_->exec(
            "ALTER TABLE 测量记录 ADD COLUMN 服务器角色 TEXT; ALTER TABLE 测量记录 ADD COLUMN 服务器时间 TEXT; "
            "UPDATE 测量记录 SET 服务器角色 = 'veradun_edit', 服务器时间 = '2026-12-01T08:00:05Z' WHERE 测量ID = 2");
        frmLog* log = openLog();
        QVERIFY(log);
        auto* runs = in<QTableView>(log, "grdRuns");
        const QString local =
            QDateTime::fromString("2026-12-01T08:00:05Z", Qt::ISODate).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
        runs->setCurrentIndex(runs->model()->index(0, 1));
        QVERIFY2(in<QLabel>(log, "lblRun")->text().endsWith(";服务器记录:veradun_edit," + local),
                 qPrintable(in<QLabel>(log, "lblRun")->text()));
        runs->setCurrentIndex(runs->model()->index(1, 1));
        QVERIFY2(!in<QLabel>(log, "lblRun")->text().contains("服务器"), qPrintable(in<QLabel>(log, "lblRun")->text()));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void filters_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("daysFromToday");  // the date range: that day only; 0 = no range
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("everything") << "全部"
                                    << ""
                                    << "" << 0 << QStringList{"2", "1"};
        QTest::newRow("one table") << "泥沙"
                                   << ""
                                   << "" << 0 << QStringList{"1"};
        QTest::newRow("a category") << "全部"
                                    << "河道"
                                    << "" << 0 << QStringList{"2"};
        QTest::newRow("a record by its ID") << "水温"
                                            << ""
                                            << "2" << 0 << QStringList{"2"};
        QTest::newRow("a record by a part of its name") << "全部"
                                                        << ""
                                                        << "传感" << 0 << QStringList{"1"};
        QTest::newRow("a wildcard typed is a character") << "全部"
                                                         << ""
                                                         << "%" << 0 << QStringList{};
        QTest::newRow("today") << "全部"
                               << ""
                               << "" << 1 << QStringList{"2", "1"};
        QTest::newRow("yesterday") << "全部"
                                   << ""
                                   << "" << 2 << QStringList{};
    }
    void filters() {
        QFETCH(QString, table);
        QFETCH(QString, category);
        QFETCH(QString, record);
        QFETCH(int, daysFromToday);
        QFETCH(QStringList, listed);
        twoRuns();
        frmLog* log = openLog();
        QVERIFY(log);
        auto* tables = in<QComboBox>(log, "comTable");
        tables->setCurrentIndex(tables->findText(table));
        in<QLineEdit>(log, "txtCategory")->setText(category);
        in<QLineEdit>(log, "txtRecord")->setText(record);
        if (daysFromToday > 0) {
            in<QCheckBox>(log, "chkDates")->setChecked(true);
            const QDate day = QDate::currentDate().addDays(1 - daysFromToday);
            in<QDateEdit>(log, "dtpFrom")->setDate(day);
            in<QDateEdit>(log, "dtpTo")->setDate(day);
        }
        in<QPushButton>(log, "cmdQuery")->click();
        QCOMPARE(listedIds(log), listed);
        // 导出 CSV writes the runs listed, each with its ten readings.
        const QString csv = program_->FilePath("runs.csv");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{csv, true};
        in<QPushButton>(log, "cmdCsv")->click();
        QStringList lines = QString::fromUtf8(FileBytes(csv)).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        lines.removeFirst();  // the header
        QStringList written;
        for (const QString& line : lines)
            written << line.section(',', 0, 0);
        QStringList expected;
        for (const QString& id : listed)
            expected = QStringList(10, id) + expected;  // the CSV goes by run, oldest first
        QCOMPARE(written, expected);
    }

    // A run whose record changed afterwards is marked with the history
    // version it used; a change before the run is no mark.
    void aRecordChangedSinceIsMarked() {
        program_->exec(
            "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, A, B, C, K, P, U) "
            "SELECT '修改', '2000-01-01T00:00:00Z', 'x', 'y', * FROM 泥沙 WHERE ID = 1");
        twoRuns();
        program_->exec(
            "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, A, B, C, K, P, U) "
            "SELECT '修改', '2999-01-01T00:00:00Z', 'x', 'y', * FROM 泥沙 WHERE ID = 1");
        frmLog* log = openLog();
        QVERIFY(log);
        auto* runs = in<QTableView>(log, "grdRuns");
        QCOMPARE(runs->model()->headerData(9, Qt::Horizontal).toString(), QString("系数已改"));
        QCOMPARE(runs->model()->index(0, 9).data().toString(), QString());
        QCOMPARE(runs->model()->index(1, 9).data().toString(), QString("是"));
        runs->setCurrentIndex(runs->model()->index(1, 1));  // the sediment run
        QCOMPARE(log->Shown()->run.table, QString("泥沙"));
        QCOMPARE(in<QLabel>(log, "lblVersion")->text(),
                 QString("这次测量之后,记录 1 已修改;测量所用的系数是泥沙历史中编号 2 的版本。"));
        runs->setCurrentIndex(runs->model()->index(0, 1));  // the water-temperature run: its record never changed
        QCOMPARE(in<QLabel>(log, "lblVersion")->text(), QString());
    }

    // What the program writes while the log is open is read in at once, as
    // the other windows read it, the chosen run kept: a new run is listed,
    // and a run whose record the record editor changes is marked.
    void followsWhatTheProgramWrites_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("mark");    // 系数已改 of the sediment run
        QTest::addColumn<QString>("detail");  // of the sediment run
        QTest::addColumn<qint64>("chosen");   // the run chosen in the list; 0 for the one shown at opening
        QTest::newRow("a run logged") << "run" << QStringList{"3", "2", "1"} << ""
                                      << "" << qint64(1);
        QTest::newRow("a run logged, the newest shown") << "run" << QStringList{"3", "2", "1"} << ""
                                                        << "" << qint64(0);
        QTest::newRow("the record edited")
            << "edit" << QStringList{"2", "1"} << "是"
            << "这次测量之后,记录 1 已修改;测量所用的系数是泥沙历史中编号 1 的版本。" << qint64(1);
        QTest::newRow("the record deleted")
            << "delete" << QStringList{"2", "1"} << "是"
            << "这次测量之后,记录 1 已删除;测量所用的系数是泥沙历史中编号 1 的版本。" << qint64(1);
    }
    void followsWhatTheProgramWrites() {
        QFETCH(QString, action);
        QFETCH(QStringList, listed);
        QFETCH(QString, mark);
        QFETCH(QString, detail);
        QFETCH(qint64, chosen);
        twoRuns();
        // Made a while ago: a change in the same second would not count as after them.
        program_->exec("UPDATE 测量记录 SET 时间 = '2000-01-01T00:00:00Z'");
        frmLog* log = openLog();
        QVERIFY(log);
        auto* runs = in<QTableView>(log, "grdRuns");
        if (chosen)
            runs->setCurrentIndex(runs->model()->index(1, 1));  // the sediment run
        const qint64 shown = chosen ? chosen : 2;
        QCOMPARE(log->Shown()->id, shown);
        act(action);
        QTRY_COMPARE(listedIds(log), listed);
        const int sedimentRun = static_cast<int>(listed.indexOf("1"));
        QTRY_COMPARE(runs->model()->index(sedimentRun, 9).data().toString(), mark);
        // The run shown is the one marked in the list, still.
        QCOMPARE(log->Shown()->id, shown);
        QCOMPARE(runs->currentIndex().row(), static_cast<int>(listed.indexOf(QString::number(shown))));
        QCOMPARE(in<QLabel>(log, "lblVersion")->text(), shown == 1 ? detail : QString());
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // The chosen run as a chart, a PDF lab sheet and the log as CSV: each
    // through the save dialog, each file what it should hold.
    void handsOnTheChosenRun() {
        twoRuns();
        frmLog* log = openLog();
        QVERIFY(log);
        auto* runs = in<QTableView>(log, "grdRuns");
        runs->setCurrentIndex(runs->model()->index(1, 1));  // the sediment run
        auto* chart = in<QWidget>(log, "pnlChart")->findChild<RunChart*>();
        QVERIFY(chart);
        QList<QPointF> points;
        for (QAbstractSeries* series : chart->ReadingsChart().series())
            if (series->objectName() == "readings")
                points = qobject_cast<QXYSeries*>(series)->points();
        QCOMPARE(points.size(), 10);
        QCOMPARE(points[3], QPointF(4, log->Shown()->run.measurement.results[3]));

        const QString pdf = program_->FilePath("sheet.pdf");
        const QString csv = program_->FilePath("runs.csv");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{pdf, true} << Toolkit::SaveAnswer{csv, true};
        in<QPushButton>(log, "cmdPdf")->click();
        QCOMPARE(toolkit_->callsOf("SaveFileDialog").value(0).args, QStringList({"测量报告.pdf", "PDF 文件 (*.pdf)"}));
        QVERIFY(PopplerOutput("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\n")));
        const QString text = PopplerOutput("pdftotext", {pdf, "-"});
        QVERIFY2(text.contains("含沙量测量报告") && text.contains("1号传感器") && text.contains("测量 ID") &&
                     text.contains(NumberText(log->Shown()->run.measurement.results[0])),
                 qPrintable(text));
        in<QPushButton>(log, "cmdCsv")->click();
        const QByteArray bytes = FileBytes(csv);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes.count("\r\n"), 1 + 20);  // the header and ten readings of each run
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // The calculation window's sheet of its last run names the run as the
    // log keeps it, and says that its record changed since.
    void theLastRunsSheetSaysWhatBecameOfItsRecord() {
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        window_.Click("Command3");
        const QString pdf = program_->FilePath("last.pdf");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{pdf, true};
        window_.Click("cmdPdf");
        QString text = PopplerOutput("pdftotext", {pdf, "-"}).remove('\n').remove(' ');
        QVERIFY2(text.contains("测量ID1") && !text.contains("记录现状"), qPrintable(text));

        program_->exec(
            "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, A, B, C, K, P, U) "
            "SELECT '修改', '2999-01-01T00:00:00Z', 'x', 'y', * FROM 泥沙 WHERE ID = 1");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{pdf, true};
        window_.Click("cmdPdf");
        text = PopplerOutput("pdftotext", {pdf, "-"}).remove('\n').remove(' ');
        QVERIFY2(text.contains("记录现状这次测量之后,记录1已修改;测量所用的系数是泥沙历史中编号1的版本。"),
                 qPrintable(text));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void aDatabaseWithoutTheLog() {
        // The tables go after init() has opened the calculation window, so only the log meets
        // their absence.
        program_->exec("DROP TABLE 测量读数; DROP TABLE 测量记录");
        // Queued beforehand, because the message box comes up while openLog() is still running.
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        openLog();
        QVERIFY2(toolkit_->messages().value(0).contains("没有测量记录表"), qPrintable(toolkit_->messages().value(0)));
        // The closing may need a turn of the event loop, so the check is repeated until it holds
        // or times out.
        QTRY_VERIFY(!window_.Frame()->OpenChild("frmLog"));  // closed again, not shown empty
    }
};

// Supplies a main() with the QApplication that widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrmLog)
#include "tst_frmlog.moc"
