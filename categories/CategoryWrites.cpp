#include "categories/CategoryWrites.h"

#include "db/SqlCommon.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"

#include <QSet>

CategoryWrites::CategoryWrites(Connection& connection, Recordset& categories, const CategoryTables& tables)
    : connection_(connection), categories_(categories), tables_(tables) {}

bool CategoryWrites::moveToChosen(const QString& id) {
    ForEachRecord(categories_, [&] { return categories_.Fields(Schema::CategoryId()).Text() != id; });
    return !categories_.IsEOF();
}

std::optional<QString> CategoryWrites::NameOf(const QString& id) {
    if (!moveToChosen(id))
        return std::nullopt;
    return categories_.Fields(tables_.nameField).Text();
}

// Counted in the database, not in the rows the list was loaded from:
// another workstation may have written since.
int CategoryWrites::count(const QString& table, const QString& column, const QString& value) {
    Recordset counted;
    counted.Open(
        QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(QuotedIdentifier(table), QuotedIdentifier(column)),
        connection_, Recordset::adOpenKeyset, Recordset::adLockOptimistic, {value});
    return counted.Fields(0).Value().toInt();
}

bool CategoryWrites::NameTaken(const QString& name, const QString& current) {
    return name != current && count(tables_.categories, tables_.nameField, name) > 0;
}

int CategoryWrites::RecordsOf(const QString& name) {
    return count(tables_.records, Schema::RecordCategory(), name);
}

int CategoryWrites::RecordsLeftWithout(const QString& name) {
    return count(tables_.categories, tables_.nameField, name) > 1 ? 0 : RecordsOf(name);
}

// The duplicate check and the new id read the table as it is in the file
// while the write lock is held, not the rows as they were loaded: another
// workstation may have added a category since.
std::optional<WriteResult> CategoryWrites::Add(const QString& name) {
    WriteTransaction write = categories_.BeginWrite();
    categories_.Requery();
    // The rows just read are the table as the lock finds it: no count of its own.
    bool taken = false;
    ForEachRecord(categories_, [&] {
        taken = categories_.Fields(tables_.nameField).Text() == name;
        return !taken;
    });
    if (taken)
        return std::nullopt;  // nothing written; the lock goes before the caller tells the user
    const qint64 id = newId();
    categories_.AddNew();
    categories_.Fields(Schema::CategoryId()).SetValue(id);
    categories_.Fields(tables_.nameField).SetValue(name);
    return categories_.UpdateBatchCommitting(write);
}

// The id of the last record the table delivered, plus one. That id may
// already be held by another record (ids delivered as 5, 2 give 3, then 4,
// then 5 again): then the highest id plus one, so the new category is never
// hidden behind a duplicate key.
qint64 CategoryWrites::newId() {
    qint64 last = 0;
    qint64 highest = 0;
    QSet<qint64> held;
    ForEachRecord(categories_, [&] {
        last = categories_.Fields(Schema::CategoryId()).Value().toLongLong();
        highest = qMax(highest, last);
        held.insert(last);
        return true;
    });
    const qint64 candidate = last + 1;
    return held.contains(candidate) ? highest + 1 : candidate;
}

// The category's own row is not read again: renaming over another
// program's change of it must fail, and take the carried records back with it.
std::optional<WriteResult> CategoryWrites::Rename(const QString& id, const QString& name, bool carry) {
    WriteTransaction write = categories_.BeginWrite();
    const std::optional<QString> old = NameOf(id);
    if (!old)
        return WriteResult();
    if (NameTaken(name, *old))
        return std::nullopt;
    if (carry)
        carryRecords(*old, name);
    categories_.Fields(tables_.nameField).SetValue(name);
    return categories_.UpdateBatchCommitting(write);
}

// Through a record set, so that every carried record's history row is written.
void CategoryWrites::carryRecords(const QString& from, const QString& to) {
    Recordset records;
    records.Open(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                     .arg(QuotedIdentifier(tables_.records), QuotedIdentifier(Schema::RecordCategory())),
                 connection_, Recordset::adOpenKeyset, Recordset::adLockBatchOptimistic, {from});
    ForEachRecord(records, [&] {
        records.Fields(Schema::RecordCategory()).SetValue(to);
        return true;
    });
    records.UpdateBatch();  // inside the rename's transaction: its COMMIT tells
}

WriteResult CategoryWrites::Delete(const QString& id, const QString& name) {
    if (NameOf(id) == name)
        return categories_.Delete();
    return WriteResult();
}
