#pragma once

#include "devices/DeviceSetting.h"

#include <optional>

// The device each sensor is read from, kept in the settings file in a
// section of its own, [MeasuringDevice], one key per sensor ("Sediment",
// "WaterTemp") holding the device address, as the command line takes it.

// The keys of the two sensors, for every window that reads them.
inline QString SedimentDeviceKey() {
    return QStringLiteral("Sediment");
}
inline QString WaterTempDeviceKey() {
    return QStringLiteral("WaterTemp");
}

// None when the key is not set. Throws DeviceError naming the file, the
// section and the key when the stored address cannot be used.
std::optional<DeviceSetting> ReadStoredDevice(const QString& key);
// "" once stored, otherwise why not (the file is then as it was).
QString StoreDevice(const QString& key, const DeviceSetting& setting);
