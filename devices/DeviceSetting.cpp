/*
 * Turns a device address into a checked setting and back into text. FromUri splits the text into
 * protocol, target and decoded keys and passes them to FromKeys, which a form can also call
 * directly. There the target is parsed and the keys are checked as a set before each group of them
 * overwrites the defaults of a new setting. A fault throws DeviceError, so the caller never sees a
 * half-filled setting. ToUri writes values in forms the parser reads back unchanged.
 */
#include "devices/DeviceSetting.h"

#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cmath>

namespace {

const QString kTcpScheme = QStringLiteral("modbus-tcp");
const QString kRtuScheme = QStringLiteral("modbus-rtu");

// The error text in applySerialKeys spells these rates out again, so both must change together.
constexpr std::array<int, 8> kBaudRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The 1-based numbering of the manuals: 30001 is input register 0,
// 40001 holding register 0.
constexpr int kInputNotationFirst = 30001;
constexpr int kInputNotationLast = 39999;
constexpr int kHoldingNotationFirst = 40001;
constexpr int kHoldingNotationLast = 49999;

// How a message names a key: by its field's label where a form gave one,
// else as the address spells it.
class Naming {
public:
    explicit Naming(const KeyLabels& labels) : labels_(labels) {}

    // Never returns, so callers go on as if the value were good, for example by dereferencing an
    // optional. The reason is joined to the quoted value without a space. Passing the texts to
    // arg() in one call keeps a "%1" inside a value from being replaced in turn.
    [[noreturn]] void badValue(const QString& key, const QString& value, const QString& why) const {
        if (labels_.contains(key)) {
            throw DeviceError(QStringLiteral("%1“%2”%3").arg(labels_.value(key), value, why));
        }
        throw DeviceError(QStringLiteral("设备地址中 %1 的值“%2”%3").arg(key, value, why));
    }
    // A key with its value inside a sentence: " function=3 ", "功能码 3 ".
    QString given(const QString& key, const QString& value) const {
        if (labels_.contains(key)) {
            return QStringLiteral("%1 %2 ").arg(labels_.value(key), value);
        }
        return QStringLiteral(" %1=%2 ").arg(key, value);
    }

private:
    // Only a reference is kept, so the labels must outlive this object. In FromKeys they do, even
    // the empty default, which lasts until the call is complete.
    const KeyLabels& labels_;
};

// Both limits are allowed. For a port between 1 and 65535, "70000" converts but exceeds the limit,
// while "12a" and an empty text already fail to convert; all three end in badValue.
int intValue(const Naming& naming, const QString& key, const QString& value, int low, int high, const QString& what) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < low || number > high) {
        naming.badValue(key, value, QStringLiteral("不是有效的%1(%2 到 %3)").arg(what).arg(low).arg(high));
    }
    return number;
}

double finiteValue(const Naming& naming, const QString& key, const QString& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        naming.badValue(key, value, QStringLiteral("不是有限的数"));
    }
    return number;
}

// Writes the fewest digits that read back as the same double: 0.1 gives "0.1". ToUri depends on
// this for scale and offset.
QString numberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Both ends of each range belong to it. 40000 lies in neither, so it is taken as a plain 0-based
// address.
bool inNotationRange(int address) {
    return (address >= kInputNotationFirst && address <= kInputNotationLast) ||
           (address >= kHoldingNotationFirst && address <= kHoldingNotationLast);
}

void parseHostPort(const Naming& naming, const QString& target, DeviceSetting& setting) {
    QString host = target;
    QString portText;
    if (target.startsWith(u'[')) {  // [::1]:502
        // For "[::1]:502" the bracket closes at index 4, so the host is the three characters "::1"
        // and the rest is ":502". With nothing after the bracket, the default port stays.
        const qsizetype close = target.indexOf(u']');
        if (close < 0) {
            throw DeviceError(QStringLiteral("设备地址中的主机“%1”缺少右方括号").arg(target));
        }
        host = target.mid(1, close - 1);
        const QString rest = target.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                throw DeviceError(QStringLiteral("设备地址中主机“%1”后面应为“:端口”").arg(target));
            }
            portText = rest.mid(1);
        }
    } else {
        // The last colon starts the port, so an IPv6 address has to come in brackets.
        const qsizetype colon = target.lastIndexOf(u':');
        if (colon >= 0) {
            host = target.left(colon);
            portText = target.mid(colon + 1);
        }
    }
    if (host.isEmpty()) {
        throw DeviceError(QStringLiteral("设备地址中没有主机名或 IP 地址(应为 modbus-tcp://主机:端口)"));
    }
    setting.host = host;
    // Null means that no colon was given, and the default port stays. After a bare colon, as in
    // "host:", the text is empty but not null, and intValue refuses it.
    if (!portText.isNull()) {
        setting.port = intValue(naming, QStringLiteral("端口"), portText, 1, 65535, QStringLiteral("端口号"));
    }
}

using KeyValues = QHash<QString, QString>;

// The keys as given, each once and each known to the protocol.
KeyValues checkedKeys(DeviceProtocol protocol, const DeviceKeys& keys) {
    static const QStringList kCommonKeys{"unit",  "function", "register", "format",  "order",
                                         "scale", "offset",   "interval", "timeout", "retries"};
    static const QStringList kSerialKeys{"baud", "parity", "data", "stop"};
    KeyValues values;
    for (const auto& [given, value] : keys) {
        // Keys are compared in lower case, so "Unit" and "unit" count as the same key given twice.
        const QString key = given.toLower();
        if (values.contains(key)) {
            throw DeviceError(QStringLiteral("设备地址中 %1 出现了不止一次").arg(key));
        }
        if (kSerialKeys.contains(key)) {
            // A serial key on a TCP device is an error rather than ignored, so ToUri must not
            // write one there either.
            if (protocol != DeviceProtocol::ModbusRtu) {
                throw DeviceError(QStringLiteral("设备地址中 %1 只用于串口设备(modbus-rtu)").arg(key));
            }
        } else if (!kCommonKeys.contains(key)) {
            throw DeviceError(QStringLiteral("设备地址中的参数“%1”未知").arg(key));
        }
        values.insert(key, value);
    }
    return values;
}

void applySerialKeys(const Naming& naming, const KeyValues& values, DeviceSetting& setting) {
    // As with the other keys, one that is absent leaves the setting's default untouched.
    if (values.contains("baud")) {
        const QString value = values.value("baud");
        bool ok = false;
        const int baud = value.toInt(&ok);
        if (!ok || std::find(kBaudRates.begin(), kBaudRates.end(), baud) == kBaudRates.end()) {
            naming.badValue("baud", value,
                            QStringLiteral("不是有效的波特率(1200、2400、4800、9600、19200、38400、57600 或 115200)"));
        }
        setting.baud = baud;
    }
    if (values.contains("parity")) {
        // Lower case is accepted as well, but the message quotes the value as it was typed.
        const QString value = values.value("parity").toUpper();
        if (value != "N" && value != "E" && value != "O") {
            naming.badValue("parity", values.value("parity"),
                            QStringLiteral("不是有效的校验方式(N 无校验、E 偶校验、O 奇校验)"));
        }
        setting.parity = value.at(0).toLatin1();
    }
    if (values.contains("data")) {
        const QString value = values.value("data");
        // Compared as text, so "08" is refused, and the conversion below cannot fail.
        if (value != "7" && value != "8") {
            naming.badValue("data", value, QStringLiteral("不是有效的数据位数(7 或 8)"));
        }
        setting.dataBits = value.toInt();
    }
    if (values.contains("stop")) {
        const QString value = values.value("stop");
        if (value != "1" && value != "2") {
            naming.badValue("stop", value, QStringLiteral("不是有效的停止位数(1 或 2)"));
        }
        setting.stopBits = value.toInt();
    }
}

// The register as a 0-based address, in hexadecimal, or in the manuals'
// notation, which also fixes the function.
void applyRegister(const Naming& naming, const QString& value, bool functionGiven, DeviceSetting& setting) {
    bool ok = false;
    if (value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        // Hexadecimal is always the 0-based address, so every address can
        // be written, also those the manual notation takes for itself.
        const int address = value.mid(2).toInt(&ok, 16);
        // "0x7531" is 30001 and stays address 30001 here, without touching the function.
        if (!ok || address < 0 || address > 65535) {
            naming.badValue("register", value, QStringLiteral("不是有效的寄存器地址(0x0 到 0xFFFF)"));
        }
        setting.address = address;
        return;
    }
    const int number = value.toInt(&ok);
    if (!ok || number < 0 || number > 65535) {
        naming.badValue("register", value,
                        QStringLiteral("不是有效的寄存器地址(0 到 65535,或手册写法 30001–39999、40001–49999)"));
    }
    // Numbers outside the two ranges, such as 100 or 50000, are 0-based addresses and leave the
    // function as it is.
    if (!inNotationRange(number)) {
        setting.address = number;
        return;
    }
    const bool input = number <= kInputNotationLast;
    // 30001 to 39999 means function 4 and 40001 to 49999 function 3. So "40011" sets function 3
    // and address 40011 - 40001 = 10.
    const int implied = input ? 4 : 3;
    // Only a function that was given can contradict the notation. Without functionGiven, the
    // default of 4 would make every 4xxxx register an error.
    if (functionGiven && setting.function != implied) {
        naming.badValue("register", value,
                        QStringLiteral("是%1寄存器的写法,与%2矛盾(%1寄存器用功能码 %3)")
                            .arg(input ? QStringLiteral("输入") : QStringLiteral("保持"))
                            .arg(naming.given("function", QString::number(setting.function)))
                            .arg(implied));
    }
    setting.function = implied;
    setting.address = number - (input ? kInputNotationFirst : kHoldingNotationFirst);
}

void applyRegisterKeys(const Naming& naming, const KeyValues& values, DeviceSetting& setting) {
    if (values.contains("unit")) {
        setting.unit = intValue(naming, "unit", values.value("unit"), 1, 247, QStringLiteral("设备站号"));
    }
    // The function has to be applied before the register, because applyRegister compares with it
    // and may replace it.
    const bool functionGiven = values.contains("function");
    if (functionGiven) {
        const QString value = values.value("function");
        if (value != "3" && value != "4" && value != "03" && value != "04") {
            naming.badValue("function", value, QStringLiteral("不是可用的功能码(3 读保持寄存器,4 读输入寄存器)"));
        }
        setting.function = value.toInt();
    }
    if (values.contains("register")) {
        applyRegister(naming, values.value("register"), functionGiven, setting);
    }
    if (values.contains("format")) {
        const auto format = FormatFromName(values.value("format"));
        if (!format) {
            naming.badValue("format", values.value("format"),
                            QStringLiteral("不是可用的数据格式(uint16、int16、uint32、int32 或 float32)"));
        }
        setting.format = *format;
    }
    if (values.contains("order")) {
        const auto order = OrderFromName(values.value("order"));
        if (!order) {
            naming.badValue("order", values.value("order"),
                            QStringLiteral("不是可用的字节顺序(ABCD、CDAB、BADC 或 DCBA)"));
        }
        setting.order = *order;
    }
}

void applyReadingKeys(const Naming& naming, const KeyValues& values, DeviceSetting& setting) {
    if (values.contains("scale")) {
        setting.scale = finiteValue(naming, "scale", values.value("scale"));
        // The check follows the assignment, which does no harm: the exception discards the whole
        // setting.
        if (setting.scale == 0) {
            naming.badValue("scale", values.value("scale"), QStringLiteral("为零,所有读数都会相同"));
        }
    }
    if (values.contains("offset")) {
        setting.offset = finiteValue(naming, "offset", values.value("offset"));
    }
    if (values.contains("interval")) {
        // Zero is allowed and means no pause between readings, whereas the timeout below must be
        // at least 10 ms.
        setting.intervalMs =
            intValue(naming, "interval", values.value("interval"), 0, 600000, QStringLiteral("间隔毫秒数"));
    }
    if (values.contains("timeout")) {
        setting.timeoutMs =
            intValue(naming, "timeout", values.value("timeout"), 10, 60000, QStringLiteral("超时毫秒数"));
    }
    if (values.contains("retries")) {
        setting.retries = intValue(naming, "retries", values.value("retries"), 0, 10, QStringLiteral("重试次数"));
    }
}

}  // namespace

DeviceSetting DeviceSetting::FromUri(const QString& uri) {
    const QString text = uri.trimmed();
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0) {
        throw DeviceError(QStringLiteral("设备地址“%1”缺少协议,应以 modbus-tcp:// 或 modbus-rtu:// 开头").arg(text));
    }
    // The protocol is matched in any case, but an unknown one is quoted as typed.
    const QString scheme = text.left(schemeEnd).toLower();
    DeviceProtocol protocol = DeviceProtocol::ModbusTcp;
    if (scheme == kRtuScheme) {
        protocol = DeviceProtocol::ModbusRtu;
    } else if (scheme != kTcpScheme) {
        throw DeviceError(
            QStringLiteral("设备地址的协议“%1”未知,应为 modbus-tcp 或 modbus-rtu").arg(text.left(schemeEnd)));
    }
    const QString rest = text.mid(schemeEnd + 3);
    const qsizetype queryStart = rest.indexOf(u'?');
    // Without a question mark queryStart is -1, and left(-1) returns the whole text.
    const QString target = QUrl::fromPercentEncoding(rest.left(queryStart).toUtf8());
    const QString query = queryStart < 0 ? QString() : rest.mid(queryStart + 1);
    DeviceKeys keys;
    // The query is split before it is decoded, so an encoded "&" or "=" stays part of its value. A
    // plus sign is not turned into a space, which keeps a scale such as "1e+20" intact.
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        // A key without "=" is kept with a null value, so that FromKeys checks it like the others
        // instead of losing it.
        keys.append({QUrl::fromPercentEncoding(pair.left(equals).toUtf8()),
                     equals < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8())});
    }
    return FromKeys(protocol, target, keys);
}

DeviceSetting DeviceSetting::FromKeys(DeviceProtocol protocol, const QString& target, const DeviceKeys& keys,
                                      const KeyLabels& labels) {
    const Naming naming(labels);
    DeviceSetting setting;
    setting.protocol = protocol;
    if (protocol == DeviceProtocol::ModbusTcp) {
        parseHostPort(naming, target, setting);
    } else {
        if (target.isEmpty()) {
            throw DeviceError(
                QStringLiteral("设备地址中没有串口名(应为 modbus-rtu:///dev/ttyUSB0 或 modbus-rtu://COM3)"));
        }
        setting.serialPort = target;
    }
    // Unknown, repeated and misplaced keys are refused before any value is applied.
    const KeyValues values = checkedKeys(protocol, keys);
    // Nothing is lost by skipping this for TCP: checkedKeys has already thrown if a serial key was
    // there.
    if (protocol == DeviceProtocol::ModbusRtu) {
        applySerialKeys(naming, values, setting);
    }
    applyRegisterKeys(naming, values, setting);
    applyReadingKeys(naming, values, setting);
    return setting;
}

QString DeviceSetting::Target() const {
    if (protocol == DeviceProtocol::ModbusRtu) {
        return serialPort;
    }
    // A colon in the host marks an IPv6 address. "::1" with port 502 becomes "[::1]:502", which
    // parseHostPort can split again.
    const QString shownHost = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

QString DeviceSetting::ToUri() const {
    QStringList keys;
    QString uri;
    if (protocol == DeviceProtocol::ModbusRtu) {
        // Slashes, colons and backslashes stay readable in the port's name. A "?" or "%" is
        // encoded, since FromUri would take it for the query or an escape.
        uri = kRtuScheme + QStringLiteral("://") + QString::fromUtf8(QUrl::toPercentEncoding(serialPort, "/:\\"));
        keys << QStringLiteral("baud=%1").arg(baud) << QStringLiteral("parity=%1").arg(QChar::fromLatin1(parity))
             << QStringLiteral("data=%1").arg(dataBits) << QStringLiteral("stop=%1").arg(stopBits);
    } else {
        uri = kTcpScheme + QStringLiteral("://") + QString::fromUtf8(QUrl::toPercentEncoding(Target(), "[]:"));
    }
    // The function is written beside the register, and RegisterText avoids the manuals' notation,
    // so reading the text back cannot change the function.
    keys << QStringLiteral("unit=%1").arg(unit) << QStringLiteral("function=%1").arg(function)
         << QStringLiteral("register=%1").arg(RegisterText()) << QStringLiteral("format=%1").arg(FormatName(format))
         << QStringLiteral("order=%1").arg(OrderName(order)) << QStringLiteral("scale=%1").arg(numberText(scale))
         << QStringLiteral("offset=%1").arg(numberText(offset)) << QStringLiteral("interval=%1").arg(intervalMs)
         << QStringLiteral("timeout=%1").arg(timeoutMs) << QStringLiteral("retries=%1").arg(retries);
    return uri + u'?' + keys.join(u'&');
}

// Address 40010 is in the notation's range and becomes "0x9C4A". Upper-casing also changes the
// prefix, which the replacement puts back.
QString DeviceSetting::RegisterText() const {
    // An address the manuals' notation would read as another register is
    // written in hexadecimal, which always means the address itself.
    return inNotationRange(address) ? QStringLiteral("0x%1").arg(address, 0, 16).toUpper().replace("0X", "0x")
                                    : QString::number(address);
}

// This is the place to leave a key out of logs: ToUri has to keep it, since FromUri reads that
// text back.
QString DeviceSetting::DisplayUri() const {
    return ToUri();
}
