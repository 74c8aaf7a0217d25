#pragma once

#include "calc/CalibrationFit.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <map>
#include <optional>
#include <vector>

// Calibrations kept in the database: the record a fit's coefficients go
// into, its history, and the 率定记录 with its 率定点 that tell which
// standards every coefficient came from, written together or not at all.

// Where a calibration's coefficients go.
struct CalibrationTarget {
    qint64 recordId = 0;  // the record recalibrated; 0 for a new record
    // Of the record recalibrated: its columns as the caller read them (ID
    // first, the table's order), so that a record another workstation has
    // changed since is refused rather than overwritten; empty takes the
    // record as it is.
    QVariantList asRead;
    QString category;  // of a new record: its 类别 ("" for none) and 名称
    QString name;

    static CalibrationTarget Existing(qint64 id, QVariantList asRead = {}) { return {id, std::move(asRead), {}, {}}; }
    static CalibrationTarget NewRecord(QString category, QString name) {
        return {0, {}, std::move(category), std::move(name)};
    }
};

// What a save wrote.
struct CalibrationSaved {
    qint64 calibrationId = 0;  // 率定ID
    qint64 recordId = 0;       // the record's ID, a new record's as the database gave it
    WriteResult written;       // what the write says beyond being done (a lost answer found saved)
};

// Whether the database keeps calibrations (has 率定记录 and 率定点).
bool KeepsCalibrations(Connection& connection);

// Saves a fit into table (泥沙 or 水温, as the fit's kind): the record's
// coefficient columns get the fit's values (a single as the double its
// shortest text reads back to, so that the grids show 0.8 and the
// calculation reads the very single saved), every other column of a
// recalibrated record untouched; the history keeps the record's old values
// as an edit in the record editor does; one 率定记录 (stamped with the time,
// the account and the computer) and a 率定点 for every standard. All in one
// transaction: all of it or none. The reason must be given. Throws DbError:
// a refusal (no reason, a new record without a name, a database without the
// calibration tables, a record another workstation changed or deleted), a
// missing right on a server named as such, or the database's failure.
CalibrationSaved SaveCalibration(Connection& connection, const QString& table, const CalibrationFit& fit,
                                 const CalibrationTarget& target, const QString& reason, const QString& note);

// A calibration as 率定记录 and 率定点 keep it.
struct SavedCalibration {
    qint64 id = 0;   // 率定ID
    QDateTime time;  // UTC
    QString user;
    QString computer;
    QString table;
    qint64 recordId = 0;
    QString category;  // the record's, when it was saved
    QString name;
    QString note;
    QString reason;
    // 率定, 外部 or 调零 (Schema.h, CalibrationKind); an older row's is 率定.
    QString kind;
    QString certificate;         // of an outside lab's calibration: its certificate's number
    QString issuedBy;            // and the lab
    std::optional<double> oldA;  // of a re-zeroing: A before it
    // What the fit saved: kind, coefficients, thresholdSearched, every
    // point (the line is its 序号), RMSE, the largest residual and the
    // range; of each branch only n and R². A branch's slope, intercept and
    // standard errors are not kept (the slopes are coefficients already)
    // and stay 0 and none.
    CalibrationFit fit;
};

// Adds one row of 率定记录 of those cells (by column name; a column the
// database lacks, added later, or a cell not given, stays empty) and
// returns its 率定ID. Inside the caller's write transaction.
qint64 InsertCalibrationRow(DbSession& db, const std::map<QString, QVariant>& cells);

// One calibration with its points; throws DbError when there is none of
// that 率定ID, or the database keeps no calibrations.
SavedCalibration ReadCalibration(Connection& connection, qint64 id);
// The calibrations of a record, newest first, with their points; none when
// the database keeps no calibrations.
std::vector<SavedCalibration> CalibrationsOf(Connection& connection, const QString& table, qint64 recordId);

// A saved calibration whole again: its kept standards fitted anew with its
// own A (from the blanks where they gave it), P and U give the branches'
// slopes and standard errors that 率定记录 does not keep. Where they no
// longer give the saved coefficients to the bit (the rows edited since), or
// are refused, the calibration as it was read.
CalibrationFit RefittedCalibration(const SavedCalibration& saved);
