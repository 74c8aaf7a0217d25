/*
 * Drives the calculation window through device measurements and checks what the user sees and what
 * is stored. A test typically starts a simulated device, writes its address to the settings file
 * of a temporary program folder, opens the window, chooses category, record and source, and
 * presses the run button. Device and window share one thread, so requests are answered while a
 * test waits in the event loop. Afterwards the report box, the scripted message boxes, the number
 * of requests and the log tables are compared. The address has to be stored before the source is
 * chosen, because choosing it already reads the setting.
 */
#include "base/settings/modIni.h"
#include "calc/MeasurementRun.h"
#include "calculation/frmDevice.h"
#include "devices/StoredDevice.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/Files.h"
#include "tests/support/ModbusLoopback.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/PtyLine.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestDatabase.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

// Lets the nested vector be used as a test data column. The macro has to stand at global scope,
// outside the unnamed namespace, and before the first use of the type.
Q_DECLARE_METATYPE(QVector<QVector<quint16>>)

namespace {

// Far longer than any run needs: a slow machine must not turn into a
// failure, only a fault may.
constexpr int kWaitMs = 20000;

// Expected reports are computed from these texts and not from the grid, so they must match the
// first records in the database of the program folder.
const QStringList kSedimentRow{"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"};
const QStringList kWaterTempRow{"1", "河道", "1号探头", "5", "100"};

// The controls of one half of the window, by the names the window gives them.
struct HalfNames {
    // The plain strings are object names by which the controls are looked up; key is the entry of
    // the half in the [MeasuringDevice] section of the settings file.
    const char* category;
    QString categoryName;
    const char* grid;
    const char* run;
    const char* source;
    const char* device;
    const char* cancel;
    const char* progress;
    QString key;
    MeasurementKind kind;
    QStringList row;  // the first record of the category, as the grid shows it
};

const HalfNames kSediment{"comSubject",        "黄河",
                          "DataGrid1",         "Command3",
                          "comSedimentSource", "cmdSedimentDevice",
                          "cmdSedimentCancel", "lblSedimentProgress",
                          "Sediment",          MeasurementKind::Sediment,
                          kSedimentRow};
const HalfNames kWaterTemp{"ComClass",           "河道",
                           "DataGrid2",          "Command4",
                           "comWaterTempSource", "cmdWaterTempDevice",
                           "cmdWaterTempCancel", "lblWaterTempProgress",
                           "WaterTemp",          MeasurementKind::WaterTemp,
                           kWaterTempRow};

// A data row must spell 泥沙 exactly to get the sediment half, since any other text selects water
// temperature.
const HalfNames& halfOf(const QString& table) {
    return table == "泥沙" ? kSediment : kWaterTemp;
}

QString failurePrefix() {
    // The prefix spans three lines, the second of them empty, and the cause continues the third.
    // The test of Qt's own words counts on this when it expects four lines.
    return QStringLiteral("设备测量没有完成,报告框保持原样。\n\n原因:");
}

}  // namespace

// The calculation window measuring from real Modbus devices: a TCP server on
// loopback and an RTU server on a pseudo-terminal line, both served by this
// test's event loop while the window waits for their answers.
class TestCalcDevice : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // Made anew for each test, so no settings, records or log rows carry over from one test to the
    // next.
    std::unique_ptr<ProgramFolder> program_;
    CalcWindow window_;

    QString settingsFile() const { return program_->FilePath("UserDefault.ini"); }
    void storeDevice(const QString& key, const QString& uri) {
        // An empty answer from WriteIniIn counts as success, so a write that fails shows its
        // answer in the test output.
        QCOMPARE(WriteIniIn("MeasuringDevice", key, uri, settingsFile()), QString());
    }
    // The text box hands its lines back separated by \n, while reports are built with \r\n;
    // comparisons therefore convert the expected report first. Before the first run the box holds
    // the text Text1.
    QString report() const { return window_.Control<QPlainTextEdit>("Text1")->toPlainText(); }
    bool idle() const {
        // A run disables both buttons, whichever half started it, so both must be enabled again
        // before the window counts as idle.
        return window_.Control<QPushButton>("Command3")->isEnabled() &&
               window_.Control<QPushButton>("Command4")->isEnabled();
    }
    // The half ready to run: its category chosen, the first record picked,
    // the source set to the device.
    void prepare(const HalfNames& half) {
        // The order matters: the category decides which records the grid shows, and the row is
        // picked from those. Choosing the source comes last and can open a message box or the
        // device dialog if the stored setting is unusable or absent.
        window_.Choose(half.category, half.categoryName);
        window_.PickRow(half.grid, 0);
        window_.Choose(half.source, "设备");
    }
    // Presses the run button and waits until the window is idle again.
    bool runAndWait(const HalfNames& half, const std::function<void()>& afterStart = {}) {
        // The click must disable the run buttons before it returns, or the wait below would end at
        // once. A run that is refused leaves them enabled, and then returning at once is right.
        // afterStart runs between the two, before the test waits for any answer.
        window_.Click(half.run);
        if (afterStart)
            afterStart();
        return QTest::qWaitFor([this] { return idle(); }, kWaitMs);
    }

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
    }
    void cleanup() {
        // The window goes first, while the program folder and the toolkit that answers its message
        // boxes still exist; the other two follow in the reverse order of their creation.
        window_.Close();
        program_.reset();
        toolkit_.reset();
    }

    // Ten readings, one register value per request, become the same
    // report the simulated run writes, with each measured voltage (a single,
    // not floored). While the window waits it shows which reading it waits
    // for and takes no second run.
    void aDeviceRunMakesTheReport_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QModbusDataUnit::RegisterType>("registerType");
        QTest::addColumn<int>("address");
        QTest::addColumn<QVector<QVector<quint16>>>("readings");
        QTest::addColumn<QVector<float>>("voltages");
        {
            QVector<QVector<quint16>> readings;
            QVector<float> voltages;
            for (int i = 0; i < 10; ++i) {
                // Steps of 0.25 are exact in a single, so the values survive the trip through the
                // registers unchanged, and flooring would be noticed.
                const float v = 1800.0f + 0.25f * static_cast<float>(i);
                const QVector<quint16> abcd = FloatRegisters(v);
                // CDAB sends the low word first. For 1800, which is 0x44E10000 as a float32, the
                // registers are 0x0000 and then 0x44E1.
                readings << QVector<quint16>{abcd[1], abcd[0]};
                voltages << v;
            }
            QTest::newRow("sediment, function 04, float32 CDAB")
                << "泥沙"
                << "function=4&register=2&format=float32&order=CDAB" << QModbusDataUnit::InputRegisters << 2 << readings
                << voltages;
        }
        {
            QVector<QVector<quint16>> readings;
            QVector<float> voltages;
            for (int i = 0; i < 10; ++i) {
                // With a scale of 0.1 the raw 24507 becomes 2450.7. The product is formed in
                // double and then rounded to a single, and the run must end at the same value.
                const int raw = 24500 + 7 * i;
                readings << QVector<quint16>{static_cast<quint16>(raw)};
                voltages << static_cast<float>(raw * 0.1);
            }
            // 40011 is the manual's notation for a holding register: it implies function 03, which
            // the keys leave out, and address 40011 - 40001 = 10.
            QTest::newRow("water temperature, function 03 via 40011, uint16 scaled")
                << "水温"
                << "register=40011&format=uint16&scale=0.1" << QModbusDataUnit::HoldingRegisters << 10 << readings
                << voltages;
        }
        {
            QVector<QVector<quint16>> readings;
            QVector<float> voltages;
            for (int i = 0; i < 10; ++i) {
                // The raw value is -83 at i = 7 and 48 at i = 8, so the sign has to survive the
                // decoding. Scale and offset then bring -1000 to 2000 mV and 48 to 2524 mV.
                const auto raw = static_cast<std::int32_t>(-1000 + 131 * i);  // crosses zero
                // Splitting needs the two's complement bits. For example, -1000 is 0xFFFFFC18,
                // with the words 0xFFFF and 0xFC18; after the byte swap the registers hold 0xFFFF
                // and 0x18FC. The casts back to 16 bits cut off what the shift to the left pushes
                // out.
                const auto bits = static_cast<std::uint32_t>(raw);
                const auto high = static_cast<quint16>(bits >> 16), low = static_cast<quint16>(bits & 0xFFFF);
                // BADC: high word first, each word byte-swapped
                readings << QVector<quint16>{static_cast<quint16>((high << 8) | (high >> 8)),
                                             static_cast<quint16>((low << 8) | (low >> 8))};
                voltages << static_cast<float>(raw * 0.5 + 2500);
            }
            QTest::newRow("water temperature, int32 BADC with offset")
                << "水温"
                << "function=4&register=0&format=int32&order=BADC&scale=0.5&offset=2500"
                << QModbusDataUnit::InputRegisters << 0 << readings << voltages;
        }
    }
    void aDeviceRunMakesTheReport() {
        QFETCH(QString, table);
        QFETCH(QString, keys);
        QFETCH(QModbusDataUnit::RegisterType, registerType);
        QFETCH(int, address);
        QFETCH(QVector<QVector<quint16>>, readings);
        QFETCH(QVector<float>, voltages);
        const HalfNames& half = halfOf(table);

        TcpDevice device;
        QVERIFY(device.Listen());
        storeDevice(half.key, device.Uri(keys));
        QStringList seen;  // what the window showed while each request was on its way
        // Called with the number of the request, counted from 1, before the server replies. That
        // makes it the place to load the value for this very reading and to look at the window
        // while it is waiting.
        device.server.beforeAnswer = [&](int request) {
            QVERIFY(device.server.setData({registerType, static_cast<quint16>(address), readings[request - 1]}));
            // If either run button is enabled, the note added to the text makes the later
            // comparison fail and shows at which reading it happened.
            const bool oneRunOnly = !window_.Control<QPushButton>("Command3")->isEnabled() &&
                                    !window_.Control<QPushButton>("Command4")->isEnabled();
            seen << window_.Control<QLabel>(half.progress)->text() + (oneRunOnly ? "" : " (run buttons enabled)");
        };
        QVERIFY(window_.Open());
        prepare(half);
        QVERIFY(runAndWait(half));

        QCOMPARE(toolkit_->messages(), QStringList());
        const std::vector<float> expected(voltages.begin(), voltages.end());
        // The expected text comes from the same report function, fed with the row and the true
        // voltages. This test thus covers the way from the registers to the report; the formulas
        // and the layout are checked in the tests of the run itself.
        QString wanted = MeasurementReport(
            half.kind, [&](int position) { return half.row.value(position); }, expected);
        // Compared as lists of lines, so that a failure points at the line that differs.
        QCOMPARE(report().split('\n'), wanted.replace("\r\n", "\n").split('\n'));
        QStringList progress;
        for (int k = 1; k <= 10; ++k)
            progress << QString("正在读取 %1/10…").arg(k);
        // Equal lists also prove that there were exactly ten requests: a repeated or surplus one
        // would add an entry.
        QCOMPARE(seen, progress);
        QVERIFY(window_.Control<QLabel>(half.progress)->isHidden());
        QVERIFY(window_.Control<QPushButton>(half.cancel)->isHidden());
        QCOMPARE(window_.Control<QComboBox>(half.source)->currentText(), QString("设备"));
        // Logged with the device it came from and the voltages as measured.
        QCOMPARE(program_->scalar("SELECT count(*) FROM 测量记录"), QString("1"));
        // The log holds the display form of the parsed setting, which is why the address goes
        // through DeviceSetting before the comparison.
        QCOMPARE(program_->scalar("SELECT 来源 FROM 测量记录"), DeviceSetting::FromUri(device.Uri(keys)).DisplayUri());
        QCOMPARE(program_->scalar("SELECT 报告 FROM 测量记录"), window_.Calc()->ReportText());
        SqliteDatabase db(program_->DbPath(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement logged(db, "SELECT 电压 FROM 测量读数 ORDER BY 序号");
        // The column must hold the single widened to double: for 2450.7 that is about 2450.69995,
        // which differs enough from the double 2450.7 to fail the comparison.
        for (const float v : voltages) {
            QVERIFY(logged.step());
            QCOMPARE(logged.value(0).toDouble(), static_cast<double>(v));
        }
        // No eleventh reading may follow.
        QVERIFY(!logged.step());
    }

    // A record whose calibration is overdue is asked of before the device
    // is read: No sends the device nothing, and the report and the log stay
    // as they were; Yes reads it and logs the run with its state.
    void anOverdueRecordIsAskedOfBeforeTheDeviceIsRead() {
        // The entry belongs to record 1, the one that prepare picks, and is dated two years back
        // in UTC so that the calibration counts as overdue.
        program_->exec("INSERT INTO 率定记录 (时间, 表, 记录ID, 类型) VALUES ('" +
                       QDateTime::currentDateTimeUtc().addYears(-2).toString(Qt::ISODate) + "', '泥沙', 1, '率定')");
        TcpDevice device;
        QVERIFY(device.Listen());
        // The address is stored without any keys, so this run also relies on the defaults:
        // function 4, register 0 and one unscaled value per reading.
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, QVector<quint16>(10, 1800)}));
        int requests = 0;
        bool stateShownWhileReading = false;  // where the progress stands meanwhile
        device.server.beforeAnswer = [&](int) {
            ++requests;
            // Collected with |= over all requests, so a label seen during a single reading is
            // enough to fail the check further down.
            stateShownWhileReading |= window_.Control<QLabel>("lblSedimentValidity")->isVisible();
        };
        storeDevice("Sediment", device.Uri());
        QVERIFY(window_.Open());
        prepare(kSediment);
        // Answers are queued before the click, because the question comes up while the run is
        // being started and takes its answer from the script.
        toolkit_->msgBoxAnswers << Toolkit::No;
        QVERIFY(runAndWait(kSediment));
        QCOMPARE(toolkit_->messages().size(), 1);
        QVERIFY2(toolkit_->messages().at(0).startsWith("该记录的率定已过期 "), qPrintable(toolkit_->messages().at(0)));
        QCOMPARE(requests, 0);
        QCOMPARE(report(), QString("Text1"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 测量记录"), QString("0"));

        toolkit_->msgBoxAnswers << Toolkit::Yes;
        // The second run must ask again, which the message count of 2 confirms: neither the
        // question nor the No is remembered.
        QVERIFY(runAndWait(kSediment));
        QCOMPARE(requests, 10);
        QVERIFY(!stateShownWhileReading);
        QVERIFY(window_.Control<QLabel>("lblSedimentValidity")->isVisible());
        QCOMPARE(toolkit_->messages().size(), 2);
        QVERIFY2(program_->scalar("SELECT 率定状态 FROM 测量记录").startsWith("已过期 "),
                 qPrintable(program_->scalar("SELECT 率定状态 FROM 测量记录")));
    }

    // The same over a serial line: Qt's RTU server on the far end of a
    // pseudo-terminal pair (which takes no parity bit, hence 8N1).
    void aDeviceRunOverASerialLine() {
        PtyLine line;
        QVERIFY2(line.Open(), "no pseudo-terminal available");
        RtuDevice device;
        // The server opens one end of the line and the window gets the name of the other as its
        // serial port.
        QVERIFY2(device.Open(line.ServerName()), qPrintable(device.server.errorString()));
        // Register 40006 in the address below means holding register 5. Without an order key the
        // high word comes first, as FloatRegisters delivers it.
        QVERIFY(device.server.setData({QModbusDataUnit::HoldingRegisters, 5, FloatRegisters(2495.5f)}));
        storeDevice("WaterTemp", RtuDevice::Uri(line.ClientName(), "register=40006&format=float32&timeout=500"));
        QVERIFY(window_.Open());
        prepare(kWaterTemp);
        // The two ends are joined after the click, when the run has started, and before the test
        // waits for answers.
        QVERIFY(runAndWait(kWaterTemp, [&] { line.Join(); }));
        QCOMPARE(toolkit_->messages(), QStringList());
        QString wanted = MeasurementReport(
            MeasurementKind::WaterTemp, [](int position) { return kWaterTempRow.value(position); },
            std::vector<float>(10, 2495.5f));
        QCOMPARE(report(), wanted.replace("\r\n", "\n"));
    }

    // A run that cannot finish says why, in Chinese, and the report of the
    // run before stays in the box as it was: no made-up or partial reading.
    void aRunThatCannotFinishLeavesTheReport_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<QString>("cause");
        // The device is there and answers, but with an exception, so the code and its meaning must
        // be named and not a connection fault.
        QTest::newRow("exception: illegal data address")
            << "tcp"
            << "register=30&format=float32" << 1800.0f << "异常码 02,非法数据地址";
        QTest::newRow("connection refused") << "nobody"
                                            << "timeout=300&retries=0" << 1800.0f << "无法连接设备 127.0.0.1:";
        // The message counts the retries and not the attempts: retries=1 means two requests of 200
        // ms each.
        QTest::newRow("no answer within the timeout, retried")
            << "silent"
            << "timeout=200&retries=1" << 1800.0f << "设备在 200 毫秒内没有应答(已重试 1 次)";
        QTest::newRow("the device goes away after four readings")
            << "vanishing"
            << "format=float32" << 1800.0f << "连接在读数过程中断开了(已读 4 个,共 10 个)";
        QTest::newRow("a NaN float") << "tcp"
                                     << "format=float32" << std::numeric_limits<float>::quiet_NaN()
                                     << "读数 1 为 非数(NaN),不能用于含沙量公式";
        QTest::newRow("a negative voltage for the sediment formula")
            << "tcp"
            << "format=float32" << -1.5f << "读数 1 为 -1.5 mV,不能用于含沙量公式";
        QTest::newRow("a serial port that cannot be opened")
            << "no port"
            << "timeout=300" << 1800.0f << "无法打开串口 /dev/veradun-no-such-port";
        QTest::newRow("garbage bytes on the serial line")
            << "garbled line"
            << "format=float32&timeout=200&retries=1" << 1800.0f << "协议错误";
    }
    void aRunThatCannotFinishLeavesTheReport() {
        QFETCH(QString, device);
        QFETCH(QString, keys);
        QFETCH(float, voltage);
        QFETCH(QString, cause);

        // All kinds of device are declared here, outside the branches, so that the one in use
        // keeps serving until the test ends.
        TcpDevice tcp;
        SilentDevice silent;
        PtyLine line;
        RtuDevice rtu;
        QString uri;
        if (device == "silent") {
            QVERIFY(silent.Listen());
            uri = silent.Uri(keys);
        } else if (device == "nobody") {
            // Nothing listens on a port that was just found free, so the connection is refused and
            // does not merely time out.
            uri = QString("modbus-tcp://127.0.0.1:%1?%2").arg(FreePort()).arg(keys);
        } else if (device == "no port") {
            uri = "modbus-rtu:///dev/veradun-no-such-port?" + keys;
        } else if (device == "garbled line") {
            QVERIFY2(line.Open(), "no pseudo-terminal available");
            // The length 5 has to be given because the first byte is zero; without it QByteArray
            // would take the literal for an empty string and the line would carry no garbage.
            line.alter = [](QByteArray bytes) { return QByteArray("\x00\xFF\x13\x37\x42", 5) + bytes; };
            QVERIFY2(rtu.Open(line.ServerName()), qPrintable(rtu.server.errorString()));
            // The registers hold a valid value, so the bytes added on the line are what makes this
            // run fail.
            QVERIFY(rtu.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(voltage)}));
            uri = RtuDevice::Uri(line.ClientName(), keys);
        } else {
            QVERIFY(tcp.Listen());
            QVERIFY(tcp.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(voltage)}));
            if (device == "vanishing")
                tcp.server.beforeAnswer = [&](int request) {
                    // This runs before the fourth answer is sent. The disconnect is therefore
                    // queued to the event loop, which lets that answer go out first; a direct call
                    // would cut the connection with three readings done, and the message expects
                    // four.
                    if (request == 4)
                        QMetaObject::invokeMethod(
                            &tcp.server, [&] { tcp.server.disconnectDevice(); }, Qt::QueuedConnection);
                };
            uri = tcp.Uri(keys);
        }
        storeDevice("Sediment", uri);

        QVERIFY(window_.Open());
        prepare(kSediment);
        // Set after prepare and different from the initial text, so that a box which was cleared,
        // reset or partly written can be told from one left alone.
        window_.Control<QPlainTextEdit>("Text1")->setPlainText("the report of the run before");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        QVERIFY(runAndWait(kSediment, [&] {
            if (device == "garbled line")
                line.Join();
        }));

        QCOMPARE(toolkit_->count("MsgBox"), 1);
        // Argument 0 is the text of the message box and argument 2 its title.
        const QStringList box = toolkit_->callsOf("MsgBox").first().args;
        QVERIFY2(box[0].startsWith(failurePrefix()) && box[0].contains(cause), qPrintable(box[0]));
        QCOMPARE(box[2], QString("Veradun"));
        QCOMPARE(report(), QString("the report of the run before"));
        QVERIFY(window_.Control<QPushButton>("cmdSedimentCancel")->isHidden());
        QCOMPARE(window_.Control<QComboBox>("comSedimentSource")->currentText(), QString("设备"));
        QTest::qWait(100);  // nothing arrives late
        QCOMPARE(report(), QString("the report of the run before"));
        QCOMPARE(toolkit_->count("MsgBox"), 1);
        // Both log tables are counted together: a run that breaks off after four readings may
        // leave neither a run nor single readings behind.
        QCOMPARE(program_->scalar("SELECT (SELECT count(*) FROM 测量记录) + (SELECT count(*) FROM 测量读数)"),
                 QString("0"));
    }

    // A device run reads with the record chosen as it was when the run
    // began: one deleted elsewhere before it is refused with the device left
    // alone; one changed while the device is read is measured and logged as
    // chosen, and the window says afterwards that it has changed.
    void aDeviceRunUsesTheRecordAsChosen_data() {
        QTest::addColumn<bool>("beforeTheRun");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("notice");
        QTest::newRow("deleted before the run")
            << true << "DELETE FROM 泥沙 WHERE ID = 1"
            << "所选的泥沙记录(ID 1,名称“1号传感器”)已在其他窗口或工作站被删除,或已不属于类别“黄河”。"
               "请重新选择一条记录后再计算。";
        QTest::newRow("changed while reading")
            << false << "UPDATE 泥沙 SET A = 2500 WHERE ID = 1"
            << "所选的泥沙记录(ID 1,名称“1号传感器”)已在其他窗口或工作站被修改:A 由 2400 改为 2500。"
               "请核对后重新选择这条记录再计算。";
    }
    void aDeviceRunUsesTheRecordAsChosen() {
        QFETCH(bool, beforeTheRun);
        QFETCH(QString, change);
        QFETCH(QString, notice);
        TcpDevice device;
        QVERIFY(device.Listen());
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(1800.0f)}));
        // The interval of 20 ms spreads the readings out, so a change made at the third request
        // falls well inside the run.
        storeDevice("Sediment", device.Uri("format=float32&interval=20"));
        QVERIFY(window_.Open());
        prepare(kSediment);
        auto* lblChoice = window_.Control<QLabel>("lblSedimentChoice");
        if (beforeTheRun) {
            program_->exec(change);
            // The change is made behind the window's back. Waiting for the label makes sure that
            // the window has noticed it by itself before the button is pressed.
            QTRY_VERIFY(lblChoice->isVisible());
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        } else {
            device.server.beforeAnswer = [&](int request) {
                // The change comes with the third reading still unanswered and seven more to
                // follow, so a run that looked the record up again would pick up A = 2500.
                if (request == 3)
                    program_->exec(change);
            };
        }
        QVERIFY(runAndWait(kSediment));
        QTRY_VERIFY(lblChoice->isVisible());
        QCOMPARE(lblChoice->text(), notice);
        if (beforeTheRun) {
            // The message box repeats the text of the label word for word, and the device has not
            // been asked once.
            QCOMPARE(toolkit_->messages(), QStringList{notice});
            QCOMPARE(device.server.Requests(), 0);
            QCOMPARE(report(), QString("Text1"));
            QCOMPARE(program_->scalar("SELECT count(*) FROM 测量记录"), QString("0"));
            return;
        }
        QCOMPARE(toolkit_->messages(), QStringList());
        // The expected report uses the row with A = 2400, the value from before the change.
        QString wanted = MeasurementReport(
            MeasurementKind::Sediment, [](int position) { return kSedimentRow.value(position); },
            std::vector<float>(10, 1800.0f));
        QCOMPARE(report(), wanted.replace("\r\n", "\n"));
        // SQLite writes a real number with its decimal part when joining it to text, hence 2400.0.
        QCOMPARE(program_->scalar("SELECT 记录ID || '|' || A FROM 测量记录"), QString("1|2400.0"));
    }

    // Qt's own words for a failure, in English, come after the Chinese cause
    // on a line of their own, never inside the Chinese sentence.
    void qtsOwnWordsComeSecond() {
        storeDevice("Sediment", "modbus-rtu:///dev/veradun-no-such-port?timeout=300");
        QVERIFY(window_.Open());
        prepare(kSediment);
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        QVERIFY(runAndWait(kSediment));
        // value(0) gives an empty string when no box was shown, so the line count fails with a
        // readable message instead of an invalid access.
        const QStringList lines = toolkit_->messages().value(0).split('\n');
        QVERIFY2(lines.size() == 4, qPrintable(lines.join("⏎")));
        QCOMPARE(lines.mid(0, 3).join('\n'),
                 failurePrefix() + "无法打开串口 /dev/veradun-no-such-port(串口不存在、被其他程序占用或没有权限)");
        const QString qtText = lines[3];
        QVERIFY(!qtText.isEmpty());
        // Qt's text is expected in plain ASCII, so a single Chinese character in the last line
        // would mean that the two texts were mixed.
        QVERIFY2(std::all_of(qtText.begin(), qtText.end(), [](QChar c) { return c.unicode() < 0x80; }),
                 qPrintable(qtText));
    }

    // 取消 ends the run at once: no message, no report, no further request.
    void cancelKeepsTheReport() {
        TcpDevice device;
        QVERIFY(device.Listen());
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, QVector<quint16>{18000}}));
        // 18000 scaled by 0.1 gives 1800 mV. The 150 ms between readings leave time to cancel
        // after the second request with most of the run still ahead.
        storeDevice("Sediment", device.Uri("scale=0.1&interval=150"));
        QVERIFY(window_.Open());
        prepare(kSediment);
        window_.Click("Command3");
        QVERIFY(QTest::qWaitFor([&] { return device.server.Requests() >= 2; }, kWaitMs));
        QVERIFY(window_.Control<QPushButton>("cmdSedimentCancel")->isVisible());
        window_.Click("cmdSedimentCancel");
        // Checked without waiting: the click itself has to bring the window back to idle.
        QVERIFY(idle());
        const int requests = device.server.Requests();
        // 500 ms cover three intervals of 150 ms, so a run that went on in secret would send
        // further requests in this time.
        QTest::qWait(500);
        QCOMPARE(device.server.Requests(), requests);
        QCOMPARE(report(), QString("Text1"));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QVERIFY(window_.Control<QLabel>("lblSedimentProgress")->isHidden());

        // And the next run goes through.
        QVERIFY(runAndWait(kSediment));
        // Record and source are still chosen after a cancel, so the run was started again without
        // another prepare.
        QVERIFY2(report().contains(" 平均值            1800"), qPrintable(report()));
    }

    // Closing the window, or the whole program, in the middle of a run
    // ends the run with it: nothing is asked of the device any more.
    void closingMidRun_data() {
        QTest::addColumn<bool>("wholeProgram");
        QTest::newRow("the calculation window") << false;
        QTest::newRow("the main window") << true;
    }
    void closingMidRun() {
        QFETCH(bool, wholeProgram);
        TcpDevice device;
        QVERIFY(device.Listen());
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, QVector<quint16>{18000}}));
        storeDevice("Sediment", device.Uri("scale=0.1&interval=100"));
        QVERIFY(window_.Open());
        prepare(kSediment);
        window_.Click("Command3");
        QVERIFY(QTest::qWaitFor([&] { return device.server.Requests() >= 2; }, kWaitMs));
        if (wholeProgram) {
            // cleanup calls Close again after the test, so closing twice has to be possible.
            window_.Close();
        } else {
            window_.Calc()->parentWidget()->close();
            // The calculation window need not be gone when close() returns, so the test gives the
            // event loop time until it has left the frame.
            QTRY_VERIFY(window_.Frame()->findChildren<frmCalc*>().isEmpty());
        }
        const int requests = device.server.Requests();
        // Four intervals of 100 ms, enough for a run that had outlived its window to be noticed.
        QTest::qWait(400);
        QCOMPARE(device.server.Requests(), requests);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // A stored setting that cannot be used is named by its key, and the
    // half falls back to the simulation, whether this shows when the
    // source is chosen or only when the run starts (the file edited meanwhile).
    void anUnusableSettingFallsBackToTheSimulation_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("brokenAfterChoosing");
        QTest::addColumn<QString>("why");
        QTest::newRow("unknown format, on choosing") << "modbus-tcp://127.0.0.1:1502?format=float64" << false
                                                     << "设备地址中 format 的值“float64”不是可用的数据格式";
        QTest::newRow("unknown protocol, on running") << "tcp://127.0.0.1:1502" << true << "协议“tcp”未知";
    }
    void anUnusableSettingFallsBackToTheSimulation() {
        QFETCH(QString, uri);
        QFETCH(bool, brokenAfterChoosing);
        QFETCH(QString, why);
        // For the second kind of case a usable address is stored first, so that choosing the
        // source succeeds and the bad one can replace it afterwards.
        storeDevice("Sediment", brokenAfterChoosing ? "modbus-tcp://127.0.0.1:1502" : uri);
        QVERIFY(window_.Open());
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        // This one answer serves both cases: it is used up either by the choice of the source
        // below or by the click on the run button.
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        window_.Choose("comSedimentSource", "设备");
        if (brokenAfterChoosing) {
            QCOMPARE(toolkit_->count("MsgBox"), 0);
            // The window already accepted the old address, so the error can appear only if the
            // setting is read again when the run starts.
            storeDevice("Sediment", uri);
            window_.Click("Command3");
        }
        const QStringList messages = toolkit_->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(
                     QString("设置文件 %1 中 [MeasuringDevice] 的 Sediment 不能使用").arg(settingsFile())) &&
                     messages[0].contains(why) && messages[0].endsWith("已改用模拟测量。"),
                 qPrintable(messages[0]));
        // Once the source is back at 模拟, the next click must run the simulation at once, without a
        // device and without a second message.
        QCOMPARE(window_.Control<QComboBox>("comSedimentSource")->currentText(), QString("模拟"));
        QCOMPARE(report(), QString("Text1"));                                     // nothing ran
        QCOMPARE(ReadIniIn("MeasuringDevice", "Sediment", settingsFile()), uri);  // the file is left to the user
        window_.Click("Command3");
        QVERIFY(report().contains(" 平均值            "));
    }

    // Choosing 设备 before the sensor has a device opens the dialog; closing
    // it without a setting goes back to 模拟, storing one keeps 设备.
    void choosingADeviceWithoutASetting() {
        QVERIFY(window_.Open());
        window_.Choose("ComClass", "河道");
        window_.Choose("comWaterTempSource", "设备");
        // The dialog can be found right after the choice, so it does not block: Choose returns
        // while the dialog is still open.
        auto* dialog = window_.Calc()->findChild<frmDevice*>("frmDevice");
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("测量设备 - 水温传感器"));
        dialog->reject();
        QCOMPARE(window_.Control<QComboBox>("comWaterTempSource")->currentText(), QString("模拟"));
        // Closing the dialog without a setting must not even create the settings file.
        QVERIFY(!QFile::exists(settingsFile()));

        TcpDevice device;
        QVERIFY(device.Listen());
        window_.Choose("comWaterTempSource", "设备");
        dialog = window_.Calc()->findChild<frmDevice*>("frmDevice");
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>("txtHost")->setText("127.0.0.1");
        dialog->findChild<QSpinBox*>("spnPort")->setValue(device.port);
        dialog->findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(window_.Control<QComboBox>("comWaterTempSource")->currentText(), QString("设备"));
        // Read back through the program's own function and not from the file, so the stored
        // address must also be one the program can use.
        const auto stored = ReadStoredDevice("WaterTemp");
        QVERIFY(stored);
        QCOMPARE(stored->Target(), QString("127.0.0.1:%1").arg(device.port));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // The dialog: the fields become the device address (shown for the
    // command line), 测试连接 shows what the device really sent, 确定 stores
    // only a setting that can be used.
    // A field at fault is named by the label the dialog shows it under, not
    // by the key of the address it makes; both in the address box and when
    // 测试连接 or 确定 refuses it. A refused test leaves no earlier result.
    void theDialogNamesItsFields_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("register") << "txtRegister"
                                  << "4000l"
                                  << "寄存器地址“4000l”不是有效的寄存器地址(0 到 65535,或手册写法 30001–39999、"
                                     "40001–49999)";
        // The function stays at its default of 4, which reads input registers, while 40001 denotes
        // a holding register. Each value is fine by itself, and the pair is what gets refused.
        QTest::newRow("register against the function")
            << "txtRegister"
            << "40001"
            << "寄存器地址“40001”是保持寄存器的写法,与功能码 4 矛盾(保持寄存器用功能码 3)";
        QTest::newRow("scale zero") << "txtScale"
                                    << "0"
                                    << "比例“0”为零,所有读数都会相同";
        QTest::newRow("offset") << "txtOffset"
                                << "1,5"
                                << "偏移 (mV)“1,5”不是有限的数";
        // The host is a single blank and must be treated like an empty field.
        QTest::newRow("host empty") << "txtHost"
                                    << " "
                                    << "请填写主机(设备的 IP 地址或主机名)。";
        QTest::newRow("serial port empty") << "comSerialPort"
                                           << ""
                                           << "请填写串口(例如 /dev/ttyUSB0)。";
    }
    void theDialogNamesItsFields() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TcpDevice device;
        QVERIFY(device.Listen());
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, QVector<quint16>{1800}}));
        storeDevice("Sediment", device.Uri());
        QVERIFY(window_.Open());
        window_.Click("cmdSedimentDevice");
        auto* dialog = window_.Calc()->findChild<frmDevice*>("frmDevice");
        QVERIFY(dialog);
        auto* result = dialog->findChild<QLabel*>("lblTestResult");
        // A successful test comes first, so that there is a result for the refused one to clear.
        // It is also the single request counted at the end.
        dialog->findChild<QPushButton*>("cmdTest")->click();
        QVERIFY(QTest::qWaitFor([&] { return result->text().contains("电压"); }, kWaitMs));

        if (field == "comSerialPort") {
            // The serial port belongs to the RTU protocol, so that has to be selected first. It is
            // an editable combo box, unlike the other fields, which are line edits.
            auto* protocol = dialog->findChild<QComboBox*>("comProtocol");
            protocol->setCurrentIndex(protocol->findData("rtu"));
            dialog->findChild<QComboBox*>("comSerialPort")->setEditText(text);
        } else {
            dialog->findChild<QLineEdit*>(field)->setText(text);
        }
        QCOMPARE(dialog->findChild<QPlainTextEdit*>("txtUri")->toPlainText(), "设置有误:" + message);
        // Two answers, one for the refusal by 测试连接 and one for the refusal by 确定; both must show
        // the same message.
        toolkit_->msgBoxAnswers << Toolkit::Ok << Toolkit::Ok;
        dialog->findChild<QPushButton*>("cmdTest")->click();
        QCOMPARE(result->text(), QString());
        dialog->findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(toolkit_->messages(), QStringList(2, message));
        QVERIFY(dialog->isVisible());
        QCOMPARE(device.server.Requests(), 1);
        dialog->reject();
    }

    void theDeviceDialog() {
        TcpDevice device;
        QVERIFY(device.Listen());
        // 1800.25 is 0x44E10800 as a float32. Sent low word first, it shows up in the result as
        // 0x0800 (2048) followed by 0x44E1 (17633).
        const QVector<quint16> abcd = FloatRegisters(1800.25f);
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 2, {abcd[1], abcd[0]}}));
        QVERIFY(window_.Open());
        window_.Click("cmdSedimentDevice");
        auto* dialog = window_.Calc()->findChild<frmDevice*>("frmDevice");
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("测量设备 - 泥沙传感器"));
        QVERIFY(dialog->findChild<QComboBox*>("comBaud")->isHidden());  // a network device has no serial line

        // The blanks around the host must be gone from the address below.
        dialog->findChild<QLineEdit*>("txtHost")->setText(" 127.0.0.1 ");
        dialog->findChild<QSpinBox*>("spnPort")->setValue(device.port);
        auto* format = dialog->findChild<QComboBox*>("comFormat");
        // Entries are selected by the key stored with them, which is also what appears in the
        // address, and not by the text shown.
        format->setCurrentIndex(format->findData("float32"));
        auto* order = dialog->findChild<QComboBox*>("comOrder");
        // A float32 takes two registers, so the word order counts and its box has to be usable.
        QVERIFY(order->isEnabled());
        order->setCurrentIndex(order->findData("CDAB"));
        dialog->findChild<QLineEdit*>("txtRegister")->setText("30003");  // the manual's notation
        // The address spells out every setting, including those left at their defaults, and turns
        // 30003 into function 4 with register 30003 - 30001 = 2.
        const QString uri = QString(
                                "modbus-tcp://127.0.0.1:%1?unit=1&function=4&register=2&format=float32&order=CDAB&"
                                "scale=1&offset=0&interval=0&timeout=1000&retries=1")
                                .arg(device.port);
        QCOMPARE(dialog->findChild<QPlainTextEdit*>("txtUri")->toPlainText(), uri);

        dialog->findChild<QPushButton*>("cmdTest")->click();
        auto* result = dialog->findChild<QLabel*>("lblTestResult");
        QVERIFY(QTest::qWaitFor([&] { return result->text().contains("电压"); }, kWaitMs));
        const auto hex = [](quint16 word) {
            return "0x" + QString::number(word, 16).toUpper().rightJustified(4, '0') + " (" + QString::number(word) +
                   ")";
        };
        QCOMPARE(result->text(), "寄存器:" + hex(abcd[1]) + "  " + hex(abcd[0]) + "\n电压:1800.25 mV");
        QVERIFY(device.server.Requests() == 1);
        QVERIFY(!QFile::exists(settingsFile()));  // testing stores nothing

        // A field at fault: shown at once by its label, and 确定 refuses it.
        dialog->findChild<QLineEdit*>("txtRegister")->setText("3x");
        QVERIFY(dialog->findChild<QPlainTextEdit*>("txtUri")->toPlainText().startsWith("设置有误:寄存器地址“3x”"));
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        dialog->findChild<QPushButton*>("cmdOK")->click();
        QVERIFY2(toolkit_->messages().value(0).startsWith("寄存器地址“3x”不是有效的寄存器地址"),
                 qPrintable(toolkit_->messages().value(0)));
        QVERIFY(dialog->isVisible());
        QVERIFY(!QFile::exists(settingsFile()));

        dialog->findChild<QLineEdit*>("txtRegister")->setText("30003");
        dialog->findChild<QPushButton*>("cmdOK")->click();
        // The first part must stay first: once no dialog is found the old pointer may be dangling,
        // and the short circuit keeps it from being used.
        QVERIFY(!window_.Calc()->findChild<frmDevice*>("frmDevice") || !dialog->isVisible());
        QCOMPARE(ReadIniIn("MeasuringDevice", "Sediment", settingsFile()), uri);

        // Opened again, it shows the stored setting; a serial device shows its line.
        window_.Click("cmdSedimentDevice");
        // The dialog closed before may still be among the children for a moment. Waiting until
        // there is just one makes sure that findChild returns the new one.
        QTRY_VERIFY(window_.Calc()->findChildren<frmDevice*>("frmDevice").size() == 1);
        dialog = window_.Calc()->findChild<frmDevice*>("frmDevice");
        QCOMPARE(dialog->findChild<QPlainTextEdit*>("txtUri")->toPlainText(), uri);
        // The field shows 2 and not the 30003 that was typed, because the stored address holds
        // just the resolved register.
        QCOMPARE(dialog->findChild<QLineEdit*>("txtRegister")->text(), QString("2"));
        auto* protocol = dialog->findChild<QComboBox*>("comProtocol");
        protocol->setCurrentIndex(1);
        // isVisibleTo asks whether the field would be shown inside the dialog, so the answer does
        // not depend on the dialog itself being visible at this moment.
        QVERIFY(dialog->findChild<QComboBox*>("comBaud")->isVisibleTo(dialog));
        QVERIFY(!dialog->findChild<QLineEdit*>("txtHost")->isVisibleTo(dialog));
        dialog->findChild<QComboBox*>("comSerialPort")->setEditText("/dev/ttyUSB3");
        auto* parity = dialog->findChild<QComboBox*>("comParity");
        parity->setCurrentIndex(parity->findData("E"));
        QVERIFY(dialog->findChild<QPlainTextEdit*>("txtUri")->toPlainText().startsWith(
            "modbus-rtu:///dev/ttyUSB3?baud=9600&parity=E&data=8&stop=1&unit=1&function=4"));
        dialog->reject();
        QCOMPARE(ReadIniIn("MeasuringDevice", "Sediment", settingsFile()), uri);  // 取消 stores nothing
    }
};

// Unlike the tests of the run itself, these need a full application object, as they show widgets
// and rely on the event loop for the devices, timers and delayed deletions.
QTEST_MAIN(TestCalcDevice)
#include "tst_calcdevice.moc"
