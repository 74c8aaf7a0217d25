#pragma once

#include "calc/CalibrationFit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// A fit as the window and the certificate show it, in the same texts: a
// table is its heading row and then a row per entry.

// A fitted value, a residual or a statistic: six significant digits, as
// far as a fit of measured standards means anything.
QString FittedText(double value);
// A standard's own numbers (known value, voltage, spread): up to eight
// significant digits, more than any standard is known to.
QString EnteredText(double value);

// The coefficients' names over their saved texts.
QList<QStringList> CoefficientTable(const CalibrationFit& fit);
// Every standard, used or not: its line, known value, voltage, readings
// and their spread, whether used, the branch it falls in, the fitted
// value, the residual and the relative residual in per cent.
QList<QStringList> StandardsTable(const CalibrationFit& fit);
// Per branch: its standards, the coefficients it gave as saved, the
// standard errors of the line's slope and intercept ("—" where none) and R².
QList<QStringList> BranchTable(const CalibrationFit& fit);
// The whole fit, label and text, in two lines: how the threshold came
// about, RMSE and the largest residual; the calibrated range.
using SummaryLine = QList<std::pair<QString, QString>>;
QList<SummaryLine> FitSummary(const CalibrationFit& fit);
