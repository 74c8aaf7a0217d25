// Changing the rows: pending values, additions, deletes, and the batch that
// writes them, every update and delete checked against the values read.
#include "recordset/Recordset.h"

#include "recordset/RecordsetStorage.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <span>

namespace {

const QString kConflict = QStringLiteral("记录已被其他用户或程序修改或删除,本次更改没有保存。");

// A text the database would cut short is refused instead, naming the field.
QString storableText(const DbSession& database, const QString& field, const QString& text) {
    if (text.contains(QChar(0)) && !database.keepsNulInText())
        throw DbError(QStringLiteral("字段 %1 的文本含有空字符(NUL),服务器数据库不能保存它,本次更改没有保存。"
                                     "请删去这个字符。")
                          .arg(field));
    return text;
}

// After a lost COMMIT the record could not be read back either: what cannot
// be told, what to do, and why it could not be read.
QString unreadAfterReconnect(const QString& lost, const QString& untold, const QString& cause) {
    return lost + QStringLiteral(
                      "无法读回记录,不能确定%1。下一次操作时程序会再次重新连接,"
                      "请在那以后刷新,查看记录的当前内容。\n%2")
                      .arg(untold, cause);
}

}  // namespace

// Leaving a changed row writes it (immediate update); a write that fails
// keeps the row current so that nothing typed is lost.
void Recordset::leaveCurrentRow() {
    const int row = CurrentRow();
    // Nothing pending is the common case of every move: it costs no lookup
    // of the row's slot, which grows with the set.
    if (lockType_ != adLockOptimistic || row < 0 || storage_->changes.empty())
        return;
    if (const int slot = slotOf(row); storage_->meta[slot].dirty)
        if (const WriteResult written = writeRows({{slot, &storage_->changes.at(slot)}}); written.AnswerLost())
            emit SavedAfterLostAnswer(written.Notice());
}

void Recordset::setValue(int column, const QVariant& value) {
    const int row = requireCurrent();
    requireUpdatable();
    const int slot = slotOf(row);
    storage_->changes[slot][column] = value;
    storage_->meta[slot].dirty = true;
    emit RowChanged(row);
}

WriteTransaction Recordset::BeginWrite() const {
    requireOpen();
    return WriteTransaction(connection_);
}

bool Recordset::HasPendingChanges() const {
    return !storage_->changes.empty();
}

// A typed text becomes the field's type here, at write time, so a wrong
// entry is refused with a clear message and stays pending for correction.
QVariant Recordset::converted(int column, const QVariant& value, const DbSession& database) const {
    const Storage::Field& field = storage_->fields[column];
    if (!value.isValid() || value.isNull())
        return QVariant();
    const bool isText = value.typeId() == QMetaType::QString;
    const QString text = isText ? value.toString().trimmed() : QString();
    switch (field.type) {
    case ValueType::Real: {
        if (!isText)
            return QVariant(value.toDouble());
        if (text.isEmpty())
            return QVariant();
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            throw DbError(QStringLiteral("字段 %1 只能保存数字,“%2”不是数字。").arg(field.name, value.toString()));
        return QVariant(number);
    }
    case ValueType::Integer: {
        if (!isText)
            return QVariant(value.toLongLong());
        if (text.isEmpty())
            return QVariant();
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("字段 %1 只能保存整数,“%2”不是整数。").arg(field.name, value.toString()));
        return QVariant(number);
    }
    case ValueType::Text:
        return QVariant(storableText(database, field.name, value.toString()));
    case ValueType::Any:
        return isText ? QVariant(storableText(database, field.name, value.toString())) : value;
    }
    return value;
}

// Matches the row by its key and only while every column still holds the
// value it was read with: a row another program changed matches nothing.
QString Recordset::unchangedRowCondition() const {
    QStringList checks{rowKey_ + QStringLiteral(" = ?")};
    for (const Storage::Field& field : storage_->fields)
        checks << QuotedIdentifier(field.column) + QStringLiteral(" IS NOT DISTINCT FROM ?");
    return checks.join(QLatin1String(" AND "));
}

void Recordset::bindUnchangedRow(DbStatement& statement, int slot, int firstIndex) const {
    statement.bind(firstIndex, storage_->meta[slot].key);
    statement.bindCells(firstIndex + 1, storage_->cells, slot, storage_->everyColumn);
}

// What one writeRows takes to the database. Everything is converted first,
// into a staging store (each text encoded once, bound from there and copied
// from there): a refused value must stop the write before any row reaches
// the file.
struct Recordset::WriteBatch {
    struct Row {
        int slot = 0;
        bool insert = false;
        std::size_t firstColumn = 0;  // the written columns: writtenColumns[firstColumn, +columnCount)
        std::size_t columnCount = 0;
        int staged = 0;     // the staged row holding their new values
        int inserted = -1;  // a new row: the row of `inserted` the database gave back
    };
    class Statements;

    WriteBatch(Recordset& owner, const std::vector<Change>& targets);
    // All rows or none; inside a caller's transaction, committed with its
    // work, or as committing's last work, committing it.
    WriteResult execute(WriteTransaction* committing);
    void forgetNewKeys();
    std::span<const int> columnsOf(const Row& row) const {
        return std::span<const int>(writtenColumns.data() + row.firstColumn, row.columnCount);
    }

    Recordset& recordset;
    std::vector<Row> rows;
    std::vector<int> writtenColumns;  // one list for all rows: no allocation per row
    CellStore staged;
    // A new row comes back as the database made it (key and defaults filled in).
    CellStore inserted;

private:
    int insertedSoFar = 0;
    void insertRow(Statements& statements, Row& row);
    void updateRow(Statements& statements, const Row& row);
};

// The statements of one batch, each prepared once: one per kind of write and
// set of written columns, and the journal's. They are done before the
// transaction ends.
class Recordset::WriteBatch::Statements {
public:
    Statements(const Recordset& recordset, DbSession& db);
    DbStatement& forRow(bool insert, std::span<const int> columns);
    RowJournal::Entries& journal();
    void finish();

private:
    QString sql(bool insert, std::span<const int> columns) const;

    const Recordset& recordset_;
    DbSession& db_;
    const QString table_;
    QString returning_;
    std::map<std::pair<bool, std::vector<int>>, std::unique_ptr<DbStatement>> prepared_;
    // The last one asked for, with what it writes.
    DbStatement* last_ = nullptr;
    bool lastInsert_ = false;
    std::span<const int> lastColumns_;
    std::unique_ptr<RowJournal::Entries> journalEntries_;
};

Recordset::WriteBatch::WriteBatch(Recordset& owner, const std::vector<Change>& targets)
    : recordset(owner), staged(owner.fieldCount()), inserted(owner.fieldCount()) {
    // Asked once: each asking looks whether the server connection is still there.
    const DbSession& db = recordset.database();
    rows.reserve(targets.size());
    for (const auto& [slot, pending] : targets) {
        Row row;
        row.slot = slot;
        row.insert = recordset.storage_->meta[slot].isNew;
        row.staged = staged.appendEmptyRow();
        row.firstColumn = writtenColumns.size();
        row.columnCount = pending->size();
        for (const auto& [column, value] : *pending) {
            writtenColumns.push_back(column);
            staged.set(row.staged, column, recordset.converted(column, value, db));
        }
        rows.push_back(row);
    }
}

WriteResult Recordset::WriteBatch::execute(WriteTransaction* committing) {
    WriteResult result;
    try {
        DbSession& db = recordset.database();
        std::optional<WriteTransaction> own;
        if (!committing)
            own.emplace(recordset.connection_);
        Statements statements(recordset, db);
        for (Row& row : rows) {
            if (row.insert)
                insertRow(statements, row);
            else if (row.columnCount > 0)
                updateRow(statements, row);
        }
        statements.finish();
        (committing ? *committing : *own).Commit();
        // The new rows came back with the answers the commit read.
        if (inserted.rows() != std::ranges::count_if(rows, [](const Row& row) { return row.insert; }))
            throw DbError(QStringLiteral("新记录写入后无法读回。"));
    } catch (const LostCommitError&) {
        result = recordset.settleLostCommit(*this);
    } catch (const DbError&) {
        forgetNewKeys();
        throw;
    }
    // Told once committed, when the new rows' keys are known (on the server
    // they come with the COMMIT's answers): at once, or with the transaction
    // around this one when it commits.
    for (const Row& row : rows)
        if (row.insert || row.columnCount > 0)
            Connection::NoteWritten(*recordset.connection_, recordset.baseTable_,
                                    recordset.storage_->meta[row.slot].key, &recordset);
    return result;
}

// The transaction rolls back as it goes; the new rows have no key then.
void Recordset::WriteBatch::forgetNewKeys() {
    for (const Row& row : rows)
        if (row.insert)
            recordset.storage_->meta[row.slot].key = 0;
}

void Recordset::WriteBatch::insertRow(Statements& statements, Row& row) {
    DbStatement& statement = statements.forRow(true, columnsOf(row));
    statement.reset();
    statement.bindCells(1, staged, row.staged, columnsOf(row));
    // The key is undone by execute if the transaction fails. The rows come
    // back in the order they were sent.
    statement.runInto(inserted, 1, &recordset.storage_->meta[row.slot].key);
    row.inserted = insertedSoFar++;
}

void Recordset::WriteBatch::updateRow(Statements& statements, const Row& row) {
    DbStatement& statement = statements.forRow(false, columnsOf(row));
    statement.reset();
    statement.bindCells(1, staged, row.staged, columnsOf(row));
    // The row as it is before the update; the update's check then makes sure
    // it is what was read, or undoes this with the rest.
    if (recordset.journal_)
        statements.journal().record(RowJournal::Event::Changed, recordset.storage_->meta[row.slot].key);
    recordset.bindUnchangedRow(statement, row.slot, 1 + static_cast<int>(row.columnCount));
    statement.runChangingOneRow(kConflict);
}

Recordset::WriteBatch::Statements::Statements(const Recordset& recordset, DbSession& db)
    : recordset_(recordset), db_(db), table_(QuotedIdentifier(recordset.baseTable_)) {
    QStringList allColumns{recordset.rowKey_};
    for (const Storage::Field& field : recordset.storage_->fields)
        allColumns << QuotedIdentifier(field.column);
    returning_ = QStringLiteral(" RETURNING ") + allColumns.join(QLatin1Char(','));
}

DbStatement& Recordset::WriteBatch::Statements::forRow(bool insert, std::span<const int> columns) {
    // Most batches write the same columns row after row: no lookup then.
    if (last_ && lastInsert_ == insert && std::ranges::equal(lastColumns_, columns))
        return *last_;
    auto& statement = prepared_[{insert, std::vector<int>(columns.begin(), columns.end())}];
    if (!statement)
        statement = db_.prepare(sql(insert, columns));
    last_ = statement.get();
    lastInsert_ = insert;
    lastColumns_ = columns;
    return *statement;
}

QString Recordset::WriteBatch::Statements::sql(bool insert, std::span<const int> columns) const {
    QStringList names, marks, sets;
    for (int column : columns) {
        const QString name = QuotedIdentifier(recordset_.storage_->fields[column].column);
        names << name;
        marks << QStringLiteral("?");
        sets << name + QStringLiteral(" = ?");
    }
    if (insert && names.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table_) + returning_;
    if (insert)
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(table_, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))) +
               returning_;
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(table_, sets.join(QLatin1Char(',')), recordset_.unchangedRowCondition());
}

// The first row to need it begins it.
RowJournal::Entries& Recordset::WriteBatch::Statements::journal() {
    if (!journalEntries_)
        journalEntries_ = recordset_.journal_->begin(db_);
    return *journalEntries_;
}

void Recordset::WriteBatch::Statements::finish() {
    prepared_.clear();
    last_ = nullptr;
    journalEntries_.reset();
}

// Whether the row with this key holds these values, as the conflict check
// compares them.
bool Recordset::holdsRow(DbStatement& check, qint64 key, const CellStore& cells, int row) const {
    check.reset();
    check.bind(1, key);
    check.bindCells(2, cells, row, storage_->everyColumn);
    return check.step();
}

// Whether the table has a row of this key.
bool Recordset::holdsKey(DbSession& db, qint64 key) const {
    const std::unique_ptr<DbStatement> found =
        db.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(QuotedIdentifier(baseTable_), rowKey_));
    found->bind(1, key);
    return found->step();
}

// Whether a row holds what a new row of the batch wrote, its key aside.
bool Recordset::holdsValues(DbSession& db, const WriteBatch& batch, std::size_t index) const {
    const WriteBatch::Row& row = batch.rows[index];
    QStringList checks;
    for (int column : batch.columnsOf(row))
        checks << QuotedIdentifier(storage_->fields[column].column) + QStringLiteral(" IS NOT DISTINCT FROM ?");
    const std::unique_ptr<DbStatement> found = db.prepare(
        QStringLiteral("SELECT 1 FROM %1%2")
            .arg(QuotedIdentifier(baseTable_),
                 checks.isEmpty() ? QString() : QStringLiteral(" WHERE ") + checks.join(QLatin1String(" AND "))));
    found->bindCells(1, batch.staged, row.staged, batch.columnsOf(row));
    return found->step();
}

// The COMMIT of a batch went out and its answer never came. After
// reconnecting, the first written row that tells is read again: a new row
// is there under the key the server gave it, or not; a changed row holds the
// new values, or still the ones read. The transaction was all or nothing,
// so that one row tells for all. Saved, the rows take what was written and
// the write returns, with a notice; otherwise the changes stay pending and
// the write fails. Either way the user is told.
WriteResult Recordset::settleLostCommit(WriteBatch& batch) {
    enum class Outcome { Unknown, Saved, NotSaved };
    Outcome outcome = Outcome::Unknown;
    bool sameValuesFound = false;
    QString unread;
    try {
        DbSession& db = database();  // reconnects
        const std::unique_ptr<DbStatement> holds = db.prepare(
            QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(QuotedIdentifier(baseTable_), unchangedRowCondition()));
        CellStore written(fieldCount());
        for (const WriteBatch::Row& row : batch.rows) {
            const qint64 key = storage_->meta[row.slot].key;
            if (row.insert && key != 0) {
                outcome = holdsKey(db, key) ? Outcome::Saved : Outcome::NotSaved;
                break;
            }
            if (row.insert) {
                // The key was to come with the COMMIT's answer: the row can
                // only be looked for by what was written. None such: not
                // saved. One found may be another's of the same values.
                sameValuesFound = holdsValues(db, batch, static_cast<std::size_t>(&row - batch.rows.data()));
                outcome = sameValuesFound ? Outcome::Unknown : Outcome::NotSaved;
                break;
            }
            if (row.columnCount == 0)
                continue;
            const int after = written.appendEmptyRow();
            for (int c = 0; c < fieldCount(); ++c)
                written.copy(after, c, storage_->cells, row.slot);
            for (int column : batch.columnsOf(row))
                written.copy(after, column, batch.staged, row.staged);
            if (holdsRow(*holds, key, written, after)) {
                outcome = Outcome::Saved;
                break;
            }
            if (holdsRow(*holds, key, storage_->cells, row.slot)) {
                outcome = Outcome::NotSaved;
                break;
            }
        }
    } catch (const DbError& error) {
        unread = error.Description();
    }
    const QString lost = QStringLiteral("保存时与数据库服务器的连接中断。");
    switch (outcome) {
    case Outcome::Saved:
        return WriteResult::SavedAfterLostAnswer(
            lost + QStringLiteral("程序已重新连接并读回了记录:这次更改已经保存到数据库中。"));
    case Outcome::NotSaved:
        batch.forgetNewKeys();
        throw LostCommitError(lost + QStringLiteral("程序已重新连接并读回了记录:这次更改没有保存到数据库中。"
                                                    "修改的内容仍在窗口中,可以再保存一次。"),
                              LostCommitError::Outcome::NotSaved);
    case Outcome::Unknown:
        break;
    }
    batch.forgetNewKeys();
    if (sameValuesFound)
        throw LostCommitError(lost + QStringLiteral("程序已重新连接,数据库中有一条与新记录内容相同的记录,"
                                                    "无法确定它是不是这次保存的。请先刷新查看,不要重复添加。"),
                              LostCommitError::Outcome::Unknown);
    throw LostCommitError(
        unread.isEmpty()
            ? lost + QStringLiteral("重新连接后读回的记录已被其他用户或程序修改,无法确定这次更改是否已经保存。"
                                    "请刷新,查看记录的当前内容。")
            : unreadAfterReconnect(lost, QStringLiteral("这次更改是否已经保存"), unread),
        LostCommitError::Outcome::Unknown);
}

WriteResult Recordset::writeRows(const std::vector<Change>& targets, WriteTransaction* committing) {
    requireUpdatable();
    WriteBatch batch(*this, targets);  // a refused value stops the write here
    emit WillChangeRecord(adRsnUpdate, static_cast<int>(targets.size()), adStatusOK, this);
    const WriteResult result = batch.execute(committing);
    applyWrites(batch);
    return result;
}

// The stored rows take what was written; their changes are no longer pending.
void Recordset::applyWrites(const WriteBatch& batch) {
    Storage& storage = *storage_;
    const int columns = fieldCount();
    for (const WriteBatch::Row& row : batch.rows) {
        Storage::RowMeta& meta = storage.meta[row.slot];
        if (row.insert) {
            for (int c = 0; c < columns; ++c)
                storage.cells.copy(row.slot, c, batch.inserted, row.inserted);
        } else {
            for (int column : batch.columnsOf(row))
                storage.cells.copy(row.slot, column, batch.staged, row.staged);
        }
        meta.isNew = false;
        meta.dirty = false;
        emit RowChanged(storage.order.positionOf(row.slot));
    }
    if (batch.rows.size() == storage.changes.size())
        storage.changes.clear();  // a whole batch: no search per row
    else
        for (const WriteBatch::Row& row : batch.rows)
            storage.changes.erase(row.slot);
}

void Recordset::AddNew() {
    requireOpen();
    requireUpdatable();
    leaveCurrentRow();
    emit WillChangeRecord(adRsnAddNew, 1, adStatusOK, this);
    beforeAddNew_ = CurrentRow();
    Storage& storage = *storage_;
    const int slot = storage.order.append();
    storage.meta.push_back({0, true, true});
    storage.changes[slot];
    storage.cells.appendEmptyRow();
    current_ = rowCount() - 1;
    currentDeleted_ = false;
    emit RowInserted(current_);
    emit CurrentRowChanged(current_);
    emit MoveComplete(adRsnAddNew, QString(), adStatusOK, this);
}

WriteResult Recordset::Delete(int) {
    const int row = requireCurrent();
    requireUpdatable();
    const int slot = slotOf(row);
    emit WillChangeRecord(adRsnDelete, 1, adStatusOK, this);
    WriteResult result;
    if (!storage_->meta[slot].isNew) {
        try {
            removeFromDatabase(slot);  // a new row is not there yet
        } catch (const LostCommitError&) {
            result = settleLostDelete(slot);
        }
    }
    forget(slot);
    currentDeleted_ = true;
    if (beforeAddNew_ > row)
        --beforeAddNew_;
    emit RowRemoved(row);
    emit CurrentRowChanged(-1);
    return result;
}

void Recordset::removeFromDatabase(int slot) {
    DbSession& db = database();
    WriteTransaction write(connection_);  // the deletion and its journal entry, or neither
    if (journal_)
        journal_->begin(db)->record(RowJournal::Event::Deleted, storage_->meta[slot].key);
    {
        const std::unique_ptr<DbStatement> remove = db.prepare(
            QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuotedIdentifier(baseTable_), unchangedRowCondition()));
        bindUnchangedRow(*remove, slot, 1);
        remove->runChangingOneRow(kConflict);
    }
    Connection::NoteWritten(*connection_, baseTable_, storage_->meta[slot].key, this);
    write.Commit();
}

// The COMMIT of a deletion went out and its answer never came: after
// reconnecting, the row is looked for by its key. Gone, the deletion is
// done and told once the row has left the set; still there, it stays, and
// the failure says so.
WriteResult Recordset::settleLostDelete(int slot) {
    using Outcome = LostCommitError::Outcome;
    const QString lost = QStringLiteral("删除时与数据库服务器的连接中断。");
    bool there = false;
    try {
        there = holdsKey(database(), storage_->meta[slot].key);
    } catch (const DbError& error) {
        throw LostCommitError(unreadAfterReconnect(lost, QStringLiteral("记录是否已经删除"), error.Description()),
                              Outcome::Unknown);
    }
    if (there)
        throw LostCommitError(lost + QStringLiteral("程序已重新连接并读回了记录:记录没有删除,仍在数据库中。"),
                              Outcome::NotSaved);
    return WriteResult::SavedAfterLostAnswer(lost +
                                             QStringLiteral("程序已重新连接并读回了记录:记录已经从数据库中删除。"));
}

// The row leaves the set; its slot stays, dead, until the next fetch.
void Recordset::forget(int slot) {
    storage_->changes.erase(slot);
    storage_->meta[slot] = Storage::RowMeta();
    storage_->order.remove(slot);
}

std::vector<Recordset::Change> Recordset::pendingRows() const {
    std::vector<Change> targets;
    targets.reserve(storage_->changes.size());
    for (const auto& [slot, values] : storage_->changes)
        targets.push_back({slot, &values});
    return targets;
}

WriteResult Recordset::UpdateBatch(int) {
    requireOpen();
    if (const std::vector<Change> targets = pendingRows(); !targets.empty())
        return writeRows(targets);
    return WriteResult();
}

WriteResult Recordset::UpdateBatchCommitting(WriteTransaction& write) {
    requireOpen();
    const std::vector<Change> targets = pendingRows();
    if (!targets.empty())
        return writeRows(targets, &write);
    write.Commit();
    return WriteResult();
}

void Recordset::CancelUpdate() {
    requireOpen();
    const int row = CurrentRow();
    if (row < 0)
        return;
    const int slot = slotOf(row);
    Storage::RowMeta& meta = storage_->meta[slot];
    if (meta.isNew) {
        forget(slot);
        emit RowRemoved(row);
        current_ =
            beforeAddNew_ >= 0 && beforeAddNew_ < rowCount() ? beforeAddNew_ : (rowCount() == 0 ? 0 : rowCount());
        beforeAddNew_ = -1;
        emit CurrentRowChanged(CurrentRow());
        emit MoveComplete(adRsnUndoAddNew, QString(), adStatusOK, this);
        return;
    }
    if (meta.dirty) {
        storage_->changes.erase(slot);
        meta.dirty = false;
        emit RowChanged(row);
    }
}
