#pragma once

#include "history/CoefficientHistory.h"
#include "recordset/Recordset.h"

#include <QString>

// What restoring a deleted record came to, for the window to tell the user.
struct RestoredRecord {
    qint64 oldId = 0;     // the ID the record had when it was deleted
    qint64 newId = 0;     // the ID it has now
    bool idKept = false;  // no record held the old ID, so it has it again
    QString name;
    WriteResult written;  // what the write says beyond being done
};

// Brings back what a coefficient table's history keeps, through the table's
// record set: a restore is an ordinary change, and the values it replaces
// reach the history like those of any other. A step that fails throws
// DbError; a restore it interrupts is dropped first, so nothing half
// restored waits for the next Update.
class HistoryRestore {
public:
    HistoryRestore(Recordset& records, const CoefficientHistory& history);

    // The version's values, every column but the key, become a pending edit
    // of the current record: UpdateBatch writes them, CancelUpdate drops them.
    void StageVersion(const RecordVersion& version);
    // Adds the deleted record back, under its old ID while no record holds
    // it and under a new one otherwise, writes it at once and makes it the
    // current record.
    RestoredRecord RestoreDeleted(const RecordVersion& record);

private:
    Recordset& records_;
    const CoefficientHistory& history_;
};
