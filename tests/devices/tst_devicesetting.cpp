/*
 * Checks the text form of a device setting and the decoding of its registers. The address tables
 * pair a URI with the setting it must give or with part of the message it must be refused with;
 * the round-trip table goes the other way, from a setting to its URI and back. The register table
 * feeds raw 16-bit words to RawValue in the four word orders and compares the result bit by bit.
 * Qt Test runs a slot once per row of the slot named like it with _data, so a row's columns and
 * the QFETCH names and types must agree.
 */
#include "devices/DeviceSetting.h"
#include "devices/RegisterFormat.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <cstdint>

// Lets a DeviceSetting travel through QVariant, which is how Qt Test stores a table column and how
// QFETCH reads it back. It has to stand at global scope and before the first
// addColumn<DeviceSetting>.
Q_DECLARE_METATYPE(DeviceSetting)

namespace {

// Sets just the protocol, host and port. The other fields keep the defaults of DeviceSetting, so a
// row that expects a bare Tcp() also pins those defaults: changing one breaks the row.
DeviceSetting Tcp(const QString& host, int port) {
    DeviceSetting s;
    s.protocol = DeviceProtocol::ModbusTcp;
    s.host = host;
    s.port = port;
    return s;
}

DeviceSetting Rtu(const QString& port) {
    DeviceSetting s;
    s.protocol = DeviceProtocol::ModbusRtu;
    s.serialPort = port;
    return s;
}

}  // namespace

class TestDeviceSetting : public QObject {
    Q_OBJECT

private slots:
    void parsesGoodAddresses_data();
    void parsesGoodAddresses();
    void refusesBadAddresses_data();
    void refusesBadAddresses();
    void roundTrips_data();
    void roundTrips();

    void decodesRegisters_data();
    void decodesRegisters();
    void decodesNanAndNegativeZero();
    void refusesWrongRegisterCount();
};

void TestDeviceSetting::parsesGoodAddresses_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<DeviceSetting>("expected");

    {
        // The three rows share one expected value because port 502 and format uint16 are the
        // defaults: leaving the port out or naming the format in capitals must give the same
        // setting.
        DeviceSetting s = Tcp("192.168.1.20", 502);
        QTest::newRow("tcp defaults") << "modbus-tcp://192.168.1.20:502" << s;
        QTest::newRow("tcp without port") << "modbus-tcp://192.168.1.20" << s;
        QTest::newRow("scheme and keys in capitals") << "MODBUS-TCP://192.168.1.20?FORMAT=UINT16" << s;
    }
    {
        DeviceSetting s = Tcp("::1", 1502);
        QTest::newRow("ipv6 host") << "modbus-tcp://[::1]:1502" << s;
    }
    {
        DeviceSetting s = Tcp("probe.lab", 5020);
        s.unit = 17;
        s.function = 4;
        s.address = 0;
        s.format = RegisterFormat::Float32;
        s.order = WordOrder::CDAB;
        s.scale = 1000;
        s.offset = -2.5;
        s.intervalMs = 250;
        s.timeoutMs = 300;
        s.retries = 3;
        QTest::newRow("tcp all keys") << "modbus-tcp://probe.lab:5020?unit=17&function=4&register=0&format=float32&"
                                         "order=CDAB&scale=1000&offset=-2.5&interval=250&timeout=300&retries=3"
                                      << s;
    }
    {
        // Baud 9600, parity N, 8 data bits, 1 stop bit, offset 0, timeout 1000 and 1 retry are
        // spelled out in the URI but not set here, so this row also states that they are the
        // defaults.
        DeviceSetting s = Rtu("/dev/ttyUSB0");
        s.function = 3;
        s.format = RegisterFormat::UInt16;
        s.scale = 0.001;
        s.intervalMs = 500;
        QTest::newRow("rtu example")
            << "modbus-rtu:///dev/ttyUSB0?baud=9600&parity=N&data=8&stop=1&unit=1&function=3&register=0&"
               "format=uint16&scale=0.001&offset=0&interval=500&timeout=1000&retries=1"
            << s;
    }
    {
        DeviceSetting s = Rtu("COM3");
        s.baud = 19200;
        s.parity = 'E';
        s.dataBits = 7;
        s.stopBits = 2;
        QTest::newRow("rtu windows port, lower-case parity")
            << "modbus-rtu://COM3?baud=19200&parity=e&data=7&stop=2" << s;
        QTest::newRow("rtu defaults kept") << "modbus-rtu://COM3?baud=19200&parity=E&data=7&stop=2&unit=1" << s;
    }
    // The manual's 1-based numbering turns into the address on the wire
    // and the function it implies.
    {
        // A row takes a copy of s when it is streamed in, so s can be changed for the next row
        // without touching the earlier ones. 30001 - 30001 = 0 and 39999 - 30001 = 9998, both with
        // function 4.
        DeviceSetting s = Tcp("h", 502);
        s.function = 4;
        s.address = 0;
        QTest::newRow("30001 is input 0") << "modbus-tcp://h?register=30001" << s;
        s.address = 9998;
        QTest::newRow("39999 is input 9998") << "modbus-tcp://h?register=39999&function=4" << s;
        // For the holding numbers 40001 is subtracted and function 3 is implied: 40001 gives 0 and
        // 40123 gives 122.
        s.function = 3;
        s.address = 0;
        QTest::newRow("40001 is holding 0, even after function=4 is the default")
            << "modbus-tcp://h?register=40001" << s;
        s.address = 122;
        QTest::newRow("40123 with matching function") << "modbus-tcp://h?function=3&register=40123" << s;
        // 0x7531 is 30001 in decimal. Written in decimal it would mean input register 0 and clash
        // with function=3; written in hex it is taken as it stands.
        s.address = 30001;
        QTest::newRow("hex is always the 0-based address") << "modbus-tcp://h?function=3&register=0x7531" << s;
        s.address = 65535;
        QTest::newRow("highest address") << "modbus-tcp://h?function=03&register=65535" << s;
        s.address = 29999;
        QTest::newRow("just below the notation") << "modbus-tcp://h?function=3&register=29999" << s;
    }
}

void TestDeviceSetting::parsesGoodAddresses() {
    QFETCH(QString, uri);
    QFETCH(DeviceSetting, expected);
    const DeviceSetting parsed = DeviceSetting::FromUri(uri);
    // Comparing the texts first makes a failure print both addresses. The == below then covers a
    // field that ToUri would not show.
    QCOMPARE(parsed.ToUri(), expected.ToUri());
    QVERIFY(parsed == expected);
}

void TestDeviceSetting::refusesBadAddresses_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("message");  // a part the technician must see

    // The part before the question mark is a good address on both lines, so what is refused is the
    // key a row appends.
    const QString tcp = "modbus-tcp://10.0.0.5:502?";
    const QString rtu = "modbus-rtu:///dev/ttyUSB0?";
    QTest::newRow("no scheme") << "10.0.0.5:502"
                               << "缺少协议";
    QTest::newRow("unknown scheme") << "modbus-udp://10.0.0.5"
                                    << "协议“modbus-udp”未知";
    QTest::newRow("no host") << "modbus-tcp://:502"
                             << "没有主机名";
    QTest::newRow("port not a number") << "modbus-tcp://h:abc"
                                       << "端口 的值“abc”不是有效的端口号";
    QTest::newRow("port zero") << "modbus-tcp://h:0"
                               << "“0”不是有效的端口号";
    QTest::newRow("port too big") << "modbus-tcp://h:65536"
                                  << "“65536”不是有效的端口号";
    QTest::newRow("ipv6 unclosed") << "modbus-tcp://[::1:502"
                                   << "缺少右方括号";
    QTest::newRow("no serial port") << "modbus-rtu://?baud=9600"
                                    << "没有串口名";
    QTest::newRow("unknown key") << tcp + "unti=1"
                                 << "参数“unti”未知";
    QTest::newRow("key twice") << tcp + "unit=1&unit=2"
                               << "unit 出现了不止一次";
    QTest::newRow("serial key on tcp") << tcp + "baud=9600"
                                       << "baud 只用于串口设备";
    QTest::newRow("baud text") << rtu + "baud=abc"
                               << "设备地址中 baud 的值“abc”不是有效的波特率";
    QTest::newRow("baud nonstandard") << rtu + "baud=96000"
                                      << "“96000”不是有效的波特率";
    QTest::newRow("baud too low") << rtu + "baud=300"
                                  << "“300”不是有效的波特率";
    QTest::newRow("parity") << rtu + "parity=X"
                            << "parity 的值“X”不是有效的校验方式";
    QTest::newRow("data bits") << rtu + "data=9"
                               << "data 的值“9”不是有效的数据位数";
    QTest::newRow("stop bits") << rtu + "stop=1.5"
                               << "stop 的值“1.5”不是有效的停止位数";
    QTest::newRow("unit zero") << tcp + "unit=0"
                               << "unit 的值“0”不是有效的设备站号(1 到 247)";
    QTest::newRow("unit broadcast range") << tcp + "unit=248"
                                          << "unit 的值“248”";
    QTest::newRow("function 6") << tcp + "function=6"
                                << "function 的值“6”不是可用的功能码";
    QTest::newRow("function empty") << tcp + "function="
                                    << "function 的值“”";
    QTest::newRow("register negative") << tcp + "register=-1"
                                       << "register 的值“-1”不是有效的寄存器地址";
    QTest::newRow("register too big") << tcp + "register=65536"
                                      << "register 的值“65536”";
    QTest::newRow("register hex too big") << tcp + "register=0x10000"
                                          << "register 的值“0x10000”";
    QTest::newRow("register text") << tcp + "register=4000l"
                                   << "register 的值“4000l”";
    // 30001 implies function 4 and 40010 implies function 3. The second row puts the function
    // after the register, so the clash has to be found whichever key comes first.
    QTest::newRow("input notation against function 3") << tcp + "function=3&register=30001"
                                                       << "是输入寄存器的写法,与 function=3 矛盾";
    QTest::newRow("holding notation against function 4") << tcp + "register=40010&function=4"
                                                         << "是保持寄存器的写法,与 function=4 矛盾";
    QTest::newRow("format") << tcp + "format=float64"
                            << "format 的值“float64”不是可用的数据格式";
    QTest::newRow("order") << tcp + "order=ACBD"
                           << "order 的值“ACBD”不是可用的字节顺序";
    QTest::newRow("scale text") << tcp + "scale=1,5"
                                << "scale 的值“1,5”不是有限的数";
    QTest::newRow("scale nan") << tcp + "scale=nan"
                               << "scale 的值“nan”不是有限的数";
    QTest::newRow("scale zero") << tcp + "scale=0"
                                << "scale 的值“0”为零";
    QTest::newRow("offset inf") << tcp + "offset=inf"
                                << "offset 的值“inf”不是有限的数";
    QTest::newRow("interval negative") << tcp + "interval=-5"
                                       << "interval 的值“-5”不是有效的间隔毫秒数";
    QTest::newRow("timeout zero") << tcp + "timeout=0"
                                  << "timeout 的值“0”不是有效的超时毫秒数";
    QTest::newRow("retries too many") << tcp + "retries=11"
                                      << "retries 的值“11”不是有效的重试次数";
}

void TestDeviceSetting::refusesBadAddresses() {
    QFETCH(QString, uri);
    QFETCH(QString, message);
    try {
        const DeviceSetting parsed = DeviceSetting::FromUri(uri);
        // QFAIL leaves the function, so an address accepted by mistake is reported with what it
        // was read as. A refusal needs to contain just the row's piece of the message.
        QFAIL(qPrintable("accepted as " + parsed.ToUri()));
    } catch (const DeviceError& error) {
        QVERIFY2(error.Description().contains(message), qPrintable(error.Description()));
    }
}

void TestDeviceSetting::roundTrips_data() {
    QTest::addColumn<DeviceSetting>("setting");

    QTest::newRow("tcp defaults") << Tcp("10.1.2.3", 502);
    QTest::newRow("ipv6") << Tcp("fe80::1", 1502);
    DeviceSetting odd = Tcp("h", 65535);
    odd.function = 3;
    odd.address = 35000;  // inside the manual notation's numbers: must stay 0-based
    odd.format = RegisterFormat::Int32;
    odd.order = WordOrder::DCBA;
    odd.scale = 0.1;  // not exact in binary: written shortest, read back to the bit
    // -1/3 has no finite binary or decimal form, so too few digits in the URI would give back a
    // neighbouring double and the == would fail.
    odd.offset = -1.0 / 3.0;
    odd.intervalMs = 600000;
    odd.timeoutMs = 10;
    odd.retries = 0;
    QTest::newRow("unusual values") << odd;
    DeviceSetting rtu = Rtu("/dev/serial/by-id/usb-FTDI_RS485-if00-port0");
    rtu.baud = 115200;
    rtu.parity = 'O';
    rtu.dataBits = 7;
    rtu.stopBits = 2;
    rtu.unit = 247;
    rtu.address = 40000;
    rtu.scale = 1e-7;
    QTest::newRow("rtu") << rtu;
    QTest::newRow("rtu windows") << Rtu("COM12");
}

void TestDeviceSetting::roundTrips() {
    QFETCH(DeviceSetting, setting);
    // Three steps: the setting survives being written and read, the setting read back gives the
    // same text again, and DisplayUri shows these settings exactly as ToUri does.
    const QString uri = setting.ToUri();
    const DeviceSetting back = DeviceSetting::FromUri(uri);
    QVERIFY2(back == setting, qPrintable(uri + " -> " + back.ToUri()));
    QCOMPARE(back.ToUri(), uri);
    QCOMPARE(setting.DisplayUri(), uri);
}

void TestDeviceSetting::decodesRegisters_data() {
    QTest::addColumn<QVector<quint16>>("registers");
    QTest::addColumn<RegisterFormat>("format");
    QTest::addColumn<WordOrder>("order");
    QTest::addColumn<double>("expected");

    using F = RegisterFormat;
    using O = WordOrder;
    // 16-bit values: the order does not apply.
    QTest::newRow("uint16 max") << QVector<quint16>{0xFFFF} << F::UInt16 << O::DCBA << 65535.0;
    QTest::newRow("uint16 1234") << QVector<quint16>{0x04D2} << F::UInt16 << O::ABCD << 1234.0;
    QTest::newRow("int16 -1") << QVector<quint16>{0xFFFF} << F::Int16 << O::ABCD << -1.0;
    QTest::newRow("int16 min") << QVector<quint16>{0x8000} << F::Int16 << O::ABCD << -32768.0;
    // Swapping the bytes as BADC asks would give 0xFF7F, which is -129; 32767 shows that a single
    // register is taken as it stands.
    QTest::newRow("int16 max") << QVector<quint16>{0x7FFF} << F::Int16 << O::BADC << 32767.0;

    // 0x12345678 = 305419896 in each of the four layouts.
    struct Layout {
        const char* name;
        O order;
        quint16 first, second;
    };
    // BADC swaps the bytes inside each register: 0x3412, 0x7856 become 0x1234, 0x5678. DCBA swaps
    // the registers as well: 0x7856, 0x3412 become the same pair.
    const Layout layouts[] = {{"ABCD", O::ABCD, 0x1234, 0x5678},
                              {"CDAB", O::CDAB, 0x5678, 0x1234},
                              {"BADC", O::BADC, 0x3412, 0x7856},
                              {"DCBA", O::DCBA, 0x7856, 0x3412}};
    for (const Layout& l : layouts) {
        QTest::newRow(qPrintable(QString("uint32 %1").arg(l.name)))
            << QVector<quint16>{l.first, l.second} << F::UInt32 << l.order << 305419896.0;
        QTest::newRow(qPrintable(QString("int32 positive %1").arg(l.name)))
            << QVector<quint16>{l.first, l.second} << F::Int32 << l.order << 305419896.0;
    }
    // 0xFFFFFFFE = -2 / 4294967294; 0x80000001 = -2147483647.
    const Layout negatives[] = {{"ABCD", O::ABCD, 0x8000, 0x0001},
                                {"CDAB", O::CDAB, 0x0001, 0x8000},
                                {"BADC", O::BADC, 0x0080, 0x0100},
                                {"DCBA", O::DCBA, 0x0100, 0x0080}};
    for (const Layout& l : negatives) {
        QTest::newRow(qPrintable(QString("int32 negative %1").arg(l.name)))
            << QVector<quint16>{l.first, l.second} << F::Int32 << l.order << -2147483647.0;
        QTest::newRow(qPrintable(QString("uint32 high bit %1").arg(l.name)))
            << QVector<quint16>{l.first, l.second} << F::UInt32 << l.order << 2147483649.0;
    }
    QTest::newRow("int32 -2") << QVector<quint16>{0xFFFF, 0xFFFE} << F::Int32 << O::ABCD << -2.0;
    QTest::newRow("uint32 max") << QVector<quint16>{0xFFFF, 0xFFFF} << F::UInt32 << O::BADC << 4294967295.0;

    // 1234.5678f is 0x449A522B; -1.5f is 0xBFC00000; the smallest
    // subnormal 0x00000001 must not be flushed.
    const Layout floats[] = {{"ABCD", O::ABCD, 0x449A, 0x522B},
                             {"CDAB", O::CDAB, 0x522B, 0x449A},
                             {"BADC", O::BADC, 0x9A44, 0x2B52},
                             {"DCBA", O::DCBA, 0x2B52, 0x9A44}};
    for (const Layout& l : floats) {
        // Expected is the float widened to double, which is exact, and not the decimal 1234.5678,
        // which the float only approximates.
        QTest::newRow(qPrintable(QString("float32 %1").arg(l.name)))
            << QVector<quint16>{l.first, l.second} << F::Float32 << l.order << double(1234.5678f);
    }
    QTest::newRow("float32 -1.5 CDAB") << QVector<quint16>{0x0000, 0xBFC0} << F::Float32 << O::CDAB << -1.5;
    QTest::newRow("float32 subnormal") << QVector<quint16>{0x0000, 0x0001} << F::Float32 << O::ABCD
                                       << double(std::bit_cast<float>(std::uint32_t{1}));
    // Swapping registers and bytes turns 0x0000, 0x807F into 0x7F80, 0x0000, the bits of plus
    // infinity.
    QTest::newRow("float32 inf DCBA") << QVector<quint16>{0x0000, 0x807F} << F::Float32 << O::DCBA << double(INFINITY);
}

void TestDeviceSetting::decodesRegisters() {
    QFETCH(QVector<quint16>, registers);
    QFETCH(RegisterFormat, format);
    QFETCH(WordOrder, order);
    QFETCH(double, expected);
    QCOMPARE(RegisterCount(format), registers.size());
    const double value = RawValue(registers, format, order);
    // QCOMPARE on two doubles allows a small relative difference. Comparing the bit patterns
    // demands the exact value and tells 0 from -0.
    QCOMPARE(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected));
}

// These cases stand apart from the table because a NaN has many bit patterns and the two zeros
// compare equal, so isnan and signbit are asked instead.
void TestDeviceSetting::decodesNanAndNegativeZero() {
    // A quiet NaN stays NaN whatever the order, and -0 keeps its sign: the
    // formula check, not the decoding, decides what is usable.
    QVERIFY(std::isnan(RawValue({0x7FC0, 0x0000}, RegisterFormat::Float32, WordOrder::ABCD)));
    QVERIFY(std::isnan(RawValue({0xC07F, 0x0000}, RegisterFormat::Float32, WordOrder::BADC)));
    // Swapping the registers gives 0x7F800001: the exponent bits are set and the fraction is not
    // zero, which makes it a NaN and not infinity.
    QVERIFY(std::isnan(RawValue({0x0001, 0x7F80}, RegisterFormat::Float32, WordOrder::CDAB)));  // signalling
    const double negativeZero = RawValue({0x0000, 0x0080}, RegisterFormat::Float32, WordOrder::DCBA);
    // This holds for both zeros, so it checks the size alone; signbit below checks the sign. The
    // last line makes sure that plain zero does not come out negative.
    QCOMPARE(negativeZero, 0.0);
    QVERIFY(std::signbit(negativeZero));
    QVERIFY(std::signbit(RawValue({0x8000, 0x0000}, RegisterFormat::Float32, WordOrder::ABCD)));
    QVERIFY(!std::signbit(RawValue({0x0000, 0x0000}, RegisterFormat::Float32, WordOrder::DCBA)));
}

void TestDeviceSetting::refusesWrongRegisterCount() {
    try {
        // A float takes two registers. One too few and, further down, one too many are both
        // refused, so a wrong count is not padded or cut to fit.
        RawValue({0x1234}, RegisterFormat::Float32, WordOrder::ABCD);
        QFAIL("one register taken for a float");
    } catch (const DeviceError& error) {
        QVERIFY2(error.Description().contains("需要 2 个"), qPrintable(error.Description()));
    }
    QVERIFY_THROWS_EXCEPTION(DeviceError, RawValue({1, 2}, RegisterFormat::UInt16, WordOrder::ABCD));
}

// No application object is created, because nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestDeviceSetting)
#include "tst_devicesetting.moc"
