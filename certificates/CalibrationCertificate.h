#pragma once

#include "calc/CalibrationFit.h"
#include "calibrations/CalibrationRecords.h"

#include <QDateTime>
#include <QString>

class QPrinter;

// What a calibration certificate tells: the fit, and of whom, when, why
// and for which record. The window makes one of the fit it shows, a saved
// calibration read back makes one of what 率定记录 keeps, the command line
// of the fit it made.
struct CalibrationCertificate {
    CalibrationFit fit;
    QString table;             // 泥沙 or 水温
    qint64 recordId = 0;       // the record calibrated; 0 for none (yet)
    QString category;          // the record's
    QString name;              // the record's
    qint64 calibrationId = 0;  // the 率定ID once saved; 0 for a fit not saved
    QDateTime time;            // when it was saved, or fitted
    QString user;
    QString computer;
    QString reason;
    QString note;
};

// The certificate of a calibration as the database keeps it, its
// statistics fitted anew from its standards (RefittedCalibration).
CalibrationCertificate CertificateOfSaved(const SavedCalibration& saved);

// The certificate on A4 pages: the record and who calibrated it when and
// why, the coefficients as saved, the branches' statistics, every standard
// with its branch, fitted value and residual, and the calibration chart
// with the residuals beneath. Both need a QApplication, the charts being
// widgets (the offscreen platform does for a program without a screen).

// "" once the whole PDF is on disk, otherwise why not, in Chinese; a failed
// write leaves no part of a file and any earlier file at path as it was.
QString WriteCertificatePdf(const CalibrationCertificate& certificate, const QString& path);

// Sets the printer to A4, lets the user choose through the toolkit's print
// dialog and prints there. "" when printed or cancelled, otherwise why the
// printer could not start, in Chinese.
QString PrintCertificate(const CalibrationCertificate& certificate, QPrinter& printer);
