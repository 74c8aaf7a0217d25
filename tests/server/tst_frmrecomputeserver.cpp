#include "base/settings/modIni.h"
#include "currentdb/clsCurrentDb.h"
#include "db/PgDatabase.h"
#include "measurements/frmLog.h"
#include "schema/Schema.h"
#include "tests/support/Files.h"
#include "tests/support/RecomputeDialog.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"
#include "tests/support/WhenModal.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kReader = "recompute_reader";
const QString kEditor = "recompute_editor";

QString asUser(const QString& uri, const QString& user) {
    return QString(uri).replace("user=veradun", "user=" + user);
}

// Every row as the server prints it: a double's text there is its
// shortest exact one, so equal texts are equal bits.
QStringList rowTexts(const QString& uri, const QString& sql) {
    const PgResult result = PgDatabase(uri).query(sql);
    QStringList rows;
    for (int row = 0; row < result.rows(); ++row)
        rows << result.value(row, 0).toString();
    return rows;
}

}  // namespace

// 用其他系数重算… in the log window on a server database, opened through
// a link file as a role's login user: the dialog shows the conversion's
// bits, 保存 adds a run of 来源 重算 and leaves the original alone, and a
// reader is not offered it.
class TestFrmRecomputeServer : public QObject {
    Q_OBJECT
    QString uri_;
    QTemporaryDir program_;
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<frmLog> log_;

    void openAs(const QString& user) {
        QVERIFY(WriteLinkFile(program_.filePath("Data.mdb"), asUser(uri_, user)));
        log_ = std::make_unique<frmLog>();
        QVERIFY(log_->Load());
        auto* runs = NamedChild<QTableView>(log_.get(), "grdRuns");
        runs->setCurrentIndex(runs->model()->index(runs->model()->rowCount() - 1, 1));  // the first run
        QVERIFY(log_->Shown());
        QCOMPARE(log_->Shown()->id, 1);
    }
    QStringList cellsOf(bool version, const QString& id) const {
        QStringList columns;
        for (const QString& column : CoefficientTable(Schema::SedimentRecords())->columns)
            columns << QuotedIdentifier(column);
        const PgResult row = PgDatabase(uri_).query(
            QString("SELECT %1 FROM %2 WHERE %3 = %4")
                .arg(columns.join(','), version ? "\"泥沙历史\"" : "\"泥沙\"", version ? "\"历史ID\"" : "\"ID\"", id));
        QStringList cells;
        for (int column = 0; column < row.columns(); ++column)
            cells << row.value(0, column).toString();
        return cells;
    }

private slots:
    void initTestCase() {
        uri_ = FreshServerDatabase("recompute_window");
        const ToolRun init = RunTool(DBTOOL_PATH, {"init", "--sample", uri_});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        const ToolRun measure = RunTool(DBTOOL_PATH, {"measure", uri_, "泥沙", "1"});
        QVERIFY2(measure.exitCode == 0, qPrintable(measure.err));
        PgDatabase(uri_).exec(
            "INSERT INTO \"泥沙历史\" (\"操作\", \"时间\", \"用户\", \"计算机\", \"ID\", \"类别\", \"名称\", "
            "\"A\", \"B\", \"C\", \"K\", \"P\", \"U\") "
            "VALUES ('修改', '2026-06-01T00:00:00Z', 'x', 'y', 1, '黄河', '1号传感器', 2350.5, 290.25, 250, 5, 0.8, "
            "1)");
        MakeLoginUser(kReader, "veradun_read@recompute_window");
        MakeLoginUser(kEditor, "veradun_edit@recompute_window");
        SetAppPathOverride(program_.path());
    }
    void init() { toolkit_ = std::make_unique<ScriptedToolkit>(); }
    void cleanup() {
        log_.reset();
        ReleaseCurrentDb();
        toolkit_.reset();
    }
    void cleanupTestCase() { SetAppPathOverride(QString()); }

    void savesARecomputedRunAndLeavesTheOriginal_data() {
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("id");
        QTest::newRow("another record") << false << "2";
        QTest::newRow("a history version") << true << "1";
    }
    void savesARecomputedRunAndLeavesTheOriginal() {
        QFETCH(bool, version);
        QFETCH(QString, id);
        const QString original = "SELECT r::text FROM \"测量记录\" r WHERE \"测量ID\" = 1";
        const QString readings = "SELECT r::text FROM \"测量读数\" r WHERE \"测量ID\" = 1 ORDER BY 1";
        const QStringList originalBefore = rowTexts(uri_, original);
        const QStringList readingsBefore = rowTexts(uri_, readings);
        QCOMPARE(readingsBefore.size(), 10);
        const QString newest = "SELECT max(\"测量ID\") FROM \"测量记录\"";
        const qint64 before = PgDatabase(uri_).query(newest).value(0, 0).toLongLong();
        openAs(kEditor);
        const LogEntry run = *log_->Shown();
        bool seen = false;
        Measurement expected;
        AnswerModal(
            [&](QWidget* dialog) {
                QVERIFY(ChooseCoefficients(dialog, version, id));
                expected = ConvertedAgain(run.Kind(), cellsOf(version, id), run.run.measurement.voltages);
                QVERIFY(BitsOf(expected.resultAverage) != BitsOf(run.run.measurement.resultAverage));
                const QString mismatch = ComparisonMismatch(dialog, run.Kind(), run.run.measurement, expected);
                QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
            },
            "cmdSave", seen);
        NamedChild<QPushButton>(log_.get(), "cmdRecompute")->click();
        QVERIFY(seen);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QCOMPARE(rowTexts(uri_, original), originalBefore);
        QCOMPARE(rowTexts(uri_, readings), readingsBefore);
        const PgResult saved = PgDatabase(uri_).query(
            "SELECT \"测量ID\", \"来源\", \"原测量ID\", \"服务器角色\", \"平均结果\" FROM \"测量记录\" "
            "ORDER BY \"测量ID\" DESC LIMIT 1");
        QCOMPARE(saved.value(0, 0).toLongLong(), before + 1);
        QCOMPARE(saved.value(0, 1).toString(), QString("重算"));
        QCOMPARE(saved.value(0, 2).toLongLong(), 1);
        QCOMPARE(saved.value(0, 3).toString(), kEditor);
        QCOMPARE(BitsOf(saved.value(0, 4).toDouble()), BitsOf(expected.resultAverage));
        const PgResult results = PgDatabase(uri_).query(
            "SELECT \"结果\" FROM \"测量读数\" WHERE \"测量ID\" = $1 ORDER BY \"序号\"", {before + 1});
        QCOMPARE(results.rows(), 10);
        for (int k = 0; k < 10; ++k)
            QCOMPARE(BitsOf(results.value(k, 0).toDouble()), BitsOf(expected.results[k]));
        const QAbstractItemModel* listed = NamedChild<QTableView>(log_.get(), "grdRuns")->model();
        QCOMPARE(listed->index(0, 0).data().toLongLong(), before + 1);
    }

    void offeredToWhoMayWriteTheLog_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("offered");
        QTest::newRow("veradun_read") << kReader << false;
        QTest::newRow("veradun_edit") << kEditor << true;
    }
    void offeredToWhoMayWriteTheLog() {
        QFETCH(QString, user);
        QFETCH(bool, offered);
        openAs(user);
        auto* action = NamedChild<QPushButton>(log_.get(), "cmdRecompute");
        QCOMPARE(action->isEnabled(), offered);
        QCOMPARE(action->toolTip().contains("没有写测量记录的权限"), !offered);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }
};

QTEST_MAIN(TestFrmRecomputeServer)
#include "tst_frmrecomputeserver.moc"
