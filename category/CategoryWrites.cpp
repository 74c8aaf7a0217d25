#include "category/CategoryWrites.h"

#include "data/Recordset.h"
#include "data/Schema.h"

#include <QSet>

CategoryWrites::CategoryWrites(Recordset& records, const QString& nameField)
    : records_(records), nameField_(nameField) {}

// The duplicate check and the new id read the table as it is in the file
// while the write lock is held, not the rows as they were loaded: another
// workstation may have added a category since.
bool CategoryWrites::Add(const QString& name) {
    WriteTransaction write = records_.BeginWrite();
    records_.Requery();
    bool duplicate = false;
    ForEachRecord(records_, [&] {
        duplicate = records_.Fields(nameField_).Text() == name;
        return !duplicate;
    });
    if (duplicate)
        return false;  // nothing written; the lock goes before the caller tells the user
    const qint64 id = newId();
    records_.AddNew();
    records_.Fields(Schema::CategoryId()).SetValue(id);
    records_.Fields(nameField_).SetValue(name);
    records_.UpdateBatch();
    write.Commit();
    return true;
}

// The id of the last record the table delivered, plus one. That id may
// already be held by another record (ids delivered as 5, 2 give 3, then 4,
// then 5 again): then the highest id plus one, so the new category is never
// hidden behind a duplicate key.
qint64 CategoryWrites::newId() {
    qint64 last = 0;
    qint64 highest = 0;
    QSet<qint64> held;
    ForEachRecord(records_, [&] {
        last = records_.Fields(Schema::CategoryId()).Value().toLongLong();
        highest = qMax(highest, last);
        held.insert(last);
        return true;
    });
    const qint64 candidate = last + 1;
    return held.contains(candidate) ? highest + 1 : candidate;
}

void CategoryWrites::Rename(const QString& id, const QString& name) {
    ForEachRecord(records_, [&] {
        if (records_.Fields(Schema::CategoryId()).Text() != id)
            return true;
        records_.Fields(nameField_).SetValue(name);
        return false;
    });
    records_.UpdateBatch();
}
