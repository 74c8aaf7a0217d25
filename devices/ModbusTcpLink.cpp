/*
 * Reads registers over Modbus TCP, one request at a time, on a socket the link owns.
 * sendReadRequest builds the frame and the reply, and send writes the frame and starts a timer
 * that repeats it while tries are left. Arriving bytes gather in buffer_ until takeAnswer can cut
 * out a whole frame and check it against the request. A reply ends through finish, and while
 * reply_ is set the link takes no further request.
 */
#include "devices/ModbusTcpLink.h"

#include <QModbusPdu>
#include <QModbusReply>
#include <QTcpSocket>
#include <QVector>

namespace {

// The header before the unit: transaction, protocol and length, two bytes each.
constexpr int kPrefixBytes = 6;
// The length field counts the unit and the PDU: at least a function code
// and one byte, at most a PDU of 253 bytes.
constexpr int kShortestLength = 3;
constexpr int kLongestLength = 254;

// Modbus sends the high byte first: 0x01 0xF4 is 500. The casts keep a byte above 0x7F from being
// sign-extended. The caller must make sure that at + 1 is inside the bytes.
quint16 word(const QByteArray& bytes, int at) {
    return static_cast<quint16>((static_cast<quint8>(bytes.at(at)) << 8) | static_cast<quint8>(bytes.at(at + 1)));
}

void appendWord(QByteArray& bytes, int value) {
    bytes.append(static_cast<char>((value >> 8) & 0xFF));
    bytes.append(static_cast<char>(value & 0xFF));
}

QString functionText(int function) {
    return QStringLiteral("%1").arg(function, 2, 10, QLatin1Char('0'));
}

// Any register type other than holding registers is read as input registers.
int functionOf(const QModbusDataUnit& read) {
    return read.registerType() == QModbusDataUnit::HoldingRegisters ? QModbusPdu::ReadHoldingRegisters
                                                                    : QModbusPdu::ReadInputRegisters;
}

}  // namespace

ModbusTcpLink::ModbusTcpLink(QObject* parent) : QModbusDevice(parent), socket_(new QTcpSocket(this)) {
    tryTimer_.setSingleShot(true);
    connect(&tryTimer_, &QTimer::timeout, this, &ModbusTcpLink::onTimeout);
    connect(socket_, &QTcpSocket::connected, this, [this] { setState(QModbusDevice::ConnectedState); });
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { setError(socket_->errorString(), QModbusDevice::ConnectionError); });
    // A waiting reply is ended before the state changes, so it does not stay open on a lost
    // connection.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        finish(QModbusDevice::ReplyAbortedError, QStringLiteral("连接已断开"));
        setState(QModbusDevice::UnconnectedState);
    });
    connect(socket_, &QTcpSocket::readyRead, this, &ModbusTcpLink::onReadyRead);
}

ModbusTcpLink::~ModbusTcpLink() {
    // The socket is a child and is destroyed only after this destructor has run. Its signals must
    // not reach handlers that use members already gone.
    socket_->disconnect(this);
}

bool ModbusTcpLink::open() {
    // This only starts connecting; the connected or errorOccurred signal tells how it went.
    socket_->connectToHost(connectionParameter(QModbusDevice::NetworkAddressParameter).toString(),
                           static_cast<quint16>(connectionParameter(QModbusDevice::NetworkPortParameter).toInt()));
    return true;
}

void ModbusTcpLink::close() {
    // On a connected socket abort already runs the disconnected handler. The calls below then find
    // no reply and no state to change, but they are needed when the connection was never made.
    socket_->abort();
    finish(QModbusDevice::ReplyAbortedError, QStringLiteral("连接已关闭"));
    if (state() != QModbusDevice::UnconnectedState) {
        setState(QModbusDevice::UnconnectedState);
    }
}

QModbusReply* ModbusTcpLink::sendReadRequest(const QModbusDataUnit& read, int serverAddress) {
    if (state() != QModbusDevice::ConnectedState || reply_) {
        return nullptr;
    }
    read_ = read;
    unit_ = serverAddress;
    // The number changes per request, not per try, so a late answer to an earlier try of the same
    // request still counts.
    ++transaction_;
    request_.clear();
    // With transaction 1, unit 1 and two input registers from address 0, the frame is 00 01 00 00
    // 00 06 01 04 00 00 00 02.
    appendWord(request_, transaction_);
    appendWord(request_, 0);  // the protocol: Modbus
    appendWord(request_, 6);  // unit, function, address and count
    request_.append(static_cast<char>(serverAddress));
    request_.append(static_cast<char>(functionOf(read)));
    appendWord(request_, read.startAddress());
    appendWord(request_, static_cast<int>(read.valueCount()));
    reply_ = new QModbusReply(QModbusReply::Common, serverAddress, this);
    triesLeft_ = retries_;
    send();
    return reply_;
}

void ModbusTcpLink::send() {
    // Whatever a try left unfinished is no part of the next one's answer.
    buffer_.clear();
    socket_->write(request_);
    tryTimer_.start(timeoutMs_);
}

void ModbusTcpLink::onTimeout() {
    if (!reply_) {
        return;
    }
    // The first write is not counted here: with retries_ at 2 the request goes out three times in
    // all.
    if (triesLeft_ > 0) {
        --triesLeft_;
        send();
        return;
    }
    // Bytes still in the buffer are an incomplete frame, which is reported differently from
    // silence. The text takes the buffer's size before finish empties it.
    if (!buffer_.isEmpty()) {
        finish(QModbusDevice::InvalidResponseError,
               QStringLiteral("应答没有收全:%1 毫秒内只收到 %2 个字节").arg(timeoutMs_).arg(buffer_.size()));
        return;
    }
    finish(QModbusDevice::TimeoutError, QStringLiteral("设备没有应答"));
}

void ModbusTcpLink::onReadyRead() {
    buffer_ += socket_->readAll();
    if (!reply_) {
        buffer_.clear();  // nothing was asked: nothing here can be an answer
        return;
    }
    // takeAnswer returns true only after dropping a foreign frame, since the awaited one may
    // already be behind it in the buffer.
    while (reply_ && takeAnswer()) {
    }
}

bool ModbusTcpLink::takeAnswer() {
    if (buffer_.size() < kPrefixBytes + 1) {
        return false;
    }
    const int length = word(buffer_, 4);
    // With an impossible length the end of the frame is unknown, so nothing after it could be read
    // either.
    if (length < kShortestLength || length > kLongestLength) {
        finish(QModbusDevice::InvalidResponseError,
               QStringLiteral("应答头中的长度为 %1,Modbus 的应答不会有这个长度").arg(length));
        return false;
    }
    if (buffer_.size() < kPrefixBytes + length) {
        return false;
    }
    // The frame is copied out first, because finish clears the buffer.
    const QByteArray answer = buffer_.left(kPrefixBytes + length);
    buffer_.remove(0, kPrefixBytes + length);
    if (word(answer, 0) != transaction_) {
        // An answer to an earlier request, or to none: not this one.
        reply_->addIntermediateError(QModbusDevice::ResponseRequestMismatch);
        return true;
    }
    if (const int protocol = word(answer, 2); protocol != 0) {
        finish(QModbusDevice::InvalidResponseError,
               QStringLiteral("应答的协议标识为 %1,不是 Modbus 的 0").arg(protocol));
        return false;
    }
    if (const int unit = static_cast<quint8>(answer.at(6)); unit != unit_) {
        finish(QModbusDevice::InvalidResponseError,
               QStringLiteral("应答来自站号 %1,请求的是站号 %2").arg(unit).arg(unit_));
        return false;
    }
    const int requested = functionOf(read_);
    const int function = static_cast<quint8>(answer.at(7));
    // An exception answers with the function's high bit set, 0x84 for function 4, followed by one
    // code byte.
    if (function == (requested | QModbusPdu::ExceptionByte) && length == kShortestLength) {
        const int code = static_cast<quint8>(answer.at(8));
        reply_->setRawResult(QModbusExceptionResponse(static_cast<QModbusPdu::FunctionCode>(requested),
                                                      static_cast<QModbusPdu::ExceptionCode>(code)));
        finish(QModbusDevice::ProtocolError, QStringLiteral("异常码 %1").arg(code));
        return false;
    }
    if (function != requested) {
        finish(QModbusDevice::InvalidResponseError,
               QStringLiteral("应答的功能码为 %1,请求的是 %2").arg(functionText(function), functionText(requested)));
        return false;
    }
    const int count = static_cast<int>(read_.valueCount());
    const int bytes = static_cast<quint8>(answer.at(8));
    // Two registers need a byte count of 4 and a length of 3 + 4 = 7. Both must agree, as the loop
    // below relies on them: its last word ends at byte 12 of a 13-byte frame.
    if (bytes != 2 * count || length != kShortestLength + 2 * count) {
        finish(QModbusDevice::InvalidResponseError,
               QStringLiteral("应答的字节数为 %1(长度 %2),请求的 %3 个寄存器应有 %4 个字节")
                   .arg(bytes)
                   .arg(length)
                   .arg(count)
                   .arg(2 * count));
        return false;
    }
    QVector<quint16> values;
    for (int i = 0; i < count; ++i) {
        values.append(word(answer, 9 + 2 * i));
    }
    // The raw result starts at the byte count, as the function code is passed separately.
    reply_->setRawResult(QModbusResponse(static_cast<QModbusPdu::FunctionCode>(function), answer.mid(8)));
    reply_->setResult(QModbusDataUnit(read_.registerType(), read_.startAddress(), values));
    finish(QModbusDevice::NoError, {});
    return false;
}

void ModbusTcpLink::finish(QModbusDevice::Error error, const QString& text) {
    tryTimer_.stop();
    buffer_.clear();
    // reply_ is cleared before the reply signals its end, so a receiver can send the next request
    // from its handler. Without a reply, only the timer and buffer are reset, so repeated calls do
    // no harm.
    QModbusReply* reply = reply_;
    reply_ = nullptr;
    if (reply == nullptr) {
        return;
    }
    // Either ends the reply and says so: the receiver may close this link.
    if (error == QModbusDevice::NoError) {
        reply->setFinished(true);
    } else {
        reply->setError(error, text);
    }
}
