#pragma once

#include "recordset/Connection.h"

#include <QDateTime>
#include <QString>

#include <vector>

// The checks of a record against standards as 率定检查 keeps them, with the
// numbers a drift over time is read from.
struct SavedCheck {
    qint64 id = 0;
    QDateTime time;  // UTC
    double known = 0;
    double computed = 0;
    double error = 0;    // computed − known
    double allowed = 0;  // in the value's unit, as judged then
    bool passed = true;
};

// Oldest first; none when the database keeps no checks.
std::vector<SavedCheck> SavedChecksOf(Connection& connection, const QString& table, qint64 recordId);
