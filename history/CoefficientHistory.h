#pragma once

#include "recordset/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

// One earlier version of a coefficient record, as its history keeps it.
struct RecordVersion {
    qint64 historyId = 0;
    QString operation;  // "修改" or "删除": what was done to this version
    QString time;       // when, UTC, ISO 8601
    QString user;
    QString host;
    QVariantList values;   // the record's columns, in the table's order, ID first
    bool idInUse = false;  // of a deleted record: a record holds its ID now
    // Of a deleted record: it is back, under its ID with its values (now, or
    // before a later change of it): a restore, not another record.
    bool restored = false;
    // Who wrote the history row as the server recorded it, role and time
    // (UTC, ISO 8601); empty in a file and in rows from before the server
    // kept them.
    QString serverRole{};
    QString serverTime{};
};

// Reads the history of a coefficient table: the earlier versions of one
// record and the records that were deleted. It never writes; the record set
// writes the history with every change.
class CoefficientHistory {
public:
    CoefficientHistory(Connection& connection, const QString& recordTable);

    // False for a database without the history table: it keeps none.
    bool Available() const { return available_; }
    const QStringList& Columns() const { return columns_; }
    // Newest first.
    std::vector<RecordVersion> VersionsOf(qint64 id) const;
    // The last versions of deleted records, newest deletion first, each
    // telling whether a record holds its ID now (a restored one, or another).
    std::vector<RecordVersion> DeletedRecords() const;
    bool IdInUse(qint64 id) const;

private:
    std::vector<RecordVersion> deletions() const;
    bool isBack(const RecordVersion& deletion) const;
    std::vector<RecordVersion> read(const QString& extraColumn, const QString& condition,
                                    const QVariantList& parameters) const;

    Connection& connection_;
    QString table_;
    QString historyTable_;
    QStringList columns_;
    bool available_ = false;
};
