/*
 * Turns a station's INI file into a StationConfig, or throws StationConfigError at the first entry
 * it cannot use. ReadStationConfig builds a ConfigReader, whose read takes the [Station] section
 * first and then each measurement section in turn. The helpers required, duration and measurement
 * hand back checked values, and refuse is how they and read report a fault in a given section and
 * key. No partly filled configuration reaches the caller.
 */
#include "station/StationConfig.h"

#include "base/settings/modIni.h"
#include "station/SlotTimes.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kStation = QStringLiteral("Station");
const QString kMeasurementPrefix = QStringLiteral("Measurement ");

// The longest period and limit taken: a day's slots, a year's gap.
constexpr qint64 kLongestEvery = 86400;
constexpr qint64 kLongestMissedLimit = 366 * 86400;

class ConfigReader {
public:
    explicit ConfigReader(const QString& path) : path_(path), ini_(path) {}

    [[noreturn]] void refuse(const QString& section, const QString& key, const QString& why) const {
        throw StationConfigError(
            QStringLiteral("测站配置文件“%1”的 [%2] 中 %3 %4").arg(QDir::toNativeSeparators(path_), section, key, why));
    }

    QString required(const QString& section, const QString& key) const {
        const QString value = ini_.Value(section, key).trimmed();
        if (value.isEmpty())
            refuse(section, key, QStringLiteral("没有填写。"));
        return value;
    }

    qint64 duration(const QString& section, const QString& key, const QString& value, qint64 longest) const {
        // DurationSeconds gives 0 for text it cannot parse, so one test covers that and a written
        // zero. With the limit of 86400 for Every, 24h passes and 25h, 90000 seconds, is refused;
        // the message shows the limit as 1 day.
        const qint64 seconds = DurationSeconds(value);
        if (seconds <= 0 || seconds > longest)
            refuse(section, key,
                   QStringLiteral("“%1”不是可用的时长(如 30s、10min、1h、7d,大于 0,最长 %2 天)。")
                       .arg(value)
                       .arg(longest / 86400));
        return seconds;
    }

    StationMeasurement measurement(const QString& section) const {
        StationMeasurement measured;
        measured.name = section.mid(kMeasurementPrefix.size()).trimmed();
        if (measured.name.isEmpty())
            refuse(section, QStringLiteral("(节名)"), QStringLiteral("缺少测量的名称,应写作 [Measurement 名称]。"));
        measured.table = required(section, QStringLiteral("Table"));
        if (measured.table != QStringLiteral("泥沙") && measured.table != QStringLiteral("水温"))
            refuse(section, QStringLiteral("Table"), QStringLiteral("“%1”不是 泥沙 或 水温。").arg(measured.table));
        const QString record = required(section, QStringLiteral("Record"));
        bool isNumber = false;
        measured.recordId = record.toLongLong(&isNumber);
        if (!isNumber || measured.recordId <= 0)
            refuse(section, QStringLiteral("Record"), QStringLiteral("“%1”不是记录的 ID(正整数)。").arg(record));
        const QString device = required(section, QStringLiteral("Device"));
        // A device error is turned into a StationConfigError, so that it names the file, section
        // and key like the others.
        try {
            measured.device = DeviceSetting::FromUri(device);
        } catch (const DeviceError& error) {
            refuse(section, QStringLiteral("Device"), error.Description());
        }
        return measured;
    }

    StationConfig read() const {
        if (!QFileInfo(path_).isFile() || !QFileInfo(path_).isReadable())
            throw StationConfigError(
                QStringLiteral("测站配置文件“%1”不存在或不能读取。").arg(QDir::toNativeSeparators(path_)));
        const QStringList sections = ini_.Sections();
        if (!sections.contains(kStation))
            refuse(kStation, QStringLiteral("(节)"), QStringLiteral("缺少这一节。"));
        StationConfig config;
        config.name = required(kStation, QStringLiteral("Name"));
        config.database = required(kStation, QStringLiteral("Database"));
        // Text with :// is taken as a server URI and left as it is. A relative file path is
        // resolved against the folder of the configuration file, so the station's working
        // directory does not decide which database is opened.
        if (!config.database.contains(QStringLiteral("://")) && QFileInfo(config.database).isRelative())
            config.database = QFileInfo(path_).absoluteDir().filePath(config.database);
        config.everySeconds =
            duration(kStation, QStringLiteral("Every"), required(kStation, QStringLiteral("Every")), kLongestEvery);
        // Optional: absent or blank, it leaves the seven days that StationConfig starts with.
        if (const QString limit = ini_.Value(kStation, QStringLiteral("MissedLimit")).trimmed(); !limit.isEmpty())
            config.missedLimitSeconds = duration(kStation, QStringLiteral("MissedLimit"), limit, kLongestMissedLimit);
        // Names must differ because StationLoop finds a slot's row by station, measurement name
        // and time; with two alike, the second would find the first's row and be skipped.
        QSet<QString> names;
        for (const QString& section : sections) {
            if (section == kStation)
                continue;
            // A bare [Measurement] is let through here, so that measurement refuses it with the
            // message about the missing name.
            if (!section.startsWith(kMeasurementPrefix) && section != kMeasurementPrefix.trimmed())
                refuse(section, QStringLiteral("(节名)"), QStringLiteral("不是 [Station] 或 [Measurement 名称]。"));
            StationMeasurement measured = measurement(section);
            if (names.contains(measured.name))
                refuse(section, QStringLiteral("(节名)"), QStringLiteral("与前面的一节重名。"));
            names.insert(measured.name);
            config.measurements.push_back(std::move(measured));
        }
        if (config.measurements.empty())
            refuse(QStringLiteral("Measurement 名称"), QStringLiteral("(节)"),
                   QStringLiteral("一节也没有:测站至少要有一项测量。"));
        return config;
    }

private:
    QString path_;
    IniFileText ini_;
};

}  // namespace

StationConfig ReadStationConfig(const QString& path) {
    return ConfigReader(path).read();
}
