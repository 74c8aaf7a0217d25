#pragma once

#include "calc/MeasurementRun.h"
#include "runlog/MeasurementLog.h"
#include "schema/Schema.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

// Log entries as the log gives them back: the record's cells, the run made
// from them on the given voltages, and who made it when.

// Ten voltages from first on, step apart.
inline std::vector<float> TenVoltages(float first, float step) {
    std::vector<float> voltages;
    for (int k = 0; k < 10; ++k)
        voltages.push_back(first + step * static_cast<float>(k));
    return voltages;
}

inline LogEntry SampleEntry(const QString& table, const QStringList& row, const std::vector<float>& voltages) {
    const MeasurementKind kind =
        table == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
    LogEntry entry;
    entry.id = 12;
    entry.time = QDateTime(QDate(2026, 3, 14), QTime(1, 59, 26), Qt::UTC);
    entry.user = QStringLiteral("tech");
    entry.computer = QStringLiteral("lab-pc-3");
    entry.run = {QStringLiteral("模拟"), table, row,
                 MeasureFromVoltages(
                     kind, [row](int position) { return row.value(position); }, voltages)};
    return entry;
}

// Sediment records whose threshold A × P (1920 mV) the readings cross, and
// water-temperature records whose results are singles with seven digits.
inline const QStringList kSedimentRow = {"7", "黄河", "花园口1号", "2400", "300", "250", "5", "0.8", "1"};
inline const QStringList kWaterRow = {"3", "河道", "浮标2号", "5", "3"};
