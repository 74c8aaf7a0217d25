#pragma once

#include "calibrations/CalibrationRecords.h"
#include "recordset/Connection.h"

#include <QDate>
#include <QString>

// The calibrations that are no fit of standards, kept in 率定记录 beside
// the fits: a certificate of an outside lab, and a new blank voltage A.
// Both need the columns 类型 and the others added later (upgrade adds
// them); a database without them is refused, nothing written.

// An outside lab's calibration of the record, on that local day, with the
// certificate's number, the lab and a note: a 率定记录 of kind 外部 with the
// record's coefficients as they are and no points. The record is not
// changed. Throws DbError.
CalibrationSaved RegisterExternalCalibration(Connection& connection, const QString& table, qint64 recordId,
                                             const QDate& date, const QString& certificate, const QString& lab,
                                             const QString& note);

// A sediment record's A becomes the blank voltage measured in clear water
// (as the single the conversion takes, saved as its shortest text reads),
// every other coefficient as it was; the history keeps the record's old
// values as an edit does, and a 率定记录 of kind 调零 the old A (原A), the
// new one and the reason, which must be given. All in one transaction.
// Throws DbError.
CalibrationSaved SaveRezero(Connection& connection, qint64 recordId, float blank, const QString& reason,
                            const QString& note);
