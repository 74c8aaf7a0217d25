#include "base/settings/modIni.h"
#include "currentdb/clsCurrentDb.h"
#include "db/PgDatabase.h"
#include "measurements/frmLog.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/Files.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A calibration of a sediment record at noon of a local calendar day.
QString calibrated(const QString& day, int id, int knownHigh) {
    return QString(
               "INSERT INTO \"率定记录\" (\"时间\", \"表\", \"记录ID\", \"类型\", \"已知值下限\", \"已知值上限\") "
               "VALUES ('%1', '泥沙', %2, '率定', 0, %3)")
        .arg(QDateTime(QDate::fromString(day, Qt::ISODate), QTime(12, 0)).toUTC().toString(Qt::ISODate))
        .arg(id)
        .arg(knownHigh);
}

}  // namespace

// The state of a record's calibration in the calculation and log windows
// over a server, opened through a link file: another workstation's
// calibration is heard from the server, and the log's state columns and
// filters are the server's SQL.
class TestValidityWindowsServer : public QObject {
    Q_OBJECT
    QString uri_;
    QTemporaryDir program_;
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<ReplayRandom> random_;
    CalcWindow window_;

    void open(const QDate& today) {
        QVERIFY(window_.Open());
        window_.Calc()->SetRandomSource(random_.get());
        window_.Calc()->SetToday([today] { return today; });
    }
    QString kept(const QString& sql) { return PgDatabase(uri_).query(sql).value(0, 0).toString(); }

private slots:
    void initTestCase() { SetAppPathOverride(program_.path()); }
    void init() {
        uri_ = FreshServerDatabase("validity_windows");
        DbPreparation::Init(uri_, true);
        QVERIFY(WriteLinkFile(program_.filePath("Data.mdb"), uri_));
        toolkit_ = std::make_unique<ScriptedToolkit>();
        QVector<float> draws;
        for (int i = 0; i < 40; ++i)
            draws << DrawFor(1800, 1500, 550);
        random_ = std::make_unique<ReplayRandom>(draws);
    }
    void cleanup() {
        window_.Close();
        ReleaseCurrentDb();
        toolkit_.reset();
    }
    void cleanupTestCase() { SetAppPathOverride(QString()); }

    // A calibration another workstation saves reaches the window by the
    // server's notice, and the state beside the grid follows.
    void anotherWorkstationsCalibrationIsShown() {
        open(QDate(2026, 12, 1));
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        auto* state = window_.Control<QLabel>("lblSedimentValidity");
        QCOMPARE(state->text(), QString("未率定"));
        PgDatabase(uri_).exec(calibrated("2026-11-30", 1, 1000));
        QTRY_COMPARE(state->text(), QString("有效至 2027-11-30"));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // Runs under three states, one outside its calibration's range, and a
    // run from before the state was kept: the log lists each one's state
    // and flag, and its filters find them on the server.
    void theLogListsAndFiltersTheStates() {
        PgDatabase server(uri_);
        server.exec(calibrated("2026-11-30", 1, 1000));
        server.exec(calibrated("2025-01-10", 2, 10));  // the run's 86 mg/L lies above 10
        open(QDate(2026, 12, 1));
        window_.Choose("comSubject", "黄河");
        for (int row : {0, 1}) {
            window_.PickRow("DataGrid1", row);
            if (row == 1)
                toolkit_->msgBoxAnswers << Toolkit::Yes;
            window_.Click("Command3");
        }
        window_.Choose("comSubject", "长江");
        window_.PickRow("DataGrid1", 0);
        window_.Click("Command3");
        server.exec("UPDATE \"测量记录\" SET \"率定状态\" = NULL, \"超出率定范围\" = NULL WHERE \"测量ID\" = 3");
        QCOMPARE(kept("SELECT \"超出率定范围\" FROM \"测量记录\" WHERE \"测量ID\" = 2"), QString("是"));

        window_.Click("cmdLog");
        auto* log = qobject_cast<frmLog*>(window_.Frame()->OpenChild("frmLog"));
        QVERIFY(log);
        auto* runs = NamedChild<QTableView>(log, "grdRuns");
        auto* states = NamedChild<QComboBox>(log, "comValidity");
        const auto listed = [&](const QString& choice) {
            states->setCurrentIndex(states->findText(choice));
            NamedChild<QPushButton>(log, "cmdQuery")->click();
            QStringList rows;
            for (int row = 0; row < runs->model()->rowCount(); ++row)
                rows << runs->model()->index(row, 0).data().toString() + " " +
                            runs->model()->index(row, 10).data().toString() + " " +
                            runs->model()->index(row, 11).data().toString();
            return rows;
        };
        QCOMPARE(runs->model()->headerData(10, Qt::Horizontal).toString(), QString("率定状态"));
        QCOMPARE(runs->model()->headerData(11, Qt::Horizontal).toString(), QString("超出率定范围"));
        QCOMPARE(listed("全部"), QStringList({"3  ", "2 已过期 325 天(有效至 2026-01-10) 是", "1 有效至 2027-11-30 "}));
        QCOMPARE(listed("已过期"), QStringList{"2 已过期 325 天(有效至 2026-01-10) 是"});
        QCOMPARE(listed("有效"), QStringList{"1 有效至 2027-11-30 "});
        QCOMPARE(listed("未率定"), QStringList());
        QCOMPARE(listed("超出率定范围"), QStringList{"2 已过期 325 天(有效至 2026-01-10) 是"});
        QCOMPARE(toolkit_->messages(), QStringList{"该记录的率定已过期 325 天,仍要测量吗?"});
    }
};

QTEST_MAIN(TestValidityWindowsServer)
#include "tst_validitywindowsserver.moc"
