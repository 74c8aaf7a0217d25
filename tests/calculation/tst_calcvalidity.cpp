#include "calculation/frmCalc.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace {

// Noon of a local calendar day, as stored: UTC.
QString stored(const QString& day) {
    return QDateTime(QDate::fromString(day, Qt::ISODate), QTime(12, 0)).toUTC().toString(Qt::ISODate);
}

QString calibrationSql(const QString& table, int id, const QString& day, const QString& kind = "率定") {
    return QString(
               "INSERT INTO 率定记录 (时间, 用户, 计算机, 表, 记录ID, 类型, 已知值下限, 已知值上限, 原因) "
               "VALUES ('%1', 'wang', 'lab1', '%2', %3, '%4', 0, 1000, '年度率定')")
        .arg(stored(day), table)
        .arg(id)
        .arg(kind);
}

QString checkSql(const QString& table, int id, const QString& day, const QString& conclusion) {
    return QString(
               "INSERT INTO 率定检查 (时间, 用户, 计算机, 表, 记录ID, 已知值, 电压, 读数次数, 计算值, 误差, 允许误差, "
               "结论) "
               "VALUES ('%1', 'wang', 'lab1', '%2', %3, 20, 2500, 10, 21.5, 1.5, 1, '%4')")
        .arg(stored(day), table)
        .arg(id)
        .arg(conclusion);
}

}  // namespace

// The state of the chosen record's calibration in the calculation window,
// opened from the menu over a database file: beside each grid, followed as
// others save calibrations and checks, and asked of before a run with a
// record whose calibration no longer holds.
class TestCalcValidity : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<ProgramFolder> program_;
    std::unique_ptr<ReplayRandom> random_;
    CalcWindow window_;
    QDate today_;

    void openOn(const QDate& today) {
        today_ = today;
        QVERIFY(window_.Open());
        window_.Calc()->SetRandomSource(random_.get());
        window_.Calc()->SetToday([this] { return today_; });
    }
    QLabel* label(const char* name) const { return window_.Control<QLabel>(name); }
    QString loggedCount() const { return program_->scalar("SELECT count(*) FROM 测量记录"); }
    // 黄河's second record, calibrated a year and twelve days before today.
    void chooseOverdue() {
        program_->exec(calibrationSql("泥沙", 2, "2026-03-01"));
        openOn(QDate(2027, 3, 13));
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 1);
    }

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
        QVector<float> draws;
        for (int run = 0; run < 4; ++run)
            for (int i = 0; i < 10; ++i)
                draws << DrawFor(1800, 1500, 550);
        random_ = std::make_unique<ReplayRandom>(draws);
    }
    void cleanup() {
        window_.Close();
        program_.reset();
        toolkit_.reset();
    }

    void theStateBesideTheGrid_data() {
        QTest::addColumn<QString>("written");  // the calibrations and checks kept
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("sediment");  // else the water-temperature half, 河道's first record
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");
        const QString march = calibrationSql("泥沙", 1, "2026-03-01");
        QTest::newRow("valid") << march << QDate(2026, 12, 1) << true << "有效至 2027-03-01"
                               << "率定状态:有效至 2027-03-01";
        QTest::newRow("due soon") << march << QDate(2027, 2, 20) << true << "9 天后到期"
                                  << "率定状态:即将到期:有效至 2027-03-01(还有 9 天)";
        QTest::newRow("due today") << march << QDate(2027, 3, 1) << true << "今天到期"
                                   << "率定状态:即将到期:有效至 2027-03-01(今天到期)";
        QTest::newRow("overdue") << march << QDate(2027, 3, 13) << true << "已过期 12 天"
                                 << "率定状态:已过期 12 天(有效至 2027-03-01)";
        QTest::newRow("check failed") << march + ";" + checkSql("泥沙", 1, "2026-11-20", "不合格") << QDate(2026, 12, 1)
                                      << true << "检查不合格"
                                      << "率定状态:检查不合格";
        QTest::newRow("calibrated after the failed check") << checkSql("泥沙", 1, "2026-02-20", "不合格") + ";" + march
                                                           << QDate(2026, 12, 1) << true << "有效至 2027-03-01"
                                                           << "率定状态:有效至 2027-03-01";
        QTest::newRow("uncalibrated") << QString() << QDate(2026, 12, 1) << true << "未率定"
                                      << "率定状态:未率定";
        QTest::newRow("outside certificate")
            << calibrationSql("水温", 1, "2026-06-01", "外部") << QDate(2026, 12, 1) << false << "有效至 2027-06-01"
            << "率定状态:有效至 2027-06-01";
        QTest::newRow("another record's calibration")
            << calibrationSql("泥沙", 2, "2026-03-01") << QDate(2026, 12, 1) << true << "未率定"
            << "率定状态:未率定";
    }
    void theStateBesideTheGrid() {
        QFETCH(QString, written);
        QFETCH(QDate, today);
        QFETCH(bool, sediment);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        if (!written.isEmpty())
            program_->exec(written);
        openOn(today);
        const char* name = sediment ? "lblSedimentValidity" : "lblWaterTempValidity";
        QCOMPARE(label(name)->text(), QString());  // nothing chosen yet
        window_.Choose(sediment ? "comSubject" : "ComClass", sediment ? "黄河" : "河道");
        QCOMPARE(label(name)->text(), shown);  // the category's first record, which a run would use
        window_.PickRow(sediment ? "DataGrid1" : "DataGrid2", 0);
        QCOMPARE(label(name)->text(), shown);
        QCOMPARE(label(name)->toolTip(), tip);
        // The other half shows its own record, none chosen.
        QCOMPARE(label(sediment ? "lblWaterTempValidity" : "lblSedimentValidity")->text(), QString());
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // The free room right of the voltage's caption: no control the window
    // places is covered, and the longest of the short states fits whole.
    void theStateCoversNoControl() {
        openOn(QDate(2026, 12, 1));
        for (const char* name : {"lblSedimentValidity", "lblWaterTempValidity"}) {
            QLabel* state = label(name);
            QVERIFY(state->isVisible());
            for (QWidget* other : window_.Calc()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (other != state && other->isVisible())
                    QVERIFY2(!other->geometry().intersects(state->geometry()),
                             qPrintable(QString("%1 covers %2").arg(name, other->objectName())));
            for (const QString& text : {QString("有效至 2027-03-01"), QString("已过期 365 天"), QString("检查不合格")})
                QVERIFY2(state->fontMetrics().horizontalAdvance(text) <= state->contentsRect().width(),
                         qPrintable(text));
        }
    }

    // Another workstation (or program) saves a calibration or a check of
    // the chosen record: the state beside the grid follows without a click.
    void followsWhatOthersSave_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a calibration") << QString() << calibrationSql("泥沙", 1, "2026-11-30") << "有效至 2027-11-30";
        QTest::newRow("a failed check") << calibrationSql("泥沙", 1, "2026-11-30")
                                        << checkSql("泥沙", 1, "2026-12-01", "不合格") << "检查不合格";
        QTest::newRow("a passed check after a failed one")
            << calibrationSql("泥沙", 1, "2026-11-29") + ";" + checkSql("泥沙", 1, "2026-11-30", "不合格")
            << checkSql("泥沙", 1, "2026-12-01", "合格") << "有效至 2027-11-29";
    }
    void followsWhatOthersSave() {
        QFETCH(QString, before);
        QFETCH(QString, written);
        QFETCH(QString, shown);
        if (!before.isEmpty())
            program_->exec(before);
        openOn(QDate(2026, 12, 1));
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        QVERIFY(label("lblSedimentValidity")->text() != shown);
        program_->exec(written);
        QTRY_COMPARE(label("lblSedimentValidity")->text(), shown);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void asksBeforeAStaleRun_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("logged");  // 率定状态 of the run
        QTest::newRow("overdue") << calibrationSql("泥沙", 1, "2026-03-01") << "该记录的率定已过期 12 天,仍要测量吗?"
                                 << "已过期 12 天(有效至 2027-03-01)";
        QTest::newRow("check failed") << calibrationSql("泥沙", 1, "2026-06-01") + ";" +
                                             checkSql("泥沙", 1, "2027-03-10", "不合格")
                                      << "该记录最近一次率定检查不合格,仍要测量吗?"
                                      << "检查不合格";
    }
    // No stops the run: the report box stays, nothing is logged, and the
    // next run asks again. Yes runs and logs it with its state, and the
    // record is not asked of again in this session, even in the window
    // opened anew; another stale record is.
    void asksBeforeAStaleRun() {
        QFETCH(QString, written);
        QFETCH(QString, question);
        QFETCH(QString, logged);
        program_->exec(written + ";" + calibrationSql("泥沙", 2, "2026-03-01"));
        openOn(QDate(2027, 3, 13));
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);

        toolkit_->msgBoxAnswers << Toolkit::No;
        window_.Click("Command3");
        QCOMPARE(toolkit_->messages(), QStringList{question});
        QCOMPARE(toolkit_->callsOf("MsgBox").at(0).args.at(1), QString::number(Toolkit::YesNoQuestion));
        QCOMPARE(window_.Control<QPlainTextEdit>("Text1")->toPlainText(), QString("Text1"));
        QCOMPARE(loggedCount(), QString("0"));

        toolkit_->msgBoxAnswers << Toolkit::Yes;
        window_.Click("Command3");
        QCOMPARE(toolkit_->messages(), QStringList({question, question}));
        // The report's twelve lines as ever, nothing of the calibration in them.
        const QString report = window_.Calc()->ReportText();
        const QStringList lines = report.split("\r\n");
        QCOMPARE(lines.size(), 13);  // each line ended
        QCOMPARE(lines.last(), QString());
        QVERIFY2(lines.at(0).startsWith(" 序号") && lines.at(11).startsWith(" 平均值"), qPrintable(report));
        QVERIFY(!report.contains("率定"));
        QCOMPARE(program_->scalar("SELECT 报告 FROM 测量记录"), report);
        QCOMPARE(loggedCount(), QString("1"));
        QCOMPARE(program_->scalar("SELECT 率定状态 FROM 测量记录"), logged);
        QCOMPARE(program_->scalar("SELECT 率定ID FROM 测量记录"), QString("1"));

        window_.Click("Command3");
        window_.Close();
        openOn(QDate(2027, 3, 13));
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        window_.Click("Command3");
        QCOMPARE(toolkit_->count("MsgBox"), 2);
        QCOMPARE(loggedCount(), QString("3"));
        QCOMPARE(window_.Calc()->ReportText(), report);

        toolkit_->msgBoxAnswers << Toolkit::No;
        window_.PickRow("DataGrid1", 1);
        window_.Click("Command3");
        QCOMPARE(toolkit_->messages().last(), QString("该记录的率定已过期 12 天,仍要测量吗?"));
        QCOMPARE(loggedCount(), QString("3"));
    }

    // A record whose calibration holds, or that was never calibrated,
    // runs without a question, and is logged with its state.
    void runsWithoutAQuestion_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("logged");
        QTest::newRow("valid") << calibrationSql("泥沙", 1, "2026-12-01") << "有效至 2027-12-01";
        QTest::newRow("due soon") << calibrationSql("泥沙", 1, "2026-03-20") << "即将到期:有效至 2027-03-20(还有 7 天)";
        QTest::newRow("uncalibrated") << QString() << "未率定";
    }
    void runsWithoutAQuestion() {
        QFETCH(QString, written);
        QFETCH(QString, logged);
        if (!written.isEmpty())
            program_->exec(written);
        openOn(QDate(2027, 3, 13));
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        window_.Click("Command3");
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QCOMPARE(program_->scalar("SELECT 率定状态 FROM 测量记录"), logged);
    }

    // A rule that cannot be used leaves the state unknown: the note says so
    // with the cause in its tooltip, and the run goes on without a question.
    void anUnusableRuleIsSaid() {
        program_->exec(calibrationSql("泥沙", 1, "2026-03-01") +
                       ";INSERT INTO 率定规则 (表, 有效天数) VALUES ('泥沙', -1)");
        openOn(QDate(2027, 3, 13));
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        QCOMPARE(label("lblSedimentValidity")->text(), QString("率定状态不明"));
        QVERIFY2(label("lblSedimentValidity")->toolTip().contains("率定规则中表 泥沙 的有效天数(-1)不能用。"),
                 qPrintable(label("lblSedimentValidity")->toolTip()));
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        window_.Click("Command3");
        QCOMPARE(toolkit_->messages().size(), 1);
        QVERIFY2(toolkit_->messages().at(0).startsWith("报告已生成,但没有记入测量记录:"),
                 qPrintable(toolkit_->messages().at(0)));
        QCOMPARE(window_.Calc()->ReportText().count("\r\n"), 12);
    }

    // The question belongs to the program's session with its database: a
    // connection opened anew asks again.
    void aNewSessionAsksAgain() {
        chooseOverdue();
        toolkit_->msgBoxAnswers << Toolkit::Yes;
        window_.Click("Command3");
        window_.Close();
        program_.reset();
        program_ = std::make_unique<ProgramFolder>();
        chooseOverdue();
        toolkit_->msgBoxAnswers << Toolkit::No;
        window_.Click("Command3");
        QCOMPARE(toolkit_->count("MsgBox"), 2);
        QCOMPARE(loggedCount(), QString("0"));
    }
};

QTEST_MAIN(TestCalcValidity)
#include "tst_calcvalidity.moc"
