#include "calc/MeasurementRun.h"
#include "db/Sqlite.h"
#include "tests/support/ModbusLoopback.h"
#include "tests/support/PtyLine.h"
#include "tests/support/ToolRun.h"
#include "tools/DbPreparation.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <limits>
#include <vector>

// veradun-dbtool measure against a real Modbus server on loopback, served
// by this test's event loop while the tool runs.
namespace {

ToolRun runTool(const QStringList& args, const std::function<void()>& childSetup = {}) {
    return RunTool(DBTOOL_PATH, args, childSetup);
}

// Record 1 of each table in `init --sample`, cell by cell as the report
// reads them.
const QStringList kSedimentRow{"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"};
const QStringList kWaterTempRow{"1", "河道", "1号探头", "5", "100"};

// The report the calculation window gives for these ten voltages with the
// table's sample record.
QString expectedReport(const QString& table, const std::vector<float>& voltages) {
    const bool sediment = table == "泥沙";
    const QStringList& row = sediment ? kSedimentRow : kWaterTempRow;
    return MeasurementReport(
        sediment ? MeasurementKind::Sediment : MeasurementKind::WaterTemp,
        [&](int position) { return row.value(position); }, voltages);
}

// What is wrong with a run that should have printed `report`: nothing but
// the report on standard output, each line ended by CR LF, and on standard
// error the progress of every reading in turn.
QString successProblem(const ToolRun& run, const QString& report) {
    if (run.exitCode != 0) {
        return QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err);
    }
    if (run.out != report) {
        return QStringLiteral("report differs:\n%1\nexpected:\n%2").arg(run.out, report);
    }
    if (run.out.count("\r\n") != 12 || run.out.count('\n') != 12 || !run.out.endsWith("\r\n")) {
        return QStringLiteral("the report is not twelve lines ended by CR LF");
    }
    // The record's calibration state first: the test's records have none.
    QString progress = QStringLiteral("率定状态: 未率定\n");
    for (int done = 1; done <= 10; ++done) {
        progress += QStringLiteral("正在读取 %1/10…\n").arg(done);
    }
    if (run.err != progress) {
        return QStringLiteral("standard error is not the state and the ten progress lines: %1").arg(run.err);
    }
    return {};
}

// What is wrong with a run that should have failed for `reason`: exit 1,
// no report at all, and the cause, in Chinese, as the last line.
QString failureProblem(const ToolRun& run, const QString& reason) {
    if (run.exitCode != 1) {
        return QStringLiteral("exit %1 (out: %2; err: %3)").arg(run.exitCode).arg(run.out, run.err);
    }
    if (!run.out.isEmpty()) {
        return QStringLiteral("a failed run printed: %1").arg(run.out);
    }
    // The cause on the error's line; Qt's own words may follow on one line more.
    const QStringList lines = run.err.trimmed().split('\n');
    const QString error =
        lines.size() > 1 && !lines.last().startsWith("错误: ") ? lines[lines.size() - 2] : lines.last();
    if (!error.startsWith("错误: ") || !error.contains(reason)) {
        return QStringLiteral("error line “%1” does not start with 错误: and name “%2”").arg(error, reason);
    }
    return {};
}

// A run that cannot end by itself is ended long before RunTool's own limit,
// so that a hang costs seconds, not a minute.
void endAHang() {
    alarm(5);
}

using Readings = QVector<QVector<quint16>>;

// Every reading its own registers, cycling through `readings`, so that a
// reading taken twice, skipped or out of turn changes the report.
void presentInTurn(auto& server, QModbusDataUnit::RegisterType table, int address, const Readings& readings) {
    server.beforeAnswer = [&server, table, address, readings](int request) {
        server.setData(QModbusDataUnit(table, address, readings[(request - 1) % readings.size()]));
    };
}

std::vector<float> inTurn(const QVector<float>& voltages) {
    std::vector<float> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(voltages[i % voltages.size()]);
    }
    return ten;
}

}  // namespace

class TestMeasureDevice : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    TcpDevice device_;  // four input registers, for the runs that fail

    QString database() const { return dir_.filePath("Data.mdb"); }
    // How many runs and readings the log holds.
    QString logged() const {
        SqliteDatabase db(database(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement count(db, "SELECT (SELECT count(*) FROM 测量记录) || '/' || (SELECT count(*) FROM 测量读数)");
        return count.step() ? count.value(0).toString() : QString();
    }
    QString lastSource() const {
        SqliteDatabase db(database(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement source(db, "SELECT 来源 || '|' || 报告 FROM 测量记录 ORDER BY 测量ID DESC LIMIT 1");
        return source.step() ? source.value(0).toString() : QString();
    }
    QString device(const QString& keys) const {
        return device_.Uri("unit=1&function=4&format=float32&order=ABCD&" + keys);
    }

private slots:
    void initTestCase() {
        QModbusDataUnitMap map;
        map.insert(QModbusDataUnit::InputRegisters, {QModbusDataUnit::InputRegisters, 0, 4});
        QVERIFY(device_.Listen(map));
        DbPreparation::Init(database(), true);
    }

    // The device's readings, held as singles and not floored, go through the
    // formulas and number texts of the simulated run. The registers are
    // given as the bits a device sends; every other register of both tables
    // holds 0x4000, so that reading the wrong table or a neighbour shows.
    void aDeviceReadingMakesTheReport_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QModbusDataUnit::RegisterType>("registers");
        QTest::addColumn<int>("address");
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<QVector<float>>("voltages");

        const auto input = QModbusDataUnit::InputRegisters;
        const auto holding = QModbusDataUnit::HoldingRegisters;
        // 1800.25 is 0x44E10800, 1950.75 0x44F3D800, 2495.5 0x451BF800,
        // 2460.125 0x4519C200.
        QTest::newRow("sediment") << "泥沙"
                                  << "function=4&register=0&format=float32&order=ABCD" << input << 0
                                  << Readings{{0x44E1, 0x0800}} << QVector<float>{1800.25f};
        QTest::newRow("water temperature") << "水温"
                                           << "function=4&register=0&format=float32&order=ABCD" << input << 0
                                           << Readings{{0x451B, 0xF800}} << QVector<float>{2495.5f};
        QTest::newRow("float32 CDAB, two readings in turn")
            << "泥沙"
            << "function=4&register=2&format=float32&order=CDAB" << input << 2
            << Readings{{0x0800, 0x44E1}, {0xD800, 0x44F3}} << QVector<float>{1800.25f, 1950.75f};
        QTest::newRow("float32 BADC from holding registers")
            << "水温"
            << "function=3&register=4&format=float32&order=BADC" << holding << 4
            << Readings{{0x1B45, 0x00F8}, {0x1945, 0x00C2}} << QVector<float>{2495.5f, 2460.125f};
        QTest::newRow("float32 DCBA at 30003") << "泥沙"
                                               << "register=30003&format=float32&order=DCBA" << input << 2
                                               << Readings{{0x0008, 0xE144}} << QVector<float>{1800.25f};
        QTest::newRow("uint16 scaled at 40011")
            << "泥沙"
            << "register=40011&format=uint16&scale=0.5" << holding << 10 << Readings{{3600}, {3901}, {4100}}
            << QVector<float>{1800.0f, 1950.5f, 2050.0f};
        // A temperature sensor may well send a negative voltage.
        QTest::newRow("int16 negative for the temperature")
            << "水温"
            << "function=3&register=7&format=int16" << holding << 7 << Readings{{0xFF9C}, {0x0064}}
            << QVector<float>{-100.0f, 100.0f};
        // 100000 is 0x000186A0, 110000 0x0001ADB0.
        QTest::newRow("uint32 BADC scaled")
            << "泥沙"
            << "function=4&register=5&format=uint32&order=BADC&scale=0.02" << input << 5
            << Readings{{0x0100, 0xA086}, {0x0100, 0xB0AD}} << QVector<float>{2000.0f, 2200.0f};
        // -1000 is 0xFFFFFC18.
        QTest::newRow("int32 CDAB with offset")
            << "泥沙"
            << "function=3&register=0&format=int32&order=CDAB&offset=3000" << holding << 0
            << Readings{{0xFC18, 0xFFFF}, {0x0064, 0x0000}} << QVector<float>{2000.0f, 3100.0f};
    }
    void aDeviceReadingMakesTheReport() {
        QFETCH(QString, table);
        QFETCH(QString, keys);
        QFETCH(QModbusDataUnit::RegisterType, registers);
        QFETCH(int, address);
        QFETCH(Readings, readings);
        QFETCH(QVector<float>, voltages);

        TcpDevice device;
        QVERIFY(device.Listen());
        for (const auto decoy : {QModbusDataUnit::InputRegisters, QModbusDataUnit::HoldingRegisters}) {
            QVERIFY(device.server.setData({decoy, 0, QVector<quint16>(20, 0x4000)}));
        }
        presentInTurn(device.server, registers, address, readings);
        const QString before = logged();
        const ToolRun run = runTool({"measure", database(), table, "1", "--device", device.Uri(keys)});
        const QString problem = successProblem(run, expectedReport(table, inTurn(voltages)));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // One more run in the log, with the device it came from and the report as printed.
        const QStringList counts = before.split('/');
        QCOMPARE(logged(), QString("%1/%2").arg(counts[0].toInt() + 1).arg(counts[1].toInt() + 10));
        const QString source = lastSource();
        QVERIFY2(source.startsWith(QString("modbus-tcp://127.0.0.1:%1?").arg(device.port)), qPrintable(source));
        QVERIFY(source.endsWith("|" + run.out));
        QCOMPARE(device.server.Requests(), 10);
    }

    // A run that cannot finish names its cause and prints no report.
    void aRunThatCannotFinishPrintsNoReport_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("register beyond the device's map")
            << device("register=10") << 1800.0f << "异常码 02,非法数据地址(设备没有这个寄存器)(功能码 4,寄存器地址 10)";
        QTest::newRow("holding registers the device lacks")
            << device_.Uri("register=40001") << 1800.0f << "异常码 02,非法数据地址";
        QTest::newRow("negative voltage for the sediment formula")
            << device("register=0") << -1.5f << "读数 1 为 -1.5 mV,不能用于含沙量公式";
        QTest::newRow("NaN for the sediment formula") << device("register=0") << std::numeric_limits<float>::quiet_NaN()
                                                      << "读数 1 为 非数(NaN),不能用于含沙量公式";
        QTest::newRow("readings whose sum is infinite")
            << device("register=0") << 3.0e38f << "电压之和超出单精度范围,无法求平均电压";
        QTest::newRow("nobody listening") << QString("modbus-tcp://127.0.0.1:%1?timeout=300&retries=0").arg(FreePort())
                                          << 1800.0f << "无法连接设备 127.0.0.1:";
        QTest::newRow("a key that is wrong") << device("baud=abc&register=0") << 1800.0f << "baud 只用于串口设备";
        QTest::newRow("a serial port that cannot be opened") << "modbus-rtu:///dev/veradun-no-such-port?timeout=300"
                                                             << 1800.0f << "无法打开串口 /dev/veradun-no-such-port";
    }
    void aRunThatCannotFinishPrintsNoReport() {
        QFETCH(QString, uri);
        QFETCH(float, voltage);
        QFETCH(QString, reason);
        QVERIFY(device_.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(voltage)}));
        const QString before = logged();
        const ToolRun run = runTool({"measure", database(), "泥沙", "1", "--device", uri}, endAHang);
        const QString problem = failureProblem(run, reason);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(logged(), before);  // a run that fails logs nothing
    }

    // A device that takes the connection and never answers: the run ends
    // after the timeout and every retry, each request really sent.
    void anUnansweredRequestNamesTimeoutAndRetries_data() {
        QTest::addColumn<int>("retries");
        QTest::newRow("no retry") << 0;
        QTest::newRow("one retry") << 1;
    }
    void anUnansweredRequestNamesTimeoutAndRetries() {
        QFETCH(int, retries);
        SilentDevice silent;
        QVERIFY(silent.Listen());
        const ToolRun run = runTool({"measure", database(), "水温", "1", "--device",
                                     silent.Uri(QString("timeout=300&retries=%1").arg(retries))},
                                    endAHang);
        const QString problem =
            failureProblem(run, QString("设备在 300 毫秒内没有应答(已重试 %1 次),请检查站号 1").arg(retries));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(silent.received, qint64{12} * (retries + 1));
        QVERIFY2(!run.err.contains("正在读取"), qPrintable(run.err));
    }

    // Answers that are not the request's, each as the correct one with bytes
    // changed ((offset, value) pairs) and cut after `cut` bytes: an answer
    // that never ends, one from another unit, function or protocol. Each run
    // fails within every try's timeout and a margin (the tool's own start
    // too), with no report and nothing in the log.
    void anAnswerNotTheRequestsFailsTheRun_data() {
        QTest::addColumn<QVector<int>>("changes");
        QTest::addColumn<int>("cut");  // -1: whole
        QTest::addColumn<QString>("reason");
        QTest::newRow("first 8 bytes of a correct answer")
            << QVector<int>{} << 8 << "应答没有收全:200 毫秒内只收到 8 个字节";
        QTest::newRow("length 0") << QVector<int>{4, 0, 5, 0} << 7 << "应答头中的长度为 0";
        QTest::newRow("length 65535, nothing after") << QVector<int>{4, 0xFF, 5, 0xFF} << 7 << "应答头中的长度为 65535";
        QTest::newRow("another unit") << QVector<int>{6, 2} << -1 << "应答来自站号 2,请求的是站号 1";
        QTest::newRow("function 03 answering 04") << QVector<int>{7, 3} << -1 << "应答的功能码为 03,请求的是 04";
        QTest::newRow("another protocol") << QVector<int>{3, 1} << -1 << "应答的协议标识为 1,不是 Modbus 的 0";
    }
    void anAnswerNotTheRequestsFailsTheRun() {
        QFETCH(QVector<int>, changes);
        QFETCH(int, cut);
        QFETCH(QString, reason);
        ScriptedDevice device;
        QVERIFY(device.Listen());
        device.answer = [&](const QByteArray& request) {
            QByteArray answer = ReadAnswer(request, FloatRegisters(1800.25f));
            for (int i = 0; i + 1 < changes.size(); i += 2)
                answer[changes[i]] = static_cast<char>(changes[i + 1]);
            return cut < 0 ? answer : answer.left(cut);
        };
        const QString before = logged();
        QElapsedTimer clock;
        clock.start();
        const ToolRun run = runTool(
            {"measure", database(), "泥沙", "1", "--device", device.Uri("format=float32&timeout=200&retries=1")},
            endAHang);
        const qint64 elapsed = clock.elapsed();
        const QString problem = failureProblem(run, reason);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(elapsed < 200 * 2 + 100 + 1000, qPrintable(QString::number(elapsed)));
        QCOMPARE(logged(), before);
    }

    // A report that cannot be saved is found before the device is asked:
    // no reading taken, no run logged.
    void aReportThatCannotBeSavedReadsNoDevice() {
        const int requests = device_.server.Requests();
        const QString before = logged();
        const ToolRun run = runTool({"measure", database(), "泥沙", "1", "--device", device("register=0"), "--output",
                                     "/nonexistent/dir/r.txt"},
                                    endAHang);
        const QString problem = failureProblem(run, "报告不能写到“/nonexistent/dir/r.txt”");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(device_.server.Requests(), requests);
        QCOMPARE(logged(), before);
    }

    // The serial port goes away under the tool after two readings, as a USB
    // adapter pulled out does: the run ends at once naming the port, with
    // nothing in the log and nothing but the progress before the reason.
    void theSerialPortGoingAwayEndsTheRun() {
        PtyLine line;
        QVERIFY2(line.Open(), "no pseudo-terminal available");
        RtuDevice device;
        QVERIFY2(device.Open(line.ServerName()), qPrintable(device.server.errorString()));
        device.server.beforeAnswer = [&](int request) {
            if (request == 3) {
                line.HangUp();
            }
        };
        QVERIFY(device.server.setData({QModbusDataUnit::HoldingRegisters, 5, FloatRegisters(1800.25f)}));
        line.Join();
        const QString before = logged();
        QElapsedTimer clock;
        clock.start();
        const ToolRun run = runTool({"measure", database(), "泥沙", "1", "--device",
                                     RtuDevice::Uri(line.ClientName(), "register=40006&format=float32&timeout=200")},
                                    endAHang);
        const qint64 elapsed = clock.elapsed();
        const QString problem =
            failureProblem(run, QString("串口 %1 在读数过程中不能再用了(已读 2 个,共 10 个)").arg(line.ClientName()));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(elapsed < 200 * 2 + 100 + 1000, qPrintable(QString::number(elapsed)));
        QCOMPARE(run.err.count('\n'), 4);  // 率定状态, 正在读取 1/10…, 2/10… and the reason
        QCOMPARE(logged(), before);
    }

    // The device goes away after three readings, between two of them.
    void theDeviceGoingAwayMidRunPrintsNoReport() {
        TcpDevice device;
        QVERIFY(device.Listen());
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(1800.25f)}));
        device.server.beforeAnswer = [&device](int request) {
            if (request == 3) {
                QTimer::singleShot(30, &device.server, [&device] { device.server.disconnectDevice(); });
            }
        };
        const ToolRun run = runTool({"measure", database(), "泥沙", "1", "--device",
                                     device.Uri("format=float32&interval=400&timeout=2000&retries=0")},
                                    endAHang);
        const QString problem = failureProblem(
            run, QString("与设备 127.0.0.1:%1 的连接在读数过程中断开了(已读 3 个,共 10 个)").arg(device.port));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(run.err.contains("正在读取 3/10…") && !run.err.contains("正在读取 4/10"), qPrintable(run.err));
    }

    // RTU at 115200 8N1 over two pseudo-terminals the test joins, with Qt's
    // RTU server at the far end; the tool opens its end by name.
    void overASerialLine_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("reason");  // empty: the report
        QTest::newRow("clean line") << 0 << "";
        QTest::newRow("garbage before every answer")
            << 1 << "其间收到 2 个校验错误的应答(协议错误:线路上有干扰或通信参数不一致)";
        QTest::newRow("every answer's CRC damaged") << 2 << "其间收到 2 个校验错误的应答(协议错误";
    }
    void overASerialLine() {
        QFETCH(int, damage);
        QFETCH(QString, reason);

        PtyLine line;
        QVERIFY2(line.Open(), "no pseudo-terminal available");
        if (damage == 1) {
            line.alter = [](QByteArray bytes) { return QByteArray("\x00\xFF\x13\x37\x42", 5) + bytes; };
        } else if (damage == 2) {
            line.alter = [](QByteArray bytes) {
                bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 0x5A);
                return bytes;
            };
        }
        RtuDevice device;
        QVERIFY2(device.Open(line.ServerName()),
                 qPrintable("Qt's serial port refuses the pseudo-terminal: " + device.server.errorString()));
        // 1800.25 and 1950.75, ABCD, at holding register 5.
        presentInTurn(device.server, QModbusDataUnit::HoldingRegisters, 5,
                      Readings{{0x44E1, 0x0800}, {0x44F3, 0xD800}});
        line.Join();
        const ToolRun run =
            runTool({"measure", database(), "泥沙", "1", "--device",
                     RtuDevice::Uri(line.ClientName(), "register=40006&format=float32&timeout=300&retries=1")},
                    endAHang);
        const QString problem = reason.isEmpty()
                                  ? successProblem(run, expectedReport("泥沙", inTurn({1800.25f, 1950.75f})))
                                  : failureProblem(run, reason);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestMeasureDevice)
#include "tst_measuredevice.moc"
