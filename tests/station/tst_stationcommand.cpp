/*
 * Runs the database tool as a child process and checks its exit code, its standard error and the
 * rows it left in the file. The Modbus device it reads lives in this test process and answers from
 * the event loop, so that loop must keep turning while the tool runs. The measuring cases prepare
 * a new file, load the device's registers, run the tool to its end and then open the file again to
 * count rows. The configuration case needs neither device nor database.
 */
#include "db/Sqlite.h"
#include "tests/support/ModbusLoopback.h"
#include "tools/DbPreparation.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// veradun-dbtool's scheduled measure and station commands against a Modbus
// device on loopback, served by this test's event loop while the tool runs
// on the real clock with a one-second period.
class TestStationCommand : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The table text goes into the SQL as it stands, so a caller can append a WHERE clause to the
    // name.
    qint64 count(const QString& file, const QString& table) const {
        SqliteDatabase db(file, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement select(db, "SELECT count(*) FROM " + table);
        select.step();
        return select.value(0).toLongLong();
    }

    // Starts the tool and serves the device until it ends (or 20 s pass).
    static bool runToEnd(QProcess& tool, const QStringList& args) {
        tool.start(DBTOOL_PATH, args);
        if (!tool.waitForStarted())
            return false;
        QElapsedTimer elapsed;
        elapsed.start();
        // A blocking wait for the process would stop the event loop, and the device could then not
        // answer the tool. qWait handles events for 20 ms at a time.
        while (tool.state() != QProcess::NotRunning && elapsed.elapsed() < 20000)
            QTest::qWait(20);
        return tool.state() == QProcess::NotRunning;
    }

private slots:
    void measureEveryRunsTheStationsLoop() {
        const QString file = dir_.filePath("every.mdb");
        DbPreparation::Init(file, true);
        TcpDevice device;
        QVERIFY(device.Listen());
        device.server.setData(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, FloatRegisters(2450)));
        QProcess tool;
        QVERIFY(runToEnd(
            tool, {"measure", file, "水温", "1", "--device",
                   device.Uri("function=4&format=float32&interval=0&timeout=500"), "--every", "1s", "--count", "2"}));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), 0);
        // Two slots give two rows here and two runs in the next table. The measurement's name, 水温
        // 1, is the table and record arguments joined by a space.
        QCOMPARE(count(file, "测站记录 WHERE 结果 = '成功' AND 测量 = '水温 1'"), 2);
        QCOMPARE(count(file, "测量记录"), 2);
        QVERIFY2(err.contains("成功"), qPrintable(err));
    }

    // A stop asked for while the device is being read ends the tool within
    // a reading, exit 0, with nothing of the run written.
    void aSignalEndsItWithoutAHalfRun_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aSignalEndsItWithoutAHalfRun() {
        QFETCH(int, signal);
        const QString file = dir_.filePath(QString("stopped-%1.mdb").arg(QTest::currentDataTag()));
        DbPreparation::Init(file, true);
        TcpDevice device;
        QVERIFY(device.Listen());
        device.server.setData(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, FloatRegisters(2450)));
        QProcess tool;
        QElapsedTimer sinceSignal;
        device.server.beforeAnswer = [&](int request) {
            // The signal goes out while the third request is still unanswered. A run takes ten
            // readings, so the seven left at 300 ms would need about 2100 ms, more than the 1500
            // ms allowed below.
            if (request == 3) {
                ::kill(static_cast<pid_t>(tool.processId()), signal);
                sinceSignal.start();
            }
        };
        QVERIFY(runToEnd(tool, {"measure", file, "水温", "1", "--device",
                                device.Uri("function=4&format=float32&interval=300&timeout=500"), "--every", "1s"}));
        // Without a third request the timer was not started, and its elapsed time would mean
        // nothing.
        QVERIFY(sinceSignal.isValid());
        QVERIFY2(sinceSignal.elapsed() < 1500, qPrintable(QString::number(sinceSignal.elapsed())));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(count(file, "测站记录"), 0);
        QCOMPARE(count(file, "测量记录"), 0);
        QCOMPARE(count(file, "测量读数"), 0);
        QVERIFY(device.server.Requests() < 10);
    }

    void aBadConfigurationIsRefusedBeforeAnythingRuns() {
        const QString config = dir_.filePath("bad.conf");
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The period's unit is m, not min. The file has no measurement section either, so the
        // expected message also fixes that Every is checked first.
        file.write("[Station]\nName=河岸1号\nDatabase=none.mdb\nEvery=10m\n");
        file.close();
        QProcess tool;
        QVERIFY(runToEnd(tool, {"station", config}));
        QCOMPARE(tool.exitCode(), 1);
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(err.startsWith("错误: 测站配置文件“" + config + "”的 [Station] 中 Every "), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestStationCommand)
#include "tst_stationcommand.moc"
