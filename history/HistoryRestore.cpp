#include "history/HistoryRestore.h"

#include "db/DbError.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"

namespace {

// Runs a step that makes pending changes; when it fails, what it had made is
// dropped before the failure goes on to the caller.
template <typename Step>
void droppedOnFailure(Recordset& records, Step step) {
    try {
        step();
    } catch (const DbError&) {
        try {
            records.CancelUpdate();
        } catch (const DbError&) {
            // The step's failure is the one the user is told about.
        }
        throw;
    }
}

}  // namespace

HistoryRestore::HistoryRestore(Recordset& records, const CoefficientHistory& history)
    : records_(records), history_(history) {}

void HistoryRestore::StageVersion(const RecordVersion& version) {
    const QStringList& columns = history_.Columns();
    droppedOnFailure(records_, [&] {
        for (int c = 1; c < columns.size(); ++c)  // the history's columns begin with the key, never restored
            records_.Fields(columns[c]).SetValue(version.values.value(c));
    });
}

RestoredRecord HistoryRestore::RestoreDeleted(const RecordVersion& record) {
    const QStringList& columns = history_.Columns();
    RestoredRecord restored;
    restored.oldId = record.values.value(0).toLongLong();
    restored.idKept = !history_.IdInUse(restored.oldId);
    records_.AddNew();
    droppedOnFailure(records_, [&] {
        // Without its old ID the database gives the record a new one.
        for (int c = restored.idKept ? 0 : 1; c < columns.size(); ++c)
            records_.Fields(columns[c]).SetValue(record.values.value(c));
        restored.written = records_.UpdateBatch(3);
    });
    records_.MoveLast();  // a written addition stays the last row
    restored.name = records_.Fields(Schema::RecordName()).Text();
    restored.newId = records_.Fields(Schema::RecordId()).Value().toLongLong();
    return restored;
}
