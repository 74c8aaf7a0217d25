#include "devices/VoltageReader.h"

#include "devices/ModbusTcpLink.h"

#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QSerialPort>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

QString exceptionName(QModbusPdu::ExceptionCode code) {
    switch (code) {
    case QModbusPdu::IllegalFunction:
        return QStringLiteral("非法功能(设备不支持这个功能码)");
    case QModbusPdu::IllegalDataAddress:
        return QStringLiteral("非法数据地址(设备没有这个寄存器)");
    case QModbusPdu::IllegalDataValue:
        return QStringLiteral("非法数据值(寄存器数量不被接受)");
    case QModbusPdu::ServerDeviceFailure:
        return QStringLiteral("设备故障");
    case QModbusPdu::Acknowledge:
        return QStringLiteral("已受理,但处理需要较长时间");
    case QModbusPdu::ServerDeviceBusy:
        return QStringLiteral("设备忙");
    case QModbusPdu::MemoryParityError:
        return QStringLiteral("存储器奇偶校验错误");
    case QModbusPdu::GatewayPathUnavailable:
        return QStringLiteral("网关路径不可用");
    case QModbusPdu::GatewayTargetDeviceFailedToRespond:
        return QStringLiteral("网关后面的设备没有应答");
    default:
        return QStringLiteral("未知异常");
    }
}

QString voltageText(float voltage) {
    if (std::isnan(voltage)) {
        return QStringLiteral("非数(NaN)");
    }
    if (std::isinf(voltage)) {
        return voltage > 0 ? QStringLiteral("正无穷大") : QStringLiteral("负无穷大");
    }
    // The shortest text that reads back as this single, as the technician
    // would have written it: -1.5, not -1.50000000000000000.
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), voltage).ptr;
    return QStringLiteral("%1 mV").arg(QString::fromLatin1(text.data(), end - text.data()));
}

QSerialPort::Parity serialParity(char parity) {
    switch (parity) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    default:
        return QSerialPort::NoParity;
    }
}

// Qt's own words, in English, after the Chinese cause on a line of their own.
QString withQtText(const QString& cause, const QString& qtText) {
    return qtText.isEmpty() ? cause : cause + QLatin1Char('\n') + qtText;
}

// The TCP link of our own says what was wrong with an answer in Chinese:
// that is the cause itself, not Qt's afterword.
bool saidInChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
}

QString answerRefused(const QString& why) {
    const QString cause = QStringLiteral("设备的应答不合协议%1,线路上可能有干扰或通信参数不一致");
    return saidInChinese(why) ? cause.arg(QStringLiteral("(") + why + QStringLiteral(")"))
                              : withQtText(cause.arg(QString()), why);
}

}  // namespace

int RequestDeadlineMs(const DeviceSetting& setting) {
    const int tries = setting.retries + 1;
    int wire = 0;
    if (setting.protocol == DeviceProtocol::ModbusRtu) {
        // A read request of 8 bytes and the 3.5 characters of silence
        // before it, 11 bits a character at the most.
        constexpr int kBitsPerTry = 12 * 11;
        wire = (kBitsPerTry * 1000 + setting.baud - 1) / setting.baud;
    }
    constexpr int kMarginMs = 100;
    return tries * (setting.timeoutMs + wire) + kMarginMs;
}

VoltageCheck VoltageCheck::Sediment() {
    return {QStringLiteral("含沙量公式"), [](float v) { return std::isfinite(v) && v > 0; }};
}

VoltageCheck VoltageCheck::WaterTemp() {
    return {QStringLiteral("水温公式"), [](float v) { return std::isfinite(v); }};
}

VoltageReader::VoltageReader(QObject* parent) : QObject(parent) {
    intervalTimer_.setSingleShot(true);
    connect(&intervalTimer_, &QTimer::timeout, this, &VoltageReader::sendRead);
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("在 %1 毫秒内连不上设备 %2,请检查地址、线路和设备电源")
                 .arg(connectTimer_.interval())
                 .arg(setting_.Target()));
    });
    deadlineTimer_.setSingleShot(true);
    connect(&deadlineTimer_, &QTimer::timeout, this, &VoltageReader::onDeadline);
}

VoltageReader::~VoltageReader() {
    teardown();
}

void VoltageReader::Start(const DeviceSetting& setting, int count, const VoltageCheck& check) {
    check_ = check;
    test_ = false;
    begin(setting, count);
}

void VoltageReader::StartTest(const DeviceSetting& setting) {
    check_ = {};
    test_ = true;
    begin(setting, 1);
}

void VoltageReader::Cancel() {
    running_ = false;
    teardown();
}

void VoltageReader::begin(const DeviceSetting& setting, int count) {
    Cancel();
    setting_ = setting;
    count_ = count;
    voltages_.clear();
    ++run_;
    running_ = true;
    connected_ = false;

    if (setting.protocol == DeviceProtocol::ModbusTcp) {
        auto* tcp = new ModbusTcpLink(this);
        tcp->setConnectionParameter(QModbusDevice::NetworkAddressParameter, setting.host);
        tcp->setConnectionParameter(QModbusDevice::NetworkPortParameter, setting.port);
        tcp->setTimeout(setting.timeoutMs);
        tcp->setNumberOfRetries(setting.retries);
        client_ = tcp;
    } else {
        auto* rtu = new QModbusRtuSerialClient(this);
        rtu->setConnectionParameter(QModbusDevice::SerialPortNameParameter, setting.serialPort);
        rtu->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, setting.baud);
        rtu->setConnectionParameter(QModbusDevice::SerialParityParameter, serialParity(setting.parity));
        rtu->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, setting.dataBits);
        rtu->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, setting.stopBits);
        rtu->setTimeout(setting.timeoutMs);
        rtu->setNumberOfRetries(setting.retries);
        client_ = rtu;
    }
    connect(client_, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) { onStateChanged(state); });
    connect(client_, &QModbusDevice::errorOccurred, this,
            [this](QModbusDevice::Error error) { onErrorOccurred(error); });

    // A TCP connection to a host that does not exist waits for the
    // system's own timeout, a minute or more; the technician gets the same
    // patience as for an unanswered request.
    connectTimer_.start(setting.timeoutMs * (setting.retries + 1));
    const quint64 run = run_;
    if (!client_->connectDevice() && running_ && run == run_) {
        fail(connectFailure());
    }
}

// Qt does not always say why a connection failed; the technician is told
// what to look at either way, and Qt's own words follow on a line of their own.
QString VoltageReader::connectFailure() const {
    return withQtText(QStringLiteral("无法连接设备 %1(地址或端口不对、设备未开机或网络不通)").arg(setting_.Target()),
                      client_->errorString());
}

void VoltageReader::onStateChanged(int state) {
    if (!running_) {
        return;
    }
    if (state == QModbusDevice::ConnectedState && !connected_) {
        connected_ = true;
        connectTimer_.stop();
        sendRead();
    } else if (state == QModbusDevice::UnconnectedState) {
        if (connected_) {
            fail(QStringLiteral("与设备 %1 的连接在读数过程中断开了(已读 %2 个,共 %3 个)")
                     .arg(setting_.Target())
                     .arg(voltages_.size())
                     .arg(count_));
        } else {
            fail(connectFailure());
        }
    }
}

void VoltageReader::onErrorOccurred(int error) {
    if (!running_) {
        return;
    }
    if (connected_) {
        // Errors of a request reach us through its reply, where the cause
        // can be told apart; a lost connection through the state. A serial
        // port that goes away (an adapter pulled out) is neither: the
        // client keeps its port and its reply and only reports the error,
        // again and again.
        if (error == QModbusDevice::ConnectionError && setting_.protocol == DeviceProtocol::ModbusRtu) {
            fail(QStringLiteral(
                     "串口 %1 在读数过程中不能再用了(已读 %2 个,共 %3 个),请检查串口线或 USB 转换器是否被拔出")
                     .arg(setting_.serialPort)
                     .arg(voltages_.size())
                     .arg(count_));
        }
        return;
    }
    if (error == QModbusDevice::ConnectionError) {
        if (setting_.protocol == DeviceProtocol::ModbusRtu) {
            fail(withQtText(
                QStringLiteral("无法打开串口 %1(串口不存在、被其他程序占用或没有权限)").arg(setting_.serialPort),
                client_->errorString()));
        } else {
            fail(connectFailure());
        }
    }
}

void VoltageReader::sendRead() {
    if (!running_) {
        return;
    }
    const auto type = setting_.function == 3 ? QModbusDataUnit::HoldingRegisters : QModbusDataUnit::InputRegisters;
    const QModbusDataUnit unit(type, setting_.address, static_cast<quint16>(RegisterCount(setting_.format)));
    QModbusReply* reply = request(unit);
    if (reply == nullptr) {
        fail(withQtText(QStringLiteral("无法向设备 %1 发送读请求").arg(setting_.Target()), client_->errorString()));
        return;
    }
    // Owned by the reader too, so that a reply dropped by a cancelled run
    // goes with the reader even when no event loop runs again.
    reply->setParent(this);
    pending_ = reply;
    deadlineTimer_.start(RequestDeadlineMs(setting_));
    const quint64 run = run_;
    if (reply->isFinished()) {
        onReplyFinished(reply, run);
        return;
    }
    connect(reply, &QModbusReply::finished, this, [this, reply, run] { onReplyFinished(reply, run); });
}

QModbusReply* VoltageReader::request(const QModbusDataUnit& unit) {
    if (auto* tcp = qobject_cast<ModbusTcpLink*>(client_)) {
        return tcp->sendReadRequest(unit, setting_.unit);
    }
    return static_cast<QModbusRtuSerialClient*>(client_)->sendReadRequest(unit, setting_.unit);
}

void VoltageReader::onReplyFinished(QModbusReply* reply, quint64 run) {
    reply->deleteLater();
    if (run != run_ || !running_) {
        return;
    }
    pending_ = nullptr;
    deadlineTimer_.stop();
    if (reply->error() != QModbusDevice::NoError) {
        fail(describeReplyError(reply));
        return;
    }
    const QVector<quint16> registers = reply->result().values();
    double raw = 0;
    try {
        raw = RawValue(registers, setting_.format, setting_.order);
    } catch (const DeviceError& error) {
        fail(error.Description());
        return;
    }
    const double voltage = raw * setting_.scale + setting_.offset;
    if (test_) {
        running_ = false;
        teardown();
        emit TestFinished(registers, voltage);
        return;
    }
    const float single = static_cast<float>(voltage);
    if (check_.accepts && !check_.accepts(single)) {
        fail(QStringLiteral("读数 %1 为 %2,不能用于%3")
                 .arg(voltages_.size() + 1)
                 .arg(voltageText(single), check_.formula));
        return;
    }
    voltages_.append(single);
    emit Progress(voltages_.size(), count_);
    if (!running_ || run != run_) {
        return;  // a receiver of Progress cancelled or restarted
    }
    if (voltages_.size() >= count_) {
        running_ = false;
        teardown();
        emit Finished(voltages_);
        return;
    }
    intervalTimer_.start(setting_.intervalMs);
}

void VoltageReader::onDeadline() {
    fail(QStringLiteral("设备 %1 在 %2 毫秒内没有给出完整的应答(每次 %3 毫秒,已重试 %4 次,已读 %5 个,共 %6 个),"
                        "请检查站号 %7、接线和通信参数")
             .arg(setting_.Target())
             .arg(deadlineTimer_.interval())
             .arg(setting_.timeoutMs)
             .arg(setting_.retries)
             .arg(voltages_.size())
             .arg(count_)
             .arg(setting_.unit));
}

QString VoltageReader::describeReplyError(QModbusReply* reply) const {
    switch (reply->error()) {
    case QModbusDevice::TimeoutError: {
        // Answers that arrived damaged were thrown away and the request
        // sent again; at the end that is a timeout, but the cause is the line.
        int crcErrors = 0;
        int mismatches = 0;
        for (const auto intermediate : reply->intermediateErrors()) {
            (intermediate == QModbusDevice::ResponseCrcError ? crcErrors : mismatches) += 1;
        }
        QString text =
            QStringLiteral("设备在 %1 毫秒内没有应答(已重试 %2 次)").arg(setting_.timeoutMs).arg(setting_.retries);
        if (crcErrors + mismatches > 0) {
            QStringList received;
            if (crcErrors > 0) {
                received << QStringLiteral("%1 个校验错误的应答").arg(crcErrors);
            }
            if (mismatches > 0) {
                received << QStringLiteral("%1 个与请求不符的应答").arg(mismatches);
            }
            text += QStringLiteral(",其间收到 %1(协议错误:线路上有干扰或通信参数不一致)")
                        .arg(received.join(QStringLiteral("、")));
        } else {
            text += QStringLiteral(",请检查站号 %1、接线和通信参数").arg(setting_.unit);
        }
        return text;
    }
    case QModbusDevice::InvalidResponseError:
        return answerRefused(reply->errorString());
    case QModbusDevice::ProtocolError: {
        // An exception response carries its code as the one byte of data.
        // Only the data is looked at: Qt keeps the exception's function code
        // (function | 0x80) in an enum that cannot hold it, and every
        // accessor of it is undefined behaviour.
        const QByteArray data = reply->rawResult().data();
        if (data.size() == 1) {
            const auto code = static_cast<QModbusPdu::ExceptionCode>(static_cast<quint8>(data.at(0)));
            return QStringLiteral("设备拒绝了读请求:异常码 %1,%2(功能码 %3,寄存器地址 %4)")
                .arg(static_cast<int>(code), 2, 10, QLatin1Char('0'))
                .arg(exceptionName(code))
                .arg(setting_.function)
                .arg(setting_.address);
        }
        return answerRefused(reply->errorString());
    }
    case QModbusDevice::ReplyAbortedError:
    case QModbusDevice::ConnectionError:
        return QStringLiteral("与设备 %1 的连接在读数过程中断开了(已读 %2 个,共 %3 个)")
            .arg(setting_.Target())
            .arg(voltages_.size())
            .arg(count_);
    default:
        return withQtText(QStringLiteral("读取设备 %1 失败").arg(setting_.Target()), reply->errorString());
    }
}

void VoltageReader::fail(const QString& reason) {
    if (!running_) {
        return;
    }
    running_ = false;
    voltages_.clear();
    teardown();
    emit Failed(reason);
}

void VoltageReader::teardown() {
    intervalTimer_.stop();
    connectTimer_.stop();
    deadlineTimer_.stop();
    if (pending_) {
        // The caller owns a reply; one of a run that is over is dropped
        // without being heard.
        pending_->disconnect(this);
        pending_->deleteLater();
        pending_ = nullptr;
    }
    if (client_ != nullptr) {
        // Disconnected first: closing the connection finishes the replies
        // still open, and those belong to a run that is over.
        client_->disconnect(this);
        client_->disconnectDevice();
        client_->deleteLater();
        client_ = nullptr;
    }
    connected_ = false;
}
