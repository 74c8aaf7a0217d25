// Changing the rows: pending values, additions, deletes, and the batch that
// writes them, every update and delete checked against the values read.
#include "data/Recordset.h"

#include "data/HistoryRecorder.h"
#include "data/Schema.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <span>

namespace {

const QString kConflict =
    QStringLiteral("记录已被其他用户或程序修改或删除,本次更改没有保存。请刷新后查看记录的当前内容。");

}  // namespace

// Leaving a changed row writes it (immediate update); a write that fails
// keeps the row current so that nothing typed is lost.
void Recordset::leaveCurrentRow() {
    const int row = CurrentRow();
    if (lockType_ != adLockOptimistic || row < 0)
        return;
    if (const int slot = slotOf(row); meta_[slot].dirty)
        writeRows({{slot, &changes_.at(slot)}});
}

void Recordset::setValue(int column, const QVariant& value) {
    const int row = requireCurrent();
    requireUpdatable();
    const int slot = slotOf(row);
    changes_[slot][column] = value;
    meta_[slot].dirty = true;
    emit RowChanged(row);
}

const Recordset::PendingValues* Recordset::pendingOf(int slot) const {
    if (!meta_[slot].dirty)
        return nullptr;
    const auto found = changes_.find(slot);
    return found == changes_.end() ? nullptr : &found->second;
}

WriteTransaction Recordset::BeginWrite() const {
    requireOpen();
    return WriteTransaction(connection_);
}

bool Recordset::HasPendingChanges() const {
    return !changes_.empty();
}

// A typed text becomes the field's type here, at write time, so a wrong
// entry is refused with a clear message and stays pending for correction.
QVariant Recordset::converted(int column, const QVariant& value) const {
    const Field& field = fields_[column];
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
        return QVariant(value.toString());
    case ValueType::Any:
        return value;
    }
    return value;
}

// Matches the row by its key and only while every column still holds the
// value it was read with: a row another program changed matches nothing.
QString Recordset::unchangedRowCondition() const {
    QStringList checks{rowKey_ + QStringLiteral(" = ?")};
    for (const Field& field : fields_)
        checks << QuotedIdentifier(field.column) + QStringLiteral(" IS NOT DISTINCT FROM ?");
    return checks.join(QLatin1String(" AND "));
}

void Recordset::bindUnchangedRow(DbStatement& statement, int slot, int firstIndex) const {
    statement.bind(firstIndex, meta_[slot].key);
    statement.bindCells(firstIndex + 1, cells_, slot, everyColumn_);
}

struct Recordset::PreparedWrite {
    int slot = 0;
    bool insert = false;
    std::size_t firstColumn = 0;  // the written columns: writtenColumns[firstColumn, +columnCount)
    std::size_t columnCount = 0;
    int staged = 0;  // the staged row holding their new values
};

void Recordset::writeRows(const std::vector<Change>& targets) {
    requireUpdatable();
    // Convert everything first, into a staging store (each text encoded once,
    // bound from there and copied from there): a refused value must stop the
    // write before any row reaches the file.
    std::vector<PreparedWrite> writes;
    writes.reserve(targets.size());
    std::vector<int> writtenColumns;  // one list for all rows: no allocation per row
    CellStore staged(FieldCount());
    for (const auto& [slot, pending] : targets) {
        PreparedWrite row;
        row.slot = slot;
        row.insert = meta_[slot].isNew;
        row.staged = staged.appendEmptyRow();
        row.firstColumn = writtenColumns.size();
        row.columnCount = pending->size();
        for (const auto& [column, value] : *pending) {
            writtenColumns.push_back(column);
            staged.set(row.staged, column, converted(column, value));
        }
        writes.push_back(row);
    }
    const auto columnsOf = [&](const PreparedWrite& row) {
        return std::span<const int>(writtenColumns.data() + row.firstColumn, row.columnCount);
    };

    emit WillChangeRecord(adRsnUpdate, static_cast<int>(targets.size()), adStatusOK, this);
    DbSession& db = database();
    // All rows or none; inside a caller's transaction, committed with its work.
    WriteTransaction write(connection_);
    // A new row comes back as the database made it (key and defaults filled in).
    CellStore inserted(FieldCount());
    std::vector<int> insertedRow(writes.size(), -1);
    try {
        // One statement per set of written columns, prepared once per batch.
        std::map<std::pair<bool, std::vector<int>>, std::unique_ptr<DbStatement>> statements;
        const PreparedWrite* previous = nullptr;
        DbStatement* previousStatement = nullptr;
        const QString table = QuotedIdentifier(baseTable_);
        QStringList allColumns{rowKey_};
        for (const Field& field : fields_)
            allColumns << QuotedIdentifier(field.column);
        const QString returning = QStringLiteral(" RETURNING ") + allColumns.join(QLatin1Char(','));
        std::optional<HistoryRecorder::Write> history;
        auto statementFor = [&](const PreparedWrite& row) -> DbStatement& {
            // Most batches write the same columns row after row: no lookup then.
            const std::span<const int> columns = columnsOf(row);
            if (previous && previous->insert == row.insert && std::ranges::equal(columnsOf(*previous), columns))
                return *previousStatement;
            auto& slot = statements[{row.insert, std::vector<int>(columns.begin(), columns.end())}];
            if (!slot) {
                QStringList names, marks, sets;
                for (int column : columns) {
                    names << QuotedIdentifier(fields_[column].column);
                    marks << QStringLiteral("?");
                    sets << QuotedIdentifier(fields_[column].column) + QStringLiteral(" = ?");
                }
                QString sql;
                if (row.insert && names.isEmpty())
                    sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table) + returning;
                else if (row.insert)
                    sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))) +
                          returning;
                else
                    sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                              .arg(table, sets.join(QLatin1Char(',')), unchangedRowCondition());
                slot = db.prepare(sql);
            }
            previous = &row;
            previousStatement = slot.get();
            return *slot;
        };
        for (std::size_t w = 0; w < writes.size(); ++w) {
            const PreparedWrite& row = writes[w];
            if (!row.insert && row.columnCount == 0)
                continue;
            DbStatement& statement = statementFor(row);
            statement.reset();
            statement.bindCells(1, staged, row.staged, columnsOf(row));
            const int index = 1 + static_cast<int>(row.columnCount);
            if (row.insert) {
                // The key is undone below if the transaction fails.
                if (!statement.stepInto(inserted, 1, &meta_[row.slot].key))
                    throw DbError(QStringLiteral("新记录写入后无法读回。"));
                insertedRow[w] = inserted.rows() - 1;
                continue;
            }
            if (history_) {
                if (!history)
                    history.emplace(history_->begin(db));
                // The row as it is before the update; the update's check then
                // makes sure it is what was read, or undoes this with the rest.
                history->record(History::kChanged, meta_[row.slot].key);
            }
            bindUnchangedRow(statement, row.slot, index);
            statement.step();
            if (statement.changes() != 1)
                throw DbError(kConflict);
        }
        statements.clear();
        history.reset();
        write.Commit();
    } catch (const DbError&) {
        // The transaction rolls back as it goes; the new rows have no key then.
        for (const PreparedWrite& row : writes)
            if (row.insert)
                meta_[row.slot].key = 0;
        throw;
    }

    for (const PreparedWrite& row : writes) {
        RowMeta& meta = meta_[row.slot];
        if (row.insert) {
            for (int c = 0; c < FieldCount(); ++c)
                cells_.copy(row.slot, c, inserted, insertedRow[&row - writes.data()]);
        } else {
            for (int column : columnsOf(row))
                cells_.copy(row.slot, column, staged, row.staged);
        }
        meta.isNew = false;
        meta.dirty = false;
        emit RowChanged(order_.positionOf(row.slot));
    }
    if (targets.size() == changes_.size())
        changes_.clear();  // a whole batch: no search per row
    else
        for (const auto& target : targets)
            changes_.erase(target.first);
}

void Recordset::AddNew() {
    requireOpen();
    requireUpdatable();
    leaveCurrentRow();
    emit WillChangeRecord(adRsnAddNew, 1, adStatusOK, this);
    beforeAddNew_ = CurrentRow();
    const int slot = order_.append();
    meta_.push_back({0, true, true});
    changes_[slot];
    cells_.appendEmptyRow();
    current_ = RowCount() - 1;
    currentDeleted_ = false;
    emit RowInserted(current_);
    emit CurrentRowChanged(current_);
    emit MoveComplete(adRsnAddNew, QString(), adStatusOK, this);
}

void Recordset::Delete(int) {
    const int row = requireCurrent();
    requireUpdatable();
    const int slot = slotOf(row);
    emit WillChangeRecord(adRsnDelete, 1, adStatusOK, this);
    if (!meta_[slot].isNew) {
        DbSession& db = database();
        WriteTransaction write(connection_);  // the deletion and its history, or neither
        if (history_)
            history_->begin(db).record(History::kDeleted, meta_[slot].key);
        {
            const std::unique_ptr<DbStatement> remove = db.prepare(
                QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuotedIdentifier(baseTable_), unchangedRowCondition()));
            bindUnchangedRow(*remove, slot, 1);
            remove->step();
            if (remove->changes() != 1)
                throw DbError(kConflict);
        }
        write.Commit();
    }
    forget(slot);
    currentDeleted_ = true;
    if (beforeAddNew_ > row)
        --beforeAddNew_;
    emit RowRemoved(row);
    emit CurrentRowChanged(-1);
}

// The row leaves the set; its slot stays, dead, until the next fetch.
void Recordset::forget(int slot) {
    changes_.erase(slot);
    meta_[slot] = RowMeta();
    order_.remove(slot);
}

void Recordset::UpdateBatch(int) {
    requireOpen();
    std::vector<Change> targets;
    targets.reserve(changes_.size());
    for (const auto& [slot, values] : changes_)
        targets.emplace_back(slot, &values);
    if (!targets.empty())
        writeRows(targets);
}

void Recordset::CancelUpdate() {
    requireOpen();
    const int row = CurrentRow();
    if (row < 0)
        return;
    const int slot = slotOf(row);
    if (meta_[slot].isNew) {
        forget(slot);
        emit RowRemoved(row);
        current_ =
            beforeAddNew_ >= 0 && beforeAddNew_ < RowCount() ? beforeAddNew_ : (RowCount() == 0 ? 0 : RowCount());
        beforeAddNew_ = -1;
        emit CurrentRowChanged(CurrentRow());
        emit MoveComplete(adRsnUndoAddNew, QString(), adStatusOK, this);
        return;
    }
    if (meta_[slot].dirty) {
        changes_.erase(slot);
        meta_[slot].dirty = false;
        emit RowChanged(row);
    }
}
