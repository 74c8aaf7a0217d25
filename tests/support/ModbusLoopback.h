#pragma once

#include <QHostAddress>
#include <QModbusDataUnit>
#include <QModbusPdu>
#include <QModbusRtuSerialServer>
#include <QModbusTcpServer>
#include <QSerialPort>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVector>

#include <bit>
#include <cstdint>
#include <functional>

// A TCP port nobody listens on now: where a test's Modbus server goes, or
// where a client finds nobody.
inline quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A float as two registers in ABCD order (high word first, big-endian bytes).
inline QVector<quint16> FloatRegisters(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return {static_cast<quint16>(bits >> 16), static_cast<quint16>(bits & 0xFFFF)};
}

// A register map of twenty holding and twenty input registers, all zero.
inline QModbusDataUnitMap TwentyOfEach() {
    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::HoldingRegisters, {QModbusDataUnit::HoldingRegisters, 0, 20});
    map.insert(QModbusDataUnit::InputRegisters, {QModbusDataUnit::InputRegisters, 0, 20});
    return map;
}

// One of Qt's Modbus servers, with a word from the test just before each
// request is answered: a client in another process cannot be watched
// reading, but the device it reads from can, so a test gives every reading
// its own value or pulls the plug after a few from here.
template <typename Server>
class Watched : public Server {
public:
    // The request's number (1 for the first since the server was made). The
    // map may be changed here; the server itself may only be closed later
    // (a queued call), since it is in the middle of a connection's read.
    std::function<void(int request)> beforeAnswer;
    int Requests() const { return requests_; }

protected:
    QModbusResponse processRequest(const QModbusPdu& request) override {
        ++requests_;
        if (beforeAnswer) {
            beforeAnswer(requests_);
        }
        return Server::processRequest(request);
    }

private:
    int requests_ = 0;
};

// A Modbus TCP device, unit 1, on a free loopback port.
struct TcpDevice {
    Watched<QModbusTcpServer> server;
    quint16 port = 0;

    bool Listen(const QModbusDataUnitMap& map = TwentyOfEach()) {
        port = FreePort();
        server.setConnectionParameter(QModbusDevice::NetworkAddressParameter, "127.0.0.1");
        server.setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
        server.setServerAddress(1);
        server.setMap(map);
        return port != 0 && server.connectDevice();
    }
    // The device's address with a query of the caller's ("function=3&register=0").
    QString Uri(const QString& keys = {}) const {
        return QStringLiteral("modbus-tcp://127.0.0.1:%1?%2").arg(QString::number(port), keys);
    }
};

// A device that takes the connection and never answers, as one does that
// hangs or is not the unit asked for. The bytes of the requests are counted
// as they arrive (7 header bytes and 5 of a read each), so that a test sees
// how often the client really asked.
struct SilentDevice {
    QTcpServer server;
    qint64 received = 0;

    bool Listen() {
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { received += socket->readAll().size(); });
            }
        });
        return true;
    }
    QString Uri(const QString& keys = {}) const {
        return QStringLiteral("modbus-tcp://127.0.0.1:%1?%2").arg(QString::number(server.serverPort()), keys);
    }
};

// The correct Modbus TCP answer to a read request (function 3 or 4) of the
// given registers: the request's transaction, protocol and unit, its
// function, the byte count and the registers, high byte first.
inline QByteArray ReadAnswer(const QByteArray& request, const QVector<quint16>& registers) {
    const int length = 3 + 2 * static_cast<int>(registers.size());
    QByteArray answer = request.left(4);
    answer += static_cast<char>(length >> 8);
    answer += static_cast<char>(length & 0xFF);
    answer += request.mid(6, 2);  // unit and function
    answer += static_cast<char>(2 * registers.size());
    for (const quint16 value : registers) {
        answer += static_cast<char>(value >> 8);
        answer += static_cast<char>(value & 0xFF);
    }
    return answer;
}

// A Modbus TCP peer whose every answer the test writes: `answer` gets each
// request of 12 bytes (a read) as it arrives and gives the bytes sent back,
// none for silence. The connection stays open until the test ends.
struct ScriptedDevice {
    QTcpServer server;
    std::function<QByteArray(const QByteArray& request)> answer;
    int requests = 0;

    bool Listen() {
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    while (socket->bytesAvailable() >= 12) {
                        ++requests;
                        socket->write(answer(socket->read(12)));
                    }
                });
            }
        });
        return true;
    }
    QString Uri(const QString& keys = {}) const {
        return QStringLiteral("modbus-tcp://127.0.0.1:%1?%2").arg(QString::number(server.serverPort()), keys);
    }
};

// An RTU frame with one byte changed and its CRC made right again, so that
// only the change itself can tell it from the device's own answer.
inline QByteArray RtuFrameWith(QByteArray frame, int at, char value) {
    frame.chop(2);
    frame[at] = value;
    quint16 crc = 0xFFFF;
    for (const char byte : frame) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
        }
    }
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

// A Modbus RTU device, unit 7, on a serial line at 115200 8N1: the server's
// end of a PtyLine, say.
struct RtuDevice {
    Watched<QModbusRtuSerialServer> server;
    static constexpr int kUnit = 7;

    bool Open(const QString& portName, const QModbusDataUnitMap& map = TwentyOfEach()) {
        server.setConnectionParameter(QModbusDevice::SerialPortNameParameter, portName);
        server.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, QSerialPort::Baud115200);
        server.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        server.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        server.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
        server.setServerAddress(kUnit);
        server.setMap(map);
        return server.connectDevice();
    }
    // The address a client uses from the other end of the line, with the
    // line's settings and the unit spelt out and a query of the caller's.
    static QString Uri(const QString& clientPort, const QString& keys) {
        return QStringLiteral("modbus-rtu://%1?baud=115200&parity=N&data=8&stop=1&unit=%2&%3")
            .arg(clientPort, QString::number(kUnit), keys);
    }
    ~RtuDevice() { server.disconnectDevice(); }
};
