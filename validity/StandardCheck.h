#pragma once

#include "recordset/Connection.h"
#include "validity/CalibrationValidity.h"

#include <QString>

// A check of a sensor against a standard of known value between
// calibrations: the record's coefficients convert the standard's voltage,
// and the value they give is judged against the known one under the
// table's rule.
struct StandardCheck {
    QString table;  // 泥沙 or 水温
    qint64 recordId = 0;
    double known = 0;
    double voltage = 0;  // the mean of the readings, the single the conversion took
    int readings = 1;
    double computed = 0;  // what the conversion gives the voltage, bit for bit as a run's reading
    // Set by Judged: computed − known, the largest error allowed in the
    // value's unit, and whether the error is within it (exactly at it passes).
    double error = 0;
    double allowed = 0;
    bool passed = false;
    QString note{};
};

// The check judged: the allowed error is the rule's (绝对), or that many
// percent of the known value (相对, so 0 for a known value of 0).
StandardCheck Judged(StandardCheck check, const ValidityRule& rule);

// Keeps the judged check as a row of 率定检查 (stamped with the time, the
// account and the computer) and returns its 检查ID. Throws DbError: a
// database without 率定检查 (upgrade adds it), a missing right on a server
// named as such, or the database's failure; nothing is written then.
qint64 SaveStandardCheck(Connection& connection, const StandardCheck& check);
