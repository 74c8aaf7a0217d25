#pragma once

#include "runlog/MeasurementLog.h"

#include <QString>

// A logged run looked at again with other coefficients: its ten voltages,
// as the log keeps them, converted once more exactly as a run converts
// them, with another record of its table or with a version of a record
// that its table's history keeps. The original run is never changed.

// Where the coefficients come from: a record's ID, or a history row's 历史ID.
struct CoefficientSource {
    enum class Kind { Record, Version };
    Kind kind = Kind::Record;
    qint64 id = 0;
};

struct RecomputedRun {
    LogEntry original;
    // The run as it would be logged: 来源 重算, the record's cells as the
    // coefficients were taken (ID, 类别, 名称, …), the measurement from the
    // original voltages, the original's 测量ID and what was used in words.
    LoggedRun run;
};

// Throws DbError for a run or a source the database does not have, or a
// run without its ten readings; MeasurementError for coefficients that
// cannot convert them.
RecomputedRun RecomputeRun(Connection& connection, qint64 runId, const CoefficientSource& source);

// Logs the recomputed run as a new entry (LogMeasurement) and returns
// its 测量ID. Throws DbError, and writes nothing, where the log cannot name
// the original run (upgrade adds the column).
qint64 LogRecomputedRun(Connection& connection, const RecomputedRun& recomputed);
