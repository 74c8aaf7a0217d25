#pragma once

#include "recordset/Connection.h"
#include "validity/CalibrationValidity.h"

#include <QDate>
#include <QString>

#include <vector>

// What the state of a record's calibration is made of, as the database
// keeps it: the table's rule, the record's calibrations and its checks. A
// database without 率定规则 has the default rules, one without 率定记录 or
// 率定检查 no calibrations or checks, one without the columns added later
// calibrations all of the kind 率定.

// The rule of a table (泥沙 or 水温); where none is kept, or a cell is
// empty, the defaults of ValidityRule. Throws DbError for a kept rule that
// cannot be used (a negative number of days, an unknown 误差方式).
ValidityRule RuleOf(Connection& connection, const QString& table);

// A record's calibrations, newest first, and its checks.
std::vector<CalibrationEvent> CalibrationEventsOf(Connection& connection, const QString& table, qint64 recordId);
std::vector<CheckEvent> ChecksOf(Connection& connection, const QString& table, qint64 recordId);

// The state of one record on the local day today.
CalibrationValidity ValidityOfRecord(Connection& connection, const QString& table, qint64 recordId, const QDate& today);

// Every record of both tables with its state, by table and ID: a few
// queries, however many records there are.
struct RecordValidity {
    QString table;
    qint64 id = 0;
    QString category;
    QString name;
    CalibrationValidity validity;
};
std::vector<RecordValidity> ValidityOfEveryRecord(Connection& connection, const QDate& today);
