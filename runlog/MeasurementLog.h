#pragma once

#include "calc/MeasurementRun.h"
#include "db/DbError.h"
#include "recordset/Connection.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// A finished run as the measurement log keeps it.
struct LoggedRun {
    QString source;   // "模拟", or the device's address
    QString table;    // the record's table, 泥沙 or 水温
    QStringList row;  // the record's cells as the run read them: ID, 类别, 名称, ...
    Measurement measurement;
    // Of a run recomputed with other coefficients: the run whose voltages
    // it took (0 for a measured run), and what it used, in words.
    qint64 recomputedFrom{};
    QString note{};
};

// A run as the log holds it, or as the calculation window has just made it
// (id 0, not yet read back): what a lab sheet and a chart show.
struct LogEntry {
    qint64 id = 0;
    QDateTime time;  // UTC
    QString user;
    QString computer;
    LoggedRun run;
    // Who wrote the row as the server recorded it, role and time (UTC, ISO
    // 8601); empty in a file and in rows from before the server kept them.
    QString serverRole{};
    QString serverTime{};
    // The record's calibration when the run was made (validity/): its
    // state as words (有效至 2027-03-01, 已过期 12 天, …), the 率定ID it
    // rested on (0 for none), and whether the average lay outside the
    // range of its standards' known values; empty in runs from before.
    QString calibrationState{};
    qint64 calibrationId{};
    bool outOfRange{};

    MeasurementKind Kind() const;
    // The record table's coefficient columns the run used, in order (A … U, or K D).
    QStringList CoefficientNames() const;
};

// Writes one row of 测量记录 (stamped with the time, the account and the
// computer) and its ten readings, all in one transaction. Where the
// database has the columns, the row also keeps the state of the record's
// calibration on the local day today (validity/), the 率定ID it rests on
// and 超出率定范围 = 是 when the average result lies outside that
// calibration's range of known values. False, and nothing written, when
// the database keeps no log. Throws DbError; a server's refusal names the
// right that is missing.
bool LogMeasurement(Connection& connection, const LoggedRun& run, const QDate& today = QDate::currentDate());

// Why a run was not logged, where a failure of LogMeasurement is only that
// this account may not write the log (a server role without the right, a
// file or folder it may not write): the run itself stands and is shown or
// printed all the same. Empty for any other failure, which is a fault.
QString NotLoggedForTheAccount(const DbError& error);

// Which runs the log window lists; empty parts do not narrow it.
struct LogFilter {
    QString table;     // 泥沙, 水温, or "" for both
    QString category;  // exactly
    QString record;    // a record's ID, or a part of its 名称
    QDate from;        // local dates, both included
    QDate to;
    // Runs made under a state of their record's calibration, by its name
    // (有效, 即将到期, 已过期, 检查不合格, 未率定), and runs whose average lay
    // outside the calibration's range; runs from before have neither.
    QString calibrationState{};
    bool outOfRange{};
};

// The query of the runs a filter lets through, newest first, with its
// bound values: 测量ID, 时间, 表, 类别, 名称, 记录ID, 来源, 平均电压,
// 平均结果, 系数已改: "是" where the record has changed or gone since the
// run, "" while it is as the run found it or no history is kept, and the
// run's 率定状态 and 超出率定范围 ("" in runs or logs from before).
struct LogQuery {
    QString sql;
    QVariantList parameters;
};
LogQuery LogQueryFor(DbSession& db, const LogFilter& filter);

// One run with its readings; throws DbError when it is not in the log.
LogEntry ReadLogEntry(Connection& connection, qint64 id);

// The history row (历史ID) that keeps the version of the record the run
// used, where the record has changed or gone since; none while it is as
// the run found it or the database keeps no history.
std::optional<qint64> UsedVersion(Connection& connection, const LogEntry& entry);
