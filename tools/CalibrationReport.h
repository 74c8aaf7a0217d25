#pragma once

#include "calc/CalibrationFit.h"

#include <QByteArray>
#include <QString>

// A fit as veradun-dbtool calibrate prints it: for a technician, the
// coefficients as they would be saved, the standards with their branch,
// fitted value and residual, and the statistics; for a program, the same as
// one JSON object.
QString CalibrationReportText(const QString& table, const CalibrationFit& fit);
QByteArray CalibrationReportJson(const CalibrationFit& fit);
