#pragma once

#include "calc/MeasurementRun.h"
#include "data/Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// A finished run as the measurement log keeps it.
struct LoggedRun {
    QString source;   // "模拟", or the device's address
    QString table;    // the record's table, 泥沙 or 水温
    QStringList row;  // the record's cells as the run read them: ID, 类别, 名称, ...
    Measurement measurement;
};

// A run as the log holds it, or as the calculation window has just made it
// (id 0, not yet read back): what a lab sheet and a chart show.
struct LogEntry {
    qint64 id = 0;
    QDateTime time;  // UTC
    QString user;
    QString computer;
    LoggedRun run;

    MeasurementKind Kind() const;
    // The record table's coefficient columns the run used, in order (A … U, or K D).
    QStringList CoefficientNames() const;
};

// Writes one row of 测量记录 (stamped with the time, the account and the
// computer) and its ten readings, all in one transaction. False, and
// nothing written, when the database keeps no log. Throws DbError.
bool LogMeasurement(Connection& connection, const LoggedRun& run);
