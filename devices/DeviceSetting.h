#pragma once

#include "base/toolkit/UserError.h"
#include "devices/RegisterFormat.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// A device that cannot be reached, answers wrongly, or an address that does
// not describe a device. The text is shown to the technician unchanged.
class DeviceError : public UserError {
public:
    using UserError::UserError;
};

enum class DeviceProtocol { ModbusTcp, ModbusRtu };

// The keys of a device address' query (unit, function, register, ...) with
// their values as text, in the order given.
using DeviceKeys = QList<std::pair<QString, QString>>;

// The labels of a form's fields by the keys they edit ("register" →
// "寄存器地址"), so that a value at fault is named as the technician sees it.
using KeyLabels = QHash<QString, QString>;

// Everything needed to read one voltage from one device, kept as a single
// line of text (the device address) so that a setting can be stored, shown
// in the log and typed by hand:
//   modbus-tcp://192.168.1.20:502?unit=1&function=4&register=0&format=float32
//   modbus-rtu:///dev/ttyUSB0?baud=9600&parity=N&data=8&stop=1&unit=1
// Keys left out take the defaults below.
struct DeviceSetting {
    DeviceProtocol protocol = DeviceProtocol::ModbusTcp;

    // Modbus TCP
    QString host;
    int port = 502;

    // Modbus RTU
    QString serialPort;  // "/dev/ttyUSB0", "COM3"
    int baud = 9600;
    char parity = 'N';  // 'N', 'E' or 'O'
    int dataBits = 8;
    int stopBits = 1;

    int unit = 1;      // server (slave) id, 1..247
    int function = 4;  // 3: holding registers, 4: input registers
    int address = 0;   // 0-based register address as sent on the wire
    RegisterFormat format = RegisterFormat::UInt16;
    WordOrder order = WordOrder::ABCD;
    // The voltage, in mV as the coefficient records expect it:
    // raw * scale + offset.
    double scale = 1;
    double offset = 0;
    int intervalMs = 0;  // pause between two readings of a run
    int timeoutMs = 1000;
    int retries = 1;  // further tries after a request went unanswered

    // Throws DeviceError naming the key at fault and why.
    static DeviceSetting FromUri(const QString& uri);
    // The same from the address' parts, for a form that edits them one by
    // one: target is "host:port" ("[::1]:502") or the serial port; a key
    // with a label is named by it, the others as the address spells them.
    static DeviceSetting FromKeys(DeviceProtocol protocol, const QString& target, const DeviceKeys& keys,
                                  const KeyLabels& labels = {});
    // Every key written out, so that the text alone tells what is used;
    // FromUri(ToUri()) gives the same setting back.
    QString ToUri() const;
    // The register as FromUri reads it back: the 0-based address, or in
    // hexadecimal where the manuals' 30001/40001 notation would misread it.
    QString RegisterText() const;
    // The address as it may appear in a log or a message: nothing in a
    // setting is secret today, but a later key (a password) must not leak.
    QString DisplayUri() const;
    // "192.168.1.20:502" or "/dev/ttyUSB0", for messages.
    QString Target() const;

    bool operator==(const DeviceSetting&) const = default;
};
