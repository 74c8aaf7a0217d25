/*
 * Runs VoltageReader against simulated devices over local TCP and a pseudo-terminal and checks
 * what it reads, how it names a fault and that it ends in time. The usual order is device, reader,
 * RunSpies, handlers on Progress, then Start or StartTest; spies made after that call could miss
 * signals. Progress drives the scenario: its handlers put the next value into the device, cut the
 * line or cancel. WaitForEnd then runs the event loop until an outcome arrives, and the spies'
 * records are compared with the expected values or reason.
 */
#include "devices/DeviceSetting.h"
#include "devices/VoltageReader.h"
#include "tests/support/ModbusLoopback.h"
#include "tests/support/PtyLine.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Every wait is far longer than any run needs: a slow machine must not
// turn into a failure, only a fault may.
constexpr int kWaitMs = 20000;

// Builds the setting from URI text through FromUri, so a key left out of keys takes its default:
// without function and register the reader asks for input register 0.
DeviceSetting SettingOf(const TcpDevice& device, const QString& keys) {
    return DeviceSetting::FromUri(device.Uri(keys));
}

// Waits for the end of a run and checks that it ended the expected way:
// exactly one of the three outcomes, never a success after a failure.
struct RunSpies {
    QSignalSpy finished;
    QSignalSpy failed;
    QSignalSpy progress;
    QSignalSpy tested;
    explicit RunSpies(VoltageReader& reader)
        : finished(&reader, &VoltageReader::Finished),
          failed(&reader, &VoltageReader::Failed),
          progress(&reader, &VoltageReader::Progress),
          tested(&reader, &VoltageReader::TestFinished) {}
    // Returns false both when nothing came within kWaitMs (a sum of 0) and when there was more
    // than one outcome. The sum covers the spies' whole life, so this suits the first run of a
    // reader; a second run on the same spies needs its own wait.
    bool WaitForEnd() {
        if (finished.isEmpty() && failed.isEmpty() && tested.isEmpty()) {
            [[maybe_unused]] const bool ended = QTest::qWaitFor(
                [this] { return !finished.isEmpty() || !failed.isEmpty() || !tested.isEmpty(); }, kWaitMs);
        }
        QTest::qWait(50);  // a second outcome, if any, has its chance to show
        return finished.size() + failed.size() + tested.size() == 1;
    }
    QString Reason() const { return failed.isEmpty() ? QString() : failed.first().first().toString(); }
};

// When a run failed, counted from the reader's start (or a restart).
struct RunClock {
    QElapsedTimer clock;
    // -1 means that no failure was seen. That would pass an upper limit, so a test that checks the
    // time also checks that the run did not finish.
    qint64 endedMs = -1;
    explicit RunClock(VoltageReader& reader) {
        // The handler keeps a pointer to this object, so a RunClock must stay where it was made
        // and outlive the run it times.
        QObject::connect(&reader, &VoltageReader::Failed, &reader, [this] { endedMs = clock.elapsed(); });
        clock.start();
    }
};

// A run given up by the reader itself may take every try's timeout and a
// small margin, and the scheduling of a busy test machine on top; a run that
// hangs takes forever.
constexpr int kTimeoutMs = 200;
constexpr int kRetries = 1;
// Two tries of 200 ms, 150 ms of margin and 400 ms for scheduling: 200 * 2 + 150 + 400 = 950 ms.
constexpr qint64 kLatestEndMs = kTimeoutMs * (kRetries + 1) + 150 + 400;

}  // namespace

class TestVoltageReader : public QObject {
    Q_OBJECT

private slots:
    void readsTenVoltagesOverTcp_data();
    void readsTenVoltagesOverTcp();
    void namesModbusException();
    void refusedConnection();
    void countsRetriesWhenNoAnswer();
    void serverGoesAwayMidRun();
    void checksVoltageForTheFormula_data();
    void checksVoltageForTheFormula();
    void testConnectionGivesRegisters();
    void cancelEndsSilently();
    void rtuOverPseudoTerminal_data();
    void rtuOverPseudoTerminal();
    void rtuPortCannotBeOpened();
    void unfinishedAnswerEndsTheRun_data();
    void unfinishedAnswerEndsTheRun();
    void wrongAnswerIsRefused_data();
    void wrongAnswerIsRefused();
    void serialLineFailsMidRun_data();
    void serialLineFailsMidRun();
};

void TestVoltageReader::readsTenVoltagesOverTcp_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QModbusDataUnit::RegisterType>("table");
    QTest::addColumn<int>("address");
    QTest::addColumn<QVector<QVector<quint16>>>("readings");  // registers per reading
    QTest::addColumn<QVector<float>>("expected");

    {
        QVector<QVector<quint16>> readings;
        QVector<float> expected;
        for (int i = 0; i < 10; ++i) {
            // The steps of 0.125 are exact in a float of this size, so the ten values differ and
            // expected holds precisely what the registers carry.
            const float v = 1234.5678f + static_cast<float>(i) * 0.125f;
            const QVector<quint16> abcd = FloatRegisters(v);
            readings.append({abcd[1], abcd[0]});  // CDAB
            expected.append(v);
        }
        QTest::newRow("function 04, float32 CDAB") << "function=4&register=2&format=float32&order=CDAB"
                                                   << QModbusDataUnit::InputRegisters << 2 << readings << expected;
    }
    {
        QVector<QVector<quint16>> readings;
        QVector<float> expected;
        for (int i = 0; i < 10; ++i) {
            readings.append(QVector<quint16>{static_cast<quint16>(1500 + i)});
            // raw * 0.001 in double, then held as a single
            expected.append(static_cast<float>((1500 + i) * 0.001));
        }
        // 40011 - 40001 = 10, with function 3 implied, so the device has to hold the value in
        // holding register 10. The raw 1500 to 1509 become 1.5 to 1.509.
        QTest::newRow("function 03 via 40011, uint16 scaled")
            << "register=40011&format=uint16&scale=0.001&interval=20" << QModbusDataUnit::HoldingRegisters << 10
            << readings << expected;
    }
    {
        QVector<QVector<quint16>> readings;
        QVector<float> expected;
        for (int i = 0; i < 10; ++i) {
            // 0xFFF6 is 65526, or -10 as a signed number; nine steps on it is 0xFFFF, or -1,
            // without wrapping past zero.
            readings.append(QVector<quint16>{static_cast<quint16>(0xFFF6 + i)});  // -10 .. -1
            expected.append(static_cast<float>((-10 + i) * 0.5 + 20));
        }
        QTest::newRow("function 03, int16 with offset")
            << "function=3&register=0&format=int16&scale=0.5&offset=20" << QModbusDataUnit::HoldingRegisters << 0
            << readings << expected;
    }
    {
        QVector<QVector<quint16>> readings;
        QVector<float> expected;
        for (int i = 0; i < 10; ++i) {
            // The step changes the high word and leaves the low one. For i = 0 the raw value is
            // 74565, or 0x0001 and 0x2345; it is sent as 0x4523, 0x0100 and must read as 745.65.
            const std::uint32_t raw = 0x00012345u + static_cast<std::uint32_t>(i) * 0x10000u;
            // DCBA: the low word first, each word byte-swapped
            const auto low = static_cast<quint16>(raw & 0xFFFF), high = static_cast<quint16>(raw >> 16);
            readings.append(
                {static_cast<quint16>((low << 8) | (low >> 8)), static_cast<quint16>((high << 8) | (high >> 8))});
            expected.append(static_cast<float>(raw * 0.01));
        }
        QTest::newRow("function 04 via 30019, uint32 DCBA")
            << "register=30019&format=uint32&order=DCBA&scale=0.01" << QModbusDataUnit::InputRegisters << 18 << readings
            << expected;
    }
}

void TestVoltageReader::readsTenVoltagesOverTcp() {
    QFETCH(QString, keys);
    QFETCH(QModbusDataUnit::RegisterType, table);
    QFETCH(int, address);
    QFETCH(QVector<QVector<quint16>>, readings);
    QFETCH(QVector<float>, expected);

    TcpDevice device;
    QVERIFY2(device.Listen(), qPrintable(device.server.errorString()));
    int next = 0;
    // Puts the next reading's registers into the device and moves on. It is called once before
    // Start, so that the first request finds its value, and then after a reading is done, in time
    // for the next request.
    auto present = [&] {
        QModbusDataUnit unit(table, address, readings[next]);
        QVERIFY(device.server.setData(unit));
        ++next;
    };
    present();
    VoltageReader reader;
    RunSpies spies(reader);
    // Each reading gets its own value, so a reading taken twice or skipped shows.
    connect(&reader, &VoltageReader::Progress, this, [&](int done, int) {
        // After the tenth reading done is 10 and readings[10] does not exist, so nothing more is
        // put in.
        if (done < readings.size()) {
            present();
        }
    });
    reader.Start(SettingOf(device, keys), 10, VoltageCheck::WaterTemp());
    QVERIFY(spies.WaitForEnd());
    QVERIFY2(spies.failed.isEmpty(), qPrintable(spies.Reason()));
    const auto voltages = spies.finished.first().first().value<QVector<float>>();
    QCOMPARE(voltages.size(), 10);
    for (int i = 0; i < 10; ++i) {
        // QCOMPARE would accept floats that are nearly equal; the bit patterns must match, so a
        // rounding step too many in the scaling can show.
        QCOMPARE(std::bit_cast<std::uint32_t>(voltages[i]), std::bit_cast<std::uint32_t>(expected[i]));
    }
    QCOMPARE(spies.progress.size(), 10);
    QCOMPARE(spies.progress.last().at(0).toInt(), 10);
    QCOMPARE(spies.progress.last().at(1).toInt(), 10);
    QVERIFY(!reader.IsRunning());
}

void TestVoltageReader::namesModbusException() {
    TcpDevice device;
    QVERIFY(device.Listen());
    VoltageReader reader;
    RunSpies spies(reader);
    // Register 19 exists, 20 does not: a float there runs past the map.
    reader.Start(SettingOf(device, "function=3&register=19&format=float32"), 10, VoltageCheck::WaterTemp());
    QVERIFY(spies.WaitForEnd());
    QVERIFY(spies.finished.isEmpty());
    QVERIFY2(spies.Reason().contains("异常码 02") && spies.Reason().contains("非法数据地址"),
             qPrintable(spies.Reason()));
    QVERIFY2(spies.Reason().contains("寄存器地址 19"), qPrintable(spies.Reason()));
}

void TestVoltageReader::refusedConnection() {
    const quint16 port = FreePort();  // nobody listens there any more
    VoltageReader reader;
    RunSpies spies(reader);
    reader.Start(DeviceSetting::FromUri(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port)), 10,
                 VoltageCheck::Sediment());
    QVERIFY(spies.WaitForEnd());
    QVERIFY2(spies.Reason().startsWith(QStringLiteral("无法连接设备 127.0.0.1:%1").arg(port)),
             qPrintable(spies.Reason()));
}

void TestVoltageReader::countsRetriesWhenNoAnswer() {
    // Each request (12 bytes of a read) is counted as it arrives.
    SilentDevice silent;
    QVERIFY(silent.Listen());
    VoltageReader reader;
    RunSpies spies(reader);
    reader.Start(DeviceSetting::FromUri(silent.Uri("timeout=300&retries=2")), 10, VoltageCheck::Sediment());
    QVERIFY(spies.WaitForEnd());
    QVERIFY2(spies.Reason().contains("设备在 300 毫秒内没有应答(已重试 2 次)"), qPrintable(spies.Reason()));
    // A request is sent once and repeated twice: 3 * 12 = 36 bytes. The twelve are a 7-byte
    // header, the function in one byte, and the address and the count in two bytes each. A
    // different total means a wrong number of tries.
    QCOMPARE(silent.received, qint64{3 * 12});
    QVERIFY(spies.progress.isEmpty());
}

void TestVoltageReader::serverGoesAwayMidRun() {
    TcpDevice device;
    QVERIFY(device.Listen());
    QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, QVector<quint16>{1000}}));
    VoltageReader reader;
    RunSpies spies(reader);
    connect(&reader, &VoltageReader::Progress, this, [&](int done, int) {
        if (done == 3) {
            // The connection is closed from inside the third Progress. The interval of 100 ms
            // leaves a gap before the next request, so the fault falls between two readings.
            device.server.disconnectDevice();
        }
    });
    reader.Start(SettingOf(device, "interval=100&timeout=2000"), 10, VoltageCheck::Sediment());
    QVERIFY(spies.WaitForEnd());
    QVERIFY(spies.finished.isEmpty());
    // The loss can show as a closed connection or as a request that cannot be sent, depending on
    // which is noticed first; both are accepted, but the count of readings must be 3 of 10.
    QVERIFY2(spies.Reason().contains("断开") || spies.Reason().contains("无法向设备"), qPrintable(spies.Reason()));
    QVERIFY2(spies.Reason().contains("已读 3 个,共 10 个"), qPrintable(spies.Reason()));
}

void TestVoltageReader::checksVoltageForTheFormula_data() {
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<bool>("sediment");
    QTest::addColumn<QString>("reason");  // empty: the run finishes

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The values are presented in turn, so the reading number in the reason is the position of the
    // bad value in the list, counted from 1.
    QTest::newRow("negative for sediment")
        << QVector<float>{2, 2, -1.5f} << true << "读数 3 为 -1.5 mV,不能用于含沙量公式";
    QTest::newRow("zero for sediment") << QVector<float>{0} << true << "读数 1 为 0 mV,不能用于含沙量公式";
    QTest::newRow("negative zero for sediment")
        << QVector<float>{1, -0.0f} << true << "读数 2 为 0 mV";  // -0 + offset 0 is +0
    QTest::newRow("nan for sediment") << QVector<float>{nan} << true << "读数 1 为 非数(NaN),不能用于含沙量公式";
    QTest::newRow("nan for temperature") << QVector<float>{1, 2, 3, 4, nan} << false
                                         << "读数 5 为 非数(NaN),不能用于水温公式";
    QTest::newRow("infinity for temperature") << QVector<float>{-inf} << false << "读数 1 为 负无穷大";
    // The temperature check refuses NaN and infinity but takes negative values and zeros, while
    // the sediment check needs a value above zero, however small.
    QTest::newRow("negative for temperature") << QVector<float>{-1.5f, 0, -0.0f} << false << "";
    QTest::newRow("tiny positive for sediment") << QVector<float>{1e-30f} << true << "";
}

void TestVoltageReader::checksVoltageForTheFormula() {
    QFETCH(QVector<float>, values);
    QFETCH(bool, sediment);
    QFETCH(QString, reason);

    TcpDevice device;
    QVERIFY(device.Listen());
    auto present = [&](int i) {
        // The list repeats until the ten readings are done: with three values, index 3 is the
        // first value again. After reading number done, index done is the next one to serve.
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(values[i % values.size()])}));
    };
    present(0);
    VoltageReader reader;
    RunSpies spies(reader);
    connect(&reader, &VoltageReader::Progress, this, [&](int done, int) { present(done); });
    reader.Start(SettingOf(device, "format=float32"), 10,
                 sediment ? VoltageCheck::Sediment() : VoltageCheck::WaterTemp());
    QVERIFY(spies.WaitForEnd());
    if (reason.isEmpty()) {
        QVERIFY2(spies.failed.isEmpty(), qPrintable(spies.Reason()));
        QCOMPARE(spies.finished.first().first().value<QVector<float>>().size(), 10);
    } else {
        QVERIFY(spies.finished.isEmpty());
        QVERIFY2(spies.Reason().contains(reason), qPrintable(spies.Reason()));
    }
}

void TestVoltageReader::testConnectionGivesRegisters() {
    TcpDevice device;
    QVERIFY(device.Listen());
    // A NaN is shown, not refused: the technician wants to see what comes.
    QVERIFY(device.server.setData({QModbusDataUnit::HoldingRegisters, 4, {0x7FC0, 0x0000}}));
    VoltageReader reader;
    RunSpies spies(reader);
    reader.StartTest(SettingOf(device, "function=3&register=4&format=float32"));
    QVERIFY(spies.WaitForEnd());
    QVERIFY2(spies.failed.isEmpty(), qPrintable(spies.Reason()));
    QCOMPARE(spies.tested.first().at(0).value<QVector<quint16>>(), (QVector<quint16>{0x7FC0, 0x0000}));
    QVERIFY(std::isnan(spies.tested.first().at(1).toDouble()));

    // The float format took registers 4 and 5; int16 takes register 4 alone. 0xFFFE is -2, and -2
    // * 0.25 + 1 = 0.5.
    QVERIFY(device.server.setData({QModbusDataUnit::HoldingRegisters, 4, QVector<quint16>{0xFFFE}}));
    reader.StartTest(SettingOf(device, "function=3&register=4&format=int16&scale=0.25&offset=1"));
    // WaitForEnd would not do here: it would find the first test's result and not wait, and two
    // outcomes would make it false.
    QVERIFY(QTest::qWaitFor([&] { return spies.tested.size() == 2 || !spies.failed.isEmpty(); }, kWaitMs));
    QVERIFY2(spies.failed.isEmpty(), qPrintable(spies.Reason()));
    QCOMPARE(spies.tested.last().at(0).value<QVector<quint16>>(), QVector<quint16>{0xFFFE});
    QCOMPARE(spies.tested.last().at(1).toDouble(), 0.5);
    QVERIFY(spies.progress.isEmpty() && spies.finished.isEmpty());
}

void TestVoltageReader::cancelEndsSilently() {
    TcpDevice device;
    QVERIFY(device.Listen());
    VoltageReader reader;
    RunSpies spies(reader);
    // The connection is kept so that it can be taken away later; left in place it would cancel the
    // second run at its second reading too.
    const auto cancelling = connect(&reader, &VoltageReader::Progress, this, [&](int done, int) {
        if (done == 2) {
            reader.Cancel();
        }
    });
    reader.Start(SettingOf(device, "interval=10"), 10, VoltageCheck::WaterTemp());
    QVERIFY(QTest::qWaitFor([&] { return spies.progress.size() >= 2; }, kWaitMs));
    // At an interval of 10 ms a run still going would deliver further readings in 300 ms, so a
    // count of 2 shows that it stopped.
    QTest::qWait(300);
    QCOMPARE(spies.progress.size(), 2);
    QVERIFY(spies.finished.isEmpty() && spies.failed.isEmpty());
    QVERIFY(!reader.IsRunning());

    // The same reader runs again afterwards.
    disconnect(cancelling);
    reader.Start(SettingOf(device, "interval=0"), 3, VoltageCheck::WaterTemp());
    QVERIFY(QTest::qWaitFor([&] { return !spies.finished.isEmpty() || !spies.failed.isEmpty(); }, kWaitMs));
    QVERIFY2(spies.failed.isEmpty(), qPrintable(spies.Reason()));
}

void TestVoltageReader::rtuOverPseudoTerminal_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");  // empty: ten readings
    QTest::newRow("clean line") << 0 << "";
    QTest::newRow("every answer's CRC damaged") << 1 << "校验错误";
    QTest::newRow("garbage before every answer") << 2 << "协议错误";
    // 200 ms and one repeat come from the URI in rtuOverPseudoTerminal; changing its keys changes
    // this text. The 2 in the next rows is one answer for each of the two tries.
    QTest::newRow("answers lost") << 3 << "设备在 200 毫秒内没有应答(已重试 1 次)";
    QTest::newRow("answers from another unit") << 4 << "其间收到 2 个与请求不符的应答";
    QTest::newRow("function 04 answering 03") << 5 << "其间收到 2 个与请求不符的应答";
}

void TestVoltageReader::rtuOverPseudoTerminal() {
    QFETCH(int, mode);
    QFETCH(QString, reason);

    PtyLine line;
    QVERIFY2(line.Open(), "no pseudo-terminal available");
    switch (mode) {
    case 1:
        line.alter = [](QByteArray bytes) {
            // The last byte of an RTU frame belongs to the CRC. XOR with a value that is not zero
            // changes it for certain, whatever it was.
            bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 0x5A);
            return bytes;
        };
        break;
    case 2:
        // The length 5 is needed because the first byte is zero: as a plain C string the garbage
        // would be empty.
        line.alter = [](QByteArray bytes) { return QByteArray("\x00\xFF\x13\x37\x42", 5) + bytes; };
        break;
    case 3:
        line.alter = [](QByteArray) { return QByteArray(); };
        break;
    case 4:
        // Byte 0 of an RTU frame is the unit and byte 1 the function. The expected reason is a
        // mismatch, not a checksum error, so the changed frame has to carry a CRC that fits.
        line.alter = [](QByteArray bytes) { return RtuFrameWith(bytes, 0, 8); };
        break;
    case 5:
        line.alter = [](QByteArray bytes) { return RtuFrameWith(bytes, 1, 4); };
        break;
    default:
        break;
    }

    RtuDevice device;
    QVERIFY2(device.Open(line.ServerName()),
             qPrintable("Qt's serial port refuses the pseudo-terminal: " + device.server.errorString()));
    int next = 0;
    auto present = [&] {
        // Register 5 is what 40006 in the URI means: 40006 - 40001 = 5. The readings are 2.5, 3.5
        // and so on up to 11.5.
        QVERIFY(device.server.setData(
            {QModbusDataUnit::HoldingRegisters, 5, FloatRegisters(2.5f + static_cast<float>(next))}));
        ++next;
    };
    present();

    VoltageReader reader;
    RunSpies spies(reader);
    connect(&reader, &VoltageReader::Progress, this, [&](int, int) { present(); });
    reader.Start(DeviceSetting::FromUri(
                     RtuDevice::Uri(line.ClientName(), "register=40006&format=float32&timeout=200&retries=1")),
                 10, VoltageCheck::Sediment());
    // The device has opened its end and the reader has been started before the two ends are
    // joined; serialLineFailsMidRun keeps the same order.
    line.Join();
    QVERIFY(spies.WaitForEnd());
    if (reason.isEmpty()) {
        QVERIFY2(spies.failed.isEmpty(), qPrintable(spies.Reason()));
        const auto voltages = spies.finished.first().first().value<QVector<float>>();
        QCOMPARE(voltages.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(voltages[i], 2.5f + static_cast<float>(i));
        }
    } else {
        QVERIFY(spies.finished.isEmpty());
        QVERIFY2(spies.Reason().contains(reason), qPrintable(spies.Reason()));
    }
}

void TestVoltageReader::rtuPortCannotBeOpened() {
    VoltageReader reader;
    RunSpies spies(reader);
    reader.Start(DeviceSetting::FromUri("modbus-rtu:///dev/veradun-no-such-port"), 10, VoltageCheck::Sediment());
    QVERIFY(spies.WaitForEnd());
    QVERIFY2(spies.Reason().startsWith("无法打开串口 /dev/veradun-no-such-port"), qPrintable(spies.Reason()));
}

// Answers that never end: Qt's own client stopped its timer once the
// header of a known transaction had arrived, and waited for the rest for
// ever. A cut answer is waited for a timeout each try, a length no answer
// has is refused at once.
void TestVoltageReader::unfinishedAnswerEndsTheRun_data() {
    // 8 bytes are the 7-byte header (transaction 2, protocol 2, length 2, unit 1) and the function
    // code; 7 bytes are the header alone.
    QTest::addColumn<int>("cut");     // bytes of the correct answer sent
    QTest::addColumn<int>("length");  // the header's length field, -1 as it is
    QTest::addColumn<QString>("reason");
    QTest::newRow("first 8 bytes of a correct answer")
        << 8 << -1 << QString("应答没有收全:%1 毫秒内只收到 8 个字节").arg(kTimeoutMs);
    QTest::newRow("length 0") << 7 << 0 << "应答头中的长度为 0,Modbus 的应答不会有这个长度";
    QTest::newRow("length 65535, nothing after") << 7 << 0xFFFF << "应答头中的长度为 65535";
}

void TestVoltageReader::unfinishedAnswerEndsTheRun() {
    QFETCH(int, cut);
    QFETCH(int, length);
    QFETCH(QString, reason);

    ScriptedDevice device;
    QVERIFY(device.Listen());
    device.answer = [&](const QByteArray& request) {
        QByteArray answer = ReadAnswer(request, FloatRegisters(1500));
        if (device.requests == 1) {
            return answer;  // the first reading is whole, so that the run is under way
        }
        if (length >= 0) {
            // The length field is bytes 4 and 5, high byte first: 65535 becomes 0xFF, 0xFF. With
            // -1 the true length stays and the cut alone makes the answer incomplete.
            answer[4] = static_cast<char>(length >> 8);
            answer[5] = static_cast<char>(length & 0xFF);
        }
        return answer.left(cut);
    };
    VoltageReader reader;
    RunSpies spies(reader);
    const auto keys = QStringLiteral("format=float32&timeout=%1&retries=%2").arg(kTimeoutMs).arg(kRetries);
    RunClock clock(reader);
    reader.Start(DeviceSetting::FromUri(device.Uri(keys)), 10, VoltageCheck::Sediment());
    QVERIFY(spies.WaitForEnd());
    QVERIFY(spies.finished.isEmpty());
    QVERIFY2(spies.Reason().contains(reason), qPrintable(spies.Reason()));
    QCOMPARE(spies.progress.size(), 1);
    // The clock started before the first, good reading, so its time is inside the 950 ms as well.
    QVERIFY2(clock.endedMs <= kLatestEndMs, qPrintable(QString::number(clock.endedMs)));
    QVERIFY(!reader.IsRunning());
}

// An answer to this request in every other part is still no answer to it:
// another transaction is skipped (and counted), another protocol, unit,
// function or byte count refused. Each row's answer is the correct one
// with bytes changed: (offset, value) pairs, -1 for the byte there plus one.
void TestVoltageReader::wrongAnswerIsRefused_data() {
    QTest::addColumn<QVector<int>>("changes");
    QTest::addColumn<QString>("reason");  // empty: the run finishes
    QTest::newRow("the correct answer") << QVector<int>{} << "";
    // Offsets in a TCP answer: 0 and 1 transaction, 2 and 3 protocol, 4 and 5 length, 6 unit, 7
    // function, 8 byte count, then the data.
    QTest::newRow("another unit") << QVector<int>{6, 2} << "应答来自站号 2,请求的是站号 1";
    QTest::newRow("unit 0 for 1") << QVector<int>{6, 0} << "应答来自站号 0,请求的是站号 1";
    QTest::newRow("function 03 answering 04") << QVector<int>{7, 3} << "应答的功能码为 03,请求的是 04";
    QTest::newRow("function 06 answering 04") << QVector<int>{7, 6} << "应答的功能码为 06,请求的是 04";
    QTest::newRow("another protocol") << QVector<int>{3, 1} << "应答的协议标识为 1,不是 Modbus 的 0";
    QTest::newRow("protocol 0x0100") << QVector<int>{2, 1} << "应答的协议标识为 256";
    // The length counts what follows it: unit, function, byte count and 4 data bytes make 7. With
    // one register it would be 1 + 1 + 1 + 2 = 5, as in the next row.
    QTest::newRow("byte count of one register")
        << QVector<int>{8, 2} << "应答的字节数为 2(长度 7),请求的 2 个寄存器应有 4 个字节";
    QTest::newRow("length of one register") << QVector<int>{5, 5} << "应答的字节数为 4(长度 5)";
    // The low byte of the transaction is raised by one. Such answers are skipped while the wait
    // goes on, so two tries end in a timeout that mentions 2 of them.
    QTest::newRow("another transaction")
        << QVector<int>{1, -1}
        << QString("设备在 %1 毫秒内没有应答(已重试 1 次),其间收到 2 个与请求不符的应答").arg(kTimeoutMs);
}

void TestVoltageReader::wrongAnswerIsRefused() {
    QFETCH(QVector<int>, changes);
    QFETCH(QString, reason);

    ScriptedDevice device;
    QVERIFY(device.Listen());
    device.answer = [&](const QByteArray& request) {
        QByteArray answer = ReadAnswer(request, FloatRegisters(1500));
        for (int i = 0; i + 1 < changes.size(); i += 2) {
            const int at = changes[i];
            answer[at] = static_cast<char>(changes[i + 1] < 0 ? answer[at] + 1 : changes[i + 1]);
        }
        // value(0) gives 0 for the empty list, where changes[0] would be out of range. The whole
        // answer is 13 bytes; 6 up to the end of the length field plus 5 makes 11, so two data
        // bytes go.
        if (changes.value(0) == 5) {
            answer.chop(2);  // the length says one register: so does the answer
        }
        return answer;
    };
    VoltageReader reader;
    RunSpies spies(reader);
    const auto keys = QStringLiteral("format=float32&timeout=%1&retries=%2").arg(kTimeoutMs).arg(kRetries);
    reader.Start(DeviceSetting::FromUri(device.Uri(keys)), 10, VoltageCheck::Sediment());
    QVERIFY(spies.WaitForEnd());
    if (reason.isEmpty()) {
        QVERIFY2(spies.failed.isEmpty(), qPrintable(spies.Reason()));
        QCOMPARE(spies.finished.first().first().value<QVector<float>>(), QVector<float>(10, 1500.0f));
    } else {
        QVERIFY(spies.finished.isEmpty());
        QVERIFY2(spies.Reason().contains(reason), qPrintable(spies.Reason()));
        QVERIFY(spies.progress.isEmpty());
    }
}

// A serial line that fails under a running client: the port gone (a USB
// adapter pulled out: the client's end of the line hung up) or a line that
// no longer takes the request (its output held).
void TestVoltageReader::serialLineFailsMidRun_data() {
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<QString>("reason");
    QTest::newRow("port gone") << true << "在读数过程中不能再用了(已读 2 个,共 10 个)";
    QTest::newRow("request never leaves") << false << "没有给出完整的应答";
}

void TestVoltageReader::serialLineFailsMidRun() {
    QFETCH(bool, hangUp);
    QFETCH(QString, reason);

    PtyLine line;
    QVERIFY2(line.Open(), "no pseudo-terminal available");
    RtuDevice device;
    QVERIFY2(device.Open(line.ServerName()), qPrintable(device.server.errorString()));
    QVERIFY(device.server.setData({QModbusDataUnit::HoldingRegisters, 5, FloatRegisters(2.5f)}));
    VoltageReader reader;
    RunSpies spies(reader);
    RunClock clock(reader);
    connect(&reader, &VoltageReader::Progress, this, [&](int done, int) {
        if (done == 2) {
            // The limit counts from the fault, not from the start, so the two good readings before
            // it do not use up the time.
            clock.clock.restart();
            // The fault is set inside the second Progress, with eight readings still to come, so
            // the run cannot finish before it meets a line that is gone or takes nothing.
            hangUp ? line.HangUp() : line.HoldClientOutput();
        }
    });
    const auto keys =
        QStringLiteral("register=40006&format=float32&interval=20&timeout=%1&retries=%2").arg(kTimeoutMs).arg(kRetries);
    reader.Start(DeviceSetting::FromUri(RtuDevice::Uri(line.ClientName(), keys)), 10, VoltageCheck::Sediment());
    line.Join();
    QVERIFY(spies.WaitForEnd());
    QVERIFY(spies.finished.isEmpty());
    QVERIFY2(spies.Reason().contains(line.ClientName()) && spies.Reason().contains(reason), qPrintable(spies.Reason()));
    QVERIFY2(clock.endedMs <= kLatestEndMs, qPrintable(QString::number(clock.endedMs)));
}

// Creates a QCoreApplication: sockets, serial ports, timers and qWaitFor need an event loop, but
// no window system is required.
QTEST_GUILESS_MAIN(TestVoltageReader)
#include "tst_voltagereader.moc"
