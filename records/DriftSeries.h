#pragma once

#include "history/CoefficientHistory.h"
#include "validity/SavedChecks.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <vector>

// What a record's drift chart draws, apart from the chart: its checks'
// errors over time against the allowed band, and each coefficient across
// its history versions.
struct DriftSeries {
    // x: the check's time in milliseconds since the epoch (UTC).
    QList<QPointF> errors;
    QList<QPointF> upper;  // +allowed at each check
    QList<QPointF> lower;  // −allowed
    struct Coefficient {
        QString name;
        // x: the version's number, 1 the oldest kept, the last the record
        // as it is now; a version where the coefficient was empty has no point.
        QList<QPointF> values;
    };
    std::vector<Coefficient> coefficients;
};

// From the record's checks (oldest first), its history versions (newest
// first, as the history reads them, values in columns' order) and its
// current values in the same order.
DriftSeries DriftOf(const std::vector<SavedCheck>& checks, const QStringList& columns,
                    const std::vector<RecordVersion>& versions, const QVariantList& current,
                    const QStringList& coefficientNames);
