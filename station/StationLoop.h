#pragma once

#include "recordset/Connection.h"
#include "station/StationClock.h"
#include "station/StationConfig.h"
#include "station/StationReadings.h"

#include <QString>

#include <functional>

// A line for the station's log (standard error, the journal).
using StationReport = std::function<void(const QString& line)>;

// The station's loop: every slot of the schedule measures each measurement
// once, the run logged as `measure` logs it, and leaves one row of
// 测站记录 per measurement, 成功 with its 测量ID, 失败 with the reason,
// or 缺测. A run and its row are written in one transaction; a run a stop
// cut short is abandoned whole and its slot found missed at the next start.
class StationLoop {
public:
    StationLoop(StationConfig config, Connection& connection, StationClock& clock, StationReadings& readings,
                StationReport report);

    // Writes the slots passed since the last row of each measurement, as
    // far back as the limit, as 缺测; then measures slot after slot until
    // stopped, or until `wanted` slots were measured (0: no end). Returns
    // the slots measured. Throws DbError when the database fails.
    int Run(const StopRequested& stopped, int wanted = 0);

private:
    void writeMissedSinceLastStart();
    // Measures every measurement at slot; false when a stop cut it short.
    bool measureSlot(const QDateTime& slot, const StopRequested& stopped);
    void measureOne(const StationMeasurement& measurement, const QDateTime& slot, const StopRequested& stopped,
                    bool& abandoned);
    void writeMissed(const QDateTime& from, const QDateTime& before, const QString& reason);
    bool hasRow(const StationMeasurement& measurement, const QDateTime& slot);
    void writeRow(const StationMeasurement& measurement, const QDateTime& slot, const QDateTime& start,
                  const QDateTime& end, const char* result, const QString& reason, qint64 runId);

    StationConfig config_;
    Connection& connection_;
    StationClock& clock_;
    StationReadings& readings_;
    StationReport report_;
};

// 测站记录's 原因 of a slot that passed while the previous run went on.
QString StillRunningReason();
// 测站记录's 原因 of a slot that passed while the station was not running.
QString NotRunningReason();
