/*
 * Holds the rows of one query in memory, tracks a current row and writes edits back to SQLite.
 * Opening prepares the source, adds the rowid to the query where it can, and fetches the rows into
 * a cell store; without a rowid the set can be read but not changed. A row has a position, which
 * shifts on deletion, and a slot, which stays fixed until the next fetch and indexes the cells,
 * the row flags and the pending edits. Edits wait beside the values as read until a move or a
 * batch update writes them in one transaction, and the signals tell views what to redraw.
 */
#include "Recordset.h"

#include "NumberText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// The first match wins, so the order matters: FLOATING POINT contains INT and becomes Integer
// before FLOA is looked at, as in SQLite's own affinity rules. A declaration such as DECIMAL
// matches nothing and becomes Any, whose values are written without conversion.
Recordset::FieldType typeFromDeclaration(const QString& declared) {
    if (declared.contains(QLatin1String("INT")))
        return Recordset::FieldType::Integer;
    if (declared.contains(QLatin1String("REAL")) || declared.contains(QLatin1String("FLOA")) ||
        declared.contains(QLatin1String("DOUB")))
        return Recordset::FieldType::Real;
    if (declared.contains(QLatin1String("CHAR")) || declared.contains(QLatin1String("CLOB")) ||
        declared.contains(QLatin1String("TEXT")))
        return Recordset::FieldType::Text;
    return Recordset::FieldType::Any;
}

// Whitespace anywhere makes the source a query: "stock" can be a table name, "select * from stock"
// cannot.
bool isBareTableName(const QString& source) {
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    return !source.contains(whitespace) && !source.isEmpty();
}

// Null and invalid values show as empty text, so on screen they look the same as an empty string.
QString displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return NumberText(value.toDouble());
    case QMetaType::Float:
        return NumberText(value.toFloat());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::QByteArray:
        return QStringLiteral("(二进制数据)");
    default:
        return value.toString();
    }
}

const QString kConflict = QStringLiteral(
    "记录已被其他用户或程序修改或删除,本次更改没有保存。请刷新后查看记录的当前内容。");

}  // namespace

// ---------------------------------------------------------------- FieldAccess

QVariant FieldAccess::Value() const {
    // Reads through the current row on each call and keeps no row of its own, so the same accessor
    // follows the record set as it moves. It throws when there is no current row.
    return recordset_.currentValue(recordset_.slotOf(recordset_.requireCurrent()), column_);
}

QString FieldAccess::Text() const {
    return displayText(Value());
}

void FieldAccess::SetValue(const QVariant& value) {
    recordset_.setValue(column_, value);
}

// ---------------------------------------------------------------- Recordset

Recordset::Recordset(QObject* parent) : QObject(parent) {}

Recordset::~Recordset() = default;

// The connection is set by Open, so this throws on a record set that was never opened.
SqliteDatabase& Recordset::database() const {
    if (!connection_)
        throw DbError(QStringLiteral("记录集没有连接到数据库。"));
    return Connection::DatabaseOf(*connection_);
}

void Recordset::requireOpen() const {
    if (!open_)
        throw DbError(QStringLiteral("记录集已关闭,不能进行此操作。"));
}

// Returns a position, not a slot; callers pass it through slotOf before they touch cells, flags or
// edits. The deleted case is tested first because current_ can then be a valid position that
// belongs to the following row.
int Recordset::requireCurrent() const {
    requireOpen();
    if (currentDeleted_)
        throw DbError(QStringLiteral("当前记录已被删除。"));
    if (current_ < 0 || current_ >= RowCount())
        throw DbError(QStringLiteral("BOF 或 EOF 中有一个是“真”,或者当前记录已被删除,所需的操作要求一个当前的记录。"));
    return current_;
}

// Without a rowid there is no way to name the row to write, so such a result stays read-only.
void Recordset::requireUpdatable() const {
    if (!hasRowid_)
        throw DbError(QStringLiteral("此查询的结果不能修改。"));
}

// The unnamed cursor argument is ignored, and every lock type other than batch optimistic is
// treated as optimistic, meaning that leaving a row writes it. open_ is set only after the fetch
// succeeds, so a source that fails leaves the set closed and Open can be called again.
void Recordset::Open(const QString& source, Connection& connection, int, int lockType,
                     const QVariantList& parameters, SourceKind kind) {
    if (open_)
        throw DbError(QStringLiteral("记录集已经打开。"));
    connection_ = connection.SharedState();
    lockType_ = lockType == adLockBatchOptimistic ? adLockBatchOptimistic : adLockOptimistic;
    parameters_ = parameters;
    sourceKind_ = kind;
    prepareSource(source);
    if (fields_.empty())
        return;  // a command without rows: it has run, the set stays closed
    fetch();
    open_ = true;
    emit RowsReset();
    emit CurrentRowChanged(CurrentRow());
}

// Works out how to fetch the rows together with their rowids, so that every
// row can be written back to exactly the row it came from.
void Recordset::prepareSource(const QString& source) {
    SqliteDatabase& db = database();
    const QString trimmed = source.trimmed();
    baseTable_.clear();
    hasRowid_ = false;
    fields_.clear();

    QString inspectSql = trimmed;
    // The select test keeps a lone word beginning with "select" from being wrapped as a table
    // name.
    if (sourceKind_ == SourceKind::TableOrQuery && isBareTableName(trimmed) && !trimmed.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
        baseTable_ = trimmed;
        inspectSql = QStringLiteral("SELECT * FROM ") + QuotedIdentifier(trimmed);
    }

    SqliteStatement inspect(db, inspectSql);
    const int columns = inspect.columnCount();
    // A statement with no result columns is a command. It is bound and run to its end here, and
    // the empty field list tells Open that there is nothing to fetch.
    if (columns == 0) {
        for (int i = 0; i < parameters_.size(); ++i)
            inspect.bind(i + 1, parameters_[i]);
        while (inspect.step()) {
        }
        return;
    }

    QString table;
    bool singleTable = true;
    for (int i = 0; i < columns; ++i) {
        Field field;
        field.name = inspect.columnName(i);
        field.type = typeFromDeclaration(inspect.declaredType(i));
        // SQLite reports the real column and table behind a result column even if the query
        // renames it, and null for an expression. Writes need the real column name, while the
        // field keeps the name shown to callers.
        const char* origin = sqlite3_column_origin_name(inspect.handle(), i);
        const char* tableName = sqlite3_column_table_name(inspect.handle(), i);
        field.column = origin ? QString::fromUtf8(origin) : field.name;
        const QString fieldTable = tableName ? QString::fromUtf8(tableName) : QString();
        // One computed column, or columns from two tables, is enough to make the whole result
        // read-only, because baseTable_ is then cleared below.
        if (fieldTable.isEmpty() || (!table.isEmpty() && fieldTable != table))
            singleTable = false;
        table = fieldTable;
        fields_.push_back(field);
    }
    if (singleTable && baseTable_.isEmpty())
        baseTable_ = table;
    if (!singleTable)
        baseTable_.clear();

    fetchSql_ = inspectSql;
    if (baseTable_.isEmpty())
        return;

    // DISTINCT and ALL must directly follow SELECT, so a rowid cannot be put in front of them; a
    // rowid would also make every DISTINCT row different.
    static const QRegularExpression selectHead(QStringLiteral("^\\s*select\\s+(?!distinct\\b|all\\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch head = selectHead.match(inspectSql);
    if (!head.hasMatch())
        return;
    const QString rest = inspectSql.mid(head.capturedEnd());
    // For "select name, qty from stock" the first candidate selects stock.rowid, name, qty from
    // stock. With "from stock s" the alias hides the table name and that fails to prepare, so the
    // plain rowid is tried next. If neither works, fetchSql_ keeps the query as given and
    // hasRowid_ stays false.
    for (const QString& rowid : {QuotedIdentifier(baseTable_) + QStringLiteral(".rowid"), QStringLiteral("rowid")}) {
        const QString candidate = QStringLiteral("SELECT ") + rowid + QStringLiteral(", ") + rest;
        try {
            // The statement is only prepared, never stepped, so trying a candidate reads no rows.
            // The count must be exactly one more than before: fetch takes column 0 as the rowid
            // and the rest as the fields in order.
            if (SqliteStatement(db, candidate).columnCount() != columns + 1)
                continue;
        } catch (const DbError&) {
            continue;  // the query does not take a rowid this way
        }
        fetchSql_ = candidate;
        hasRowid_ = true;
        return;
    }
}

void Recordset::fetch() {
    SqliteStatement statement(database(), fetchSql_);
    for (int i = 0; i < parameters_.size(); ++i)
        statement.bind(i + 1, parameters_[i]);
    // With a rowid in front, field 0 sits in result column 1, so the cells are copied from there
    // on.
    const int offset = hasRowid_ ? 1 : 0;
    // The old rows go first: nothing unsaved is left in them here (leaving
    // the current row wrote it, a batch's changes end with the fetch), and a
    // large table must not be held twice.
    dropRows();
    try {
        while (statement.step()) {
            meta_.push_back({hasRowid_ ? sqlite3_column_int64(statement.handle(), 0) : 0, false, false});
            cells_.appendRowFrom(statement.handle(), offset);
        }
    } catch (const DbError&) {
        // A read that fails halfway leaves an empty set instead of part of the rows.
        dropRows();
        throw;
    }
    order_.reset(cells_.rows());
    // Position 0 is also used for an empty set, where IsBOF and IsEOF both answer true because
    // they look at the row count first.
    current_ = 0;
    currentDeleted_ = false;
    beforeAddNew_ = -1;
}

void Recordset::dropRows() {
    // With base 0 and 10 slots, bookmark 7 names slot 7. After a fetch the base is 10, so bookmark
    // 7 gives slot -3 and SetBookmark refuses it.
    bookmarkBase_ += order_.slotCount();  // no bookmark of these rows ever names another
    cells_ = CellStore(FieldCount());
    meta_.clear();
    order_.reset(0);
    changes_.clear();
}

// While the current row is a deleted one, both ends answer false. MoveNext and MovePrevious rely
// on this to leave the gap even when no rows remain.
bool Recordset::IsEOF() const {
    if (!open_ || currentDeleted_)
        return false;
    return RowCount() == 0 || current_ >= RowCount();
}

bool Recordset::IsBOF() const {
    if (!open_ || currentDeleted_)
        return false;
    return RowCount() == 0 || current_ < 0;
}

int Recordset::RecordCount() const {
    requireOpen();
    return RowCount();
}

// The one test for a usable current row that does not throw: -1 covers a closed set, a deleted row
// and both ends.
int Recordset::CurrentRow() const {
    if (!open_ || currentDeleted_ || current_ < 0 || current_ >= RowCount())
        return -1;
    return current_;
}

// Positions are counted from 1 here but from 0 inside, so current_ 4 is reported as 5.
int Recordset::AbsolutePosition() const {
    requireOpen();
    if (RowCount() == 0 || currentDeleted_)
        return adPosUnknown;
    if (current_ < 0)
        return adPosBOF;
    if (current_ >= RowCount())
        return adPosEOF;
    return current_ + 1;
}

void Recordset::SetAbsolutePosition(int position) {
    requireOpen();
    if (position < 1 || position > RowCount())
        throw DbError(QStringLiteral("记录位置 %1 不存在。").arg(position));
    moveTo(position - 1, adRsnMove);
}

// Leaving a changed row writes it (immediate update); a write that fails
// keeps the row current so that nothing typed is lost.
void Recordset::leaveCurrentRow() {
    // In batch mode nothing is written on leaving; the edits wait for UpdateBatch. A new row is
    // dirty from the start, so leaving it inserts it even if nothing was typed.
    const int row = CurrentRow();
    if (lockType_ != adLockOptimistic || row < 0)
        return;
    if (const int slot = slotOf(row); meta_[slot].dirty)
        writeRows({{slot, &changes_.at(slot)}});
}

// Every move ends here. The write comes first and may throw, in which case current_ is untouched
// and no move is announced. The index may be -1 or RowCount(), which are the places before the
// first and after the last row.
void Recordset::moveTo(int index, int reason) {
    leaveCurrentRow();
    current_ = index;
    currentDeleted_ = false;
    emit CurrentRowChanged(CurrentRow());
    emit MoveComplete(reason, QString(), adStatusOK, this);
}

void Recordset::MoveFirst() {
    requireOpen();
    if (RowCount() == 0)
        throw DbError(QStringLiteral("记录集中没有记录,无法移到第一条记录。"));
    moveTo(0, adRsnMoveFirst);
}

void Recordset::MoveLast() {
    requireOpen();
    if (RowCount() == 0)
        throw DbError(QStringLiteral("记录集中没有记录,无法移到最后一条记录。"));
    moveTo(RowCount() - 1, adRsnMoveLast);
}

void Recordset::MoveNext() {
    requireOpen();
    if (IsEOF())
        throw DbError(QStringLiteral("已经在最后一条记录之后,不能再向后移动。"));
    // After a delete the row that followed already stands at the current index.
    moveTo(currentDeleted_ ? current_ : current_ + 1, adRsnMoveNext);
}

void Recordset::MovePrevious() {
    requireOpen();
    if (IsBOF())
        throw DbError(QStringLiteral("已经在第一条记录之前,不能再向前移动。"));
    moveTo(current_ - 1, adRsnMovePrevious);
}

QString Recordset::FieldName(int column) const {
    return fields_.at(column).name;
}

int Recordset::FieldIndex(const QString& name) const {
    for (int i = 0; i < FieldCount(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw DbError(QStringLiteral("记录集中没有名为“%1”的字段。").arg(name));
}

FieldAccess Recordset::Fields(int column) {
    if (column < 0 || column >= FieldCount())
        throw DbError(QStringLiteral("记录集中没有第 %1 个字段。").arg(column));
    return FieldAccess(*this, column);
}

QVariant Recordset::Collect(const QString& name) const {
    return currentValue(slotOf(requireCurrent()), FieldIndex(name));
}

void Recordset::SetCollect(const QString& name, const QVariant& value) {
    setValue(FieldIndex(name), value);
}

// A pending edit hides the stored value column by column; untouched columns still come from the
// cells. The stored value is left alone because the write compares it with the file.
QVariant Recordset::currentValue(int slot, int column) const {
    if (const PendingValues* pending = pendingOf(slot)) {
        const auto found = pending->find(column);
        if (found != pending->end())
            return found->second;
    }
    return cells_.value(slot, column);
}

QString Recordset::TextAt(int row, int column) const {
    return displayText(currentValue(slotOf(row), column));
}

void Recordset::setValue(int column, const QVariant& value) {
    const int row = requireCurrent();
    requireUpdatable();
    const int slot = slotOf(row);
    // The value is kept as given, not checked: conversion waits for the write. The dirty flag must
    // be set along with the entry, since pendingOf ignores entries of rows that are not dirty.
    changes_[slot][column] = value;
    meta_[slot].dirty = true;
    emit RowChanged(row);
}

// The flag is tested before the map, so reading an unedited row, the usual case when a view
// paints, costs no search.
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

// A row from AddNew counts as pending before any field is set, because it gets an empty entry at
// once.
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
    case FieldType::Real: {
        // Blank text becomes null for numbers, so clearing a numeric field stores no value rather
        // than 0.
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
    case FieldType::Integer: {
        if (!isText)
            return QVariant(value.toLongLong());
        if (text.isEmpty())
            return QVariant();
        bool ok = false;
        // Text outside the 64-bit range fails here too and is refused instead of wrapping around.
        const qlonglong number = text.toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("字段 %1 只能保存整数,“%2”不是整数。").arg(field.name, value.toString()));
        return QVariant(number);
    }
    case FieldType::Text:
        // Text is stored untrimmed, and an empty text stays empty text; only a null becomes null.
        return QVariant(value.toString());
    case FieldType::Any:
        return value;
    }
    return value;
}

// Matches the row by its rowid and only while every column still holds the
// value it was read with: a row another program changed matches nothing.
QString Recordset::unchangedRowCondition() const {
    // IS is used instead of = because a comparison of NULL with = is never true, and a row with
    // one empty column could then never be matched.
    QStringList checks{QStringLiteral("rowid = ?")};
    for (const Field& field : fields_)
        checks << QuotedIdentifier(field.column) + QStringLiteral(" IS ?");
    return checks.join(QLatin1String(" AND "));
}

// Binds the values as read, not the pending ones, in the order unchangedRowCondition lists them:
// the rowid at firstIndex, then one per field. With two written columns and three fields, the new
// values take 1 and 2, the rowid 3 and the old values 4 to 6.
void Recordset::bindUnchangedRow(SqliteStatement& statement, int slot, int firstIndex) const {
    statement.bind(firstIndex, meta_[slot].rowid);
    for (int c = 0; c < FieldCount(); ++c)
        cells_.bind(slot, c, statement.handle(), firstIndex + 1 + c);
}

struct Recordset::PreparedWrite {
    int slot = 0;
    bool insert = false;
    std::size_t firstColumn = 0;  // the written columns: writtenColumns[firstColumn, +columnCount)
    std::size_t columnCount = 0;
    int staged = 0;  // the staged row holding their new values
};

// The targets point into changes_, so that map must keep its entries until the rows are written.
// On failure the edits and flags stay as they were, and the same call can be repeated once the
// cause is removed.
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
        PreparedWrite write;
        write.slot = slot;
        write.insert = meta_[slot].isNew;
        write.staged = staged.rows();
        // Each row records a stretch of the shared list by offset, not by pointer, since the list
        // may move as it grows. Rows writing columns {1,2} and {2} give the list 1,2,2 with
        // stretches (0,2) and (2,1).
        write.firstColumn = writtenColumns.size();
        write.columnCount = pending->size();
        staged.appendEmptyRow();
        for (const auto& [column, value] : *pending) {
            writtenColumns.push_back(column);
            staged.set(write.staged, column, converted(column, value));
        }
        writes.push_back(write);
    }
    const auto columnsOf = [&](const PreparedWrite& write) {
        return std::span<const int>(writtenColumns.data() + write.firstColumn, write.columnCount);
    };

    emit WillChangeRecord(adRsnUpdate, static_cast<int>(targets.size()), adStatusOK, this);
    SqliteDatabase& db = database();
    // Inside a caller's transaction the batch is a savepoint of it: all or
    // none of its rows, committed with the caller's work.
    const bool nested = !sqlite3_get_autocommit(db.handle());
    // IMMEDIATE takes the write lock now, so a database locked by another writer fails before any
    // row is sent. This stands outside the try block: if no transaction began, there is none to
    // roll back.
    db.exec(nested ? QStringLiteral("SAVEPOINT recordset_write") : QStringLiteral("BEGIN IMMEDIATE"));
    std::vector<qint64> insertedRowids(writes.size(), 0);
    try {
        // One statement per set of written columns, prepared once per batch.
        std::map<std::pair<bool, std::vector<int>>, std::unique_ptr<SqliteStatement>> statements;
        const PreparedWrite* previous = nullptr;
        SqliteStatement* previousStatement = nullptr;
        const QString table = QuotedIdentifier(baseTable_);
        auto statementFor = [&](const PreparedWrite& write) -> SqliteStatement& {
            // Most batches write the same columns row after row: no lookup then.
            const std::span<const int> columns = columnsOf(write);
            // The previous pointer stays valid because writes no longer grows after the staging
            // loop.
            if (previous && previous->insert == write.insert && std::ranges::equal(columnsOf(*previous), columns))
                return *previousStatement;
            auto& slot = statements[{write.insert, std::vector<int>(columns.begin(), columns.end())}];
            if (!slot) {
                QStringList names, marks, sets;
                for (int column : columns) {
                    names << QuotedIdentifier(fields_[column].column);
                    marks << QStringLiteral("?");
                    sets << QuotedIdentifier(fields_[column].column) + QStringLiteral(" = ?");
                }
                QString sql;
                // A new row with no fields set has no column list to write, and SQLite has a
                // separate form for that case.
                if (write.insert && names.isEmpty())
                    sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
                else if (write.insert)
                    sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
                else
                    sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                              .arg(table, sets.join(QLatin1Char(',')), unchangedRowCondition());
                slot = std::make_unique<SqliteStatement>(db, sql);
            }
            previous = &write;
            previousStatement = slot.get();
            return *slot;
        };
        for (std::size_t w = 0; w < writes.size(); ++w) {
            const PreparedWrite& write = writes[w];
            // An UPDATE with an empty SET list is not valid SQL, and there is nothing to store.
            if (!write.insert && write.columnCount == 0)
                continue;
            SqliteStatement& statement = statementFor(write);
            sqlite3_stmt* handle = statement.handle();
            sqlite3_reset(handle);
            int index = 1;
            for (int column : columnsOf(write))
                if (staged.bind(write.staged, column, handle, index++) != SQLITE_OK)
                    db.fail(QStringLiteral("无法绑定查询参数 %1").arg(index - 1));
            if (write.insert) {
                statement.step();
                // The connection keeps only the latest rowid, so it must be taken before the next
                // insert runs.
                insertedRowids[w] = sqlite3_last_insert_rowid(db.handle());
                meta_[write.slot].rowid = insertedRowids[w];  // undone below if the transaction fails
                continue;
            }
            bindUnchangedRow(statement, write.slot, index);
            statement.step();
            // Zero changed rows means that the row is gone or that one of its columns differs from
            // what was read. The exception undoes the whole batch, including rows already written
            // in it.
            if (sqlite3_changes(db.handle()) != 1)
                throw DbError(kConflict);
        }
        statements.clear();
        // Read the new rows back: the database fills the key and defaults.
        std::unique_ptr<SqliteStatement> reread;
        for (std::size_t w = 0; w < writes.size(); ++w) {
            if (!writes[w].insert)
                continue;
            if (!reread) {
                QStringList allColumns;
                for (const Field& field : fields_)
                    allColumns << QuotedIdentifier(field.column);
                reread = std::make_unique<SqliteStatement>(
                    db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(allColumns.join(QLatin1Char(',')), table));
            }
            reread->reset();
            reread->bind(1, insertedRowids[w]);
            if (!reread->step())
                throw DbError(QStringLiteral("新记录写入后无法读回。"));
            // The staged values are replaced by what the database really stored, defaults and
            // generated key included. The copy into the cells then gives later updates and deletes
            // the right old values to compare.
            for (int c = 0; c < FieldCount(); ++c)
                staged.set(writes[w].staged, c, reread->value(c));
        }
        // The last SELECT stopped on its row and is still active; it is finished before the
        // transaction ends.
        reread.reset();
        db.exec(nested ? QStringLiteral("RELEASE recordset_write") : QStringLiteral("COMMIT"));
    } catch (const DbError&) {
        // The statements were declared inside the try block and are already finalized here.
        // ROLLBACK TO undoes the rows but leaves the savepoint standing, so RELEASE must follow.
        // The result is ignored so that the original error is the one rethrown.
        sqlite3_exec(db.handle(), nested ? "ROLLBACK TO recordset_write; RELEASE recordset_write" : "ROLLBACK",
                     nullptr, nullptr, nullptr);
        for (const PreparedWrite& write : writes)
            if (write.insert)
                meta_[write.slot].rowid = 0;
        throw;
    }

    // The cells in memory change only after the commit or release has succeeded.
    for (const PreparedWrite& write : writes) {
        RowMeta& meta = meta_[write.slot];
        if (write.insert) {
            for (int c = 0; c < FieldCount(); ++c)
                cells_.copy(write.slot, c, staged, write.staged);
        } else {
            for (int column : columnsOf(write))
                cells_.copy(write.slot, column, staged, write.staged);
        }
        meta.isNew = false;
        // The flag is cleared before the signal: changes_ still holds the edits at this point, but
        // a view that reads the row now gets the stored values, because pendingOf checks the flag
        // first.
        meta.dirty = false;
        emit RowChanged(order_.positionOf(write.slot));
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
    // Remembers where to return if the new row is cancelled; -1 if there was no current row. It
    // must be read after the old row is written and before current_ moves to the new one.
    beforeAddNew_ = CurrentRow();
    // The order, the flags and the cells each grow by one so that the slot number is the same
    // index in all three. The empty entry in changes_ makes UpdateBatch see the row even if no
    // field is ever set.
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

// The row is deleted in the file at once, in batch mode too. Unsaved edits do not get in the way,
// since the condition uses the values as read. A new row was never written and is only dropped
// from memory. On a conflict the set stays unchanged.
void Recordset::Delete(int) {
    const int row = requireCurrent();
    requireUpdatable();
    const int slot = slotOf(row);
    emit WillChangeRecord(adRsnDelete, 1, adStatusOK, this);
    if (!meta_[slot].isNew) {
        SqliteDatabase& db = database();
        SqliteStatement remove(
            db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuotedIdentifier(baseTable_), unchangedRowCondition()));
        bindUnchangedRow(remove, slot, 1);
        remove.step();
        if (sqlite3_changes(db.handle()) != 1)
            throw DbError(kConflict);
    }
    forget(slot);
    // current_ keeps its number, which now belongs to the following row; the flag stops it from
    // being taken for the current one.
    currentDeleted_ = true;
    // Positions above the deleted row move down by one: a remembered 5 becomes 4 when row 3 goes.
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

// Writes every pending row in one transaction, whatever the lock type, and does nothing if there
// are none.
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
        // Goes back to the row that was current before AddNew. If there was none, the set ends up
        // after the last row.
        current_ = beforeAddNew_ >= 0 && beforeAddNew_ < RowCount() ? beforeAddNew_ : (RowCount() == 0 ? 0 : RowCount());
        beforeAddNew_ = -1;
        emit CurrentRowChanged(CurrentRow());
        emit MoveComplete(adRsnUndoAddNew, QString(), adStatusOK, this);
        return;
    }
    // Dropping the edits is enough to restore the row, because the values as read were never
    // overwritten.
    if (meta_[slot].dirty) {
        changes_.erase(slot);
        meta_[slot].dirty = false;
        emit RowChanged(row);
    }
}

qint64 Recordset::Bookmark() const {
    return bookmarkBase_ + slotOf(requireCurrent());
}

void Recordset::SetBookmark(qint64 bookmark) {
    requireOpen();
    const qint64 slot = bookmark - bookmarkBase_;
    // The range is checked on the 64-bit value before it is narrowed to int, and a deleted row's
    // slot is in range but no longer live.
    if (slot < 0 || slot >= order_.slotCount() || !order_.isLive(static_cast<int>(slot)))
        throw DbError(QStringLiteral("书签无效:它所指的记录已不在记录集中。"));
    moveTo(order_.positionOf(static_cast<int>(slot)), adRsnMove);
}

// In batch mode the pending edits are discarded by the fetch, so they must be saved with
// UpdateBatch beforehand. On success the first row becomes current.
void Recordset::Requery(int) {
    requireOpen();
    leaveCurrentRow();
    try {
        fetch();
    } catch (const DbError&) {
        // The old rows are gone: views must not ask for them any more.
        emit RowsReset();
        emit CurrentRowChanged(-1);
        throw;
    }
    emit RowsReset();
    emit CurrentRowChanged(CurrentRow());
    emit MoveComplete(adRsnRequery, QString(), adStatusOK, this);
}

// Does not write the current row: pending edits are dropped in either lock mode, so save them
// first.
void Recordset::Close() {
    requireOpen();
    open_ = false;
    dropRows();
    current_ = -1;
    currentDeleted_ = false;
    emit RowsReset();
    emit CurrentRowChanged(-1);
}

// Starts from the first row whatever was current, and stops early when visit returns false,
// leaving that row current. The moves write edited rows in immediate mode, so a failed write ends
// the loop with an exception.
void ForEachRecord(Recordset& recordset, const std::function<bool()>& visit) {
    if (recordset.RecordCount() > 0)
        recordset.MoveFirst();
    while (!recordset.IsEOF()) {
        if (!visit())
            return;
        recordset.MoveNext();  // after a Delete this is the row that followed
    }
}
