#include "calc/MeasurementRun.h"
#include "tests/support/ModbusLoopback.h"
#include "tests/support/ToolRun.h"
#include "tools/DbPreparation.h"

#include <QModbusTcpServer>
#include <QTemporaryDir>
#include <QTest>

// veradun-dbtool measure against a real Modbus server on loopback, served
// by this test's event loop while the tool runs.
namespace {

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

}  // namespace

class TestMeasureDevice : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QModbusTcpServer server_;
    quint16 port_ = 0;

    QString device(const QString& keys) const {
        return QString("modbus-tcp://127.0.0.1:%1?unit=1&function=4&format=float32&order=ABCD&%2").arg(port_).arg(keys);
    }

private slots:
    void initTestCase() {
        port_ = FreePort();
        server_.setConnectionParameter(QModbusDevice::NetworkAddressParameter, "127.0.0.1");
        server_.setConnectionParameter(QModbusDevice::NetworkPortParameter, port_);
        server_.setServerAddress(1);
        QModbusDataUnitMap map;
        map.insert(QModbusDataUnit::InputRegisters, {QModbusDataUnit::InputRegisters, 0, 4});
        server_.setMap(map);
        QVERIFY(port_ != 0 && server_.connectDevice());
        DbPreparation::Init(dir_.filePath("Data.mdb"), true);
    }

    // The device's reading, held as a single and not floored, goes through
    // the formulas and number texts of the simulated run.
    void aDeviceReadingMakesTheReport_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("sediment") << "泥沙" << 1800.25f
                                  << QStringList({"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"});
        QTest::newRow("water temperature") << "水温" << 2495.5f << QStringList({"1", "河道", "1号探头", "5", "100"});
    }
    void aDeviceReadingMakesTheReport() {
        QFETCH(QString, table);
        QFETCH(float, voltage);
        QFETCH(QStringList, row);
        QVERIFY(server_.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(voltage)}));
        const ToolRun run =
            runTool({"measure", dir_.filePath("Data.mdb"), table, "1", "--device", device("register=0")});
        QCOMPARE(run.exitCode, 0);
        const MeasurementKind kind = table == "泥沙" ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
        QCOMPARE(run.out,
                 MeasurementReport(
                     kind, [&](int position) { return row.value(position); }, std::vector<float>(10, voltage)));
        QVERIFY2(run.err.contains("正在读取 10/10"), qPrintable(run.err));
    }

    // A run that cannot finish names its cause and prints no report.
    void aRunThatCannotFinishPrintsNoReport_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<float>("voltage");
        QTest::newRow("register beyond the device's map") << device("register=10") << 1800.0f;
        QTest::newRow("negative voltage for the sediment formula") << device("register=0") << -1.5f;
        QTest::newRow("nobody listening")
            << QString("modbus-tcp://127.0.0.1:%1?timeout=300&retries=0").arg(FreePort()) << 1800.0f;
        QTest::newRow("a key that is wrong") << device("baud=abc&register=0") << 1800.0f;
    }
    void aRunThatCannotFinishPrintsNoReport() {
        QFETCH(QString, uri);
        QFETCH(float, voltage);
        QVERIFY(server_.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(voltage)}));
        const ToolRun run = runTool({"measure", dir_.filePath("Data.mdb"), "泥沙", "1", "--device", uri});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.trimmed().split('\n').last().startsWith("错误: "), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestMeasureDevice)
#include "tst_measuredevice.moc"
