#pragma once

#include "base/toolkit/UserError.h"
#include "devices/DeviceSetting.h"

#include <QString>

#include <vector>

// A station's configuration file that cannot be used; the text names the
// file, the section and the key.
class StationConfigError : public UserError {
public:
    using UserError::UserError;
};

// One sensor the station measures at every slot: [Measurement NAME].
struct StationMeasurement {
    QString name;   // 测站记录's 测量
    QString table;  // 泥沙 or 水温
    qint64 recordId = 0;
    DeviceSetting device;
};

struct StationConfig {
    QString name;      // [Station] Name: 测站记录's 站点
    QString database;  // a file path (relative ones from the file's folder) or a server URI
    qint64 everySeconds = 0;
    // How far back the slots passed while the station was not running are
    // written as 缺测 when it starts again.
    qint64 missedLimitSeconds = 7 * 86400;
    std::vector<StationMeasurement> measurements;
};

// Reads and checks the whole file before anything runs (the program's INI
// reader: UTF-8 with or without a byte-order mark, or GBK). Throws
// StationConfigError naming the file, the section and the key at fault.
StationConfig ReadStationConfig(const QString& path);
