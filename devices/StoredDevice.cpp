/*
 * Keeps device addresses in the settings file as text, parsing and checking them again on each
 * read.
 */
#include "devices/StoredDevice.h"

#include "base/settings/modIni.h"

namespace {

const QString kSection = QStringLiteral("MeasuringDevice");

}  // namespace

std::optional<DeviceSetting> ReadStoredDevice(const QString& key) {
    const QString uri = ReadIniIn(kSection, key);
    // Blank text counts as not set; FromUri would reject it for its missing protocol.
    if (uri.trimmed().isEmpty())
        return std::nullopt;
    try {
        return DeviceSetting::FromUri(uri);
    } catch (const DeviceError& error) {
        throw DeviceError(QStringLiteral("设置文件 %1 中 [%2] 的 %3 不能使用:%4")
                              .arg(SettingsFilePath(), kSection, key, error.Description()));
    }
}

QString StoreDevice(const QString& key, const DeviceSetting& setting) {
    return WriteIniIn(kSection, key, setting.ToUri());
}
