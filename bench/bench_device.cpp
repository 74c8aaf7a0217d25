// A run of ten readings from a Modbus TCP server on loopback at interval 0,
// through the device layer, against the tightest honest baseline: ten bare
// QModbusTcpClient read requests of the same registers sent back to back on
// a connection made the same way. Both sides connect, read ten times and
// disconnect; contender and baseline alternate, medians kept.
#include "bench/BenchSupport.h"
#include "devices/DeviceSetting.h"
#include "devices/VoltageReader.h"
#include "tests/support/ModbusLoopback.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QModbusTcpClient>
#include <QModbusTcpServer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Shared by both sides so that they make the same number of requests; the printed result says
// "ten" in fixed text, so the two must change together.
constexpr int kReadings = 10;
// Odd, so the median is a true middle sample: of 41 sorted times it is index 20, with 20 on either
// side.
constexpr int kRounds = 41;

// Blocks in a local event loop until the reader reports Finished or Failed. The server lives in
// this same thread, so that loop also lets it answer. A failure ends the process, which keeps a
// broken run out of the medians.
void readThroughTheDeviceLayer(const DeviceSetting& setting) {
    VoltageReader reader;
    QEventLoop loop;
    bool failed = false;
    QObject::connect(&reader, &VoltageReader::Finished, &loop, [&] { loop.quit(); });
    QObject::connect(&reader, &VoltageReader::Failed, &loop, [&](const QString& reason) {
        std::fprintf(stderr, "device layer failed: %s\n", qPrintable(reason));
        failed = true;
        loop.quit();
    });
    reader.Start(setting, kReadings, VoltageCheck::Sediment());
    loop.exec();
    if (failed)
        std::exit(1);
}

void readBare(quint16 port) {
    QModbusTcpClient client;
    client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    client.setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
    QEventLoop loop;
    int left = kReadings;
    // Calls itself from each reply's handler, so only one request is under way at a time. The
    // handlers hold it by reference, so it has to outlive loop.exec().
    std::function<void()> next = [&] {
        QModbusReply* reply = client.sendReadRequest(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 2), 1);
        QObject::connect(reply, &QModbusReply::finished, &loop, [&, reply] {
            // The reply is still emitting its signal here, so its deletion is left to the event
            // loop.
            reply->deleteLater();
            // The first request comes from the connected handler and nine more from here; the
            // tenth reply brings left to 0.
            if (reply->error() != QModbusDevice::NoError || --left == 0)
                loop.quit();
            else
                next();
        });
    };
    QObject::connect(&client, &QModbusDevice::stateChanged, &loop, [&](QModbusDevice::State state) {
        if (state == QModbusDevice::ConnectedState)
            next();
    });
    client.connectDevice();
    loop.exec();
    client.disconnectDevice();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const quint16 port = FreePort();
    QModbusTcpServer server;
    server.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    server.setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
    server.setServerAddress(1);
    QModbusDataUnitMap map;
    // Registers 0 and 1 together hold one 32-bit float; setData only succeeds for registers within
    // this map.
    map.insert(QModbusDataUnit::InputRegisters, {QModbusDataUnit::InputRegisters, 0, 2});
    server.setMap(map);
    if (port == 0 || !server.connectDevice() ||
        !server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(1800.25f)})) {
        std::fprintf(stderr, "could not start a Modbus server on loopback\n");
        return 1;
    }
    const DeviceSetting setting = DeviceSetting::FromUri(
        QStringLiteral("modbus-tcp://127.0.0.1:%1?unit=1&function=4&register=0&format=float32&order=ABCD&interval=0")
            .arg(port));
    // Nothing to prepare, since each side connects and disconnects inside its timed work.
    const Pair run = alternate(
        kRounds, [] {}, [&] { readThroughTheDeviceLayer(setting); }, [] {}, [&] { readBare(port); });
    out() << QString::asprintf(
        "ten readings at interval 0 over loopback TCP: device layer %.2f ms / ten bare QModbusTcpClient requests "
        "%.2f ms = %.2f   (goal <= 1.2)\n",
        run.contender, run.baseline, run.ratio());
    out().flush();
    return 0;
}
