// Reading the rows: the source worked out, the rows fetched, the values shown.
#include "recordset/Recordset.h"

#include "recordset/RecordsetStorage.h"
#include "recordset/ValueText.h"

#include <QRegularExpression>

#include <new>
#include <optional>

namespace {

bool isBareTableName(const QString& source) {
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    return !source.contains(whitespace) && !source.isEmpty();
}

void bindParameters(DbStatement& statement, const QVariantList& parameters) {
    for (int i = 0; i < parameters.size(); ++i)
        statement.bind(i + 1, parameters[i]);
}

// The query after its SELECT, where a key column can go in front of the
// others; none after DISTINCT or ALL, whose rows the key would change.
std::optional<QString> afterSelect(const QString& query) {
    static const QRegularExpression selectHead(QStringLiteral("^\\s*select\\s+(?!distinct\\b|all\\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch head = selectHead.match(query);
    if (!head.hasMatch())
        return std::nullopt;
    return query.mid(head.capturedEnd());
}

// Without an order of its own, a query returns the rows in the order they
// are stored, which on the server changes with every update: the key keeps
// them in the order they were made, as the file does.
QString keyedQuery(const QString& key, const QString& rest) {
    static const QRegularExpression ordered(QStringLiteral("\\b(?:order|group|limit|offset|union|intersect|except)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const bool keepOrder = !ordered.match(rest).hasMatch();
    return QStringLiteral("SELECT ") + key + QStringLiteral(", ") + rest +
           (keepOrder ? QStringLiteral("\nORDER BY ") + key : QString());
}

}  // namespace

// ---------------------------------------------------------------- FieldAccess

QVariant FieldAccess::Value() const {
    return recordset_.currentValue(recordset_.slotOf(recordset_.requireCurrent()), column_);
}

QString FieldAccess::Text() const {
    return DisplayText(Value());
}

void FieldAccess::SetValue(const QVariant& value) {
    recordset_.setValue(column_, value);
}

// ---------------------------------------------------------------- Recordset

Recordset::Recordset(QObject* parent) : QObject(parent), storage_(std::make_unique<Storage>()) {}

Recordset::~Recordset() = default;

DbSession& Recordset::database() const {
    if (!connection_)
        throw DbError(QStringLiteral("记录集没有连接到数据库。"));
    return Connection::DatabaseOf(*connection_);
}

void Recordset::requireOpen() const {
    if (!open_)
        throw DbError(QStringLiteral("记录集已关闭,不能进行此操作。"));
}

int Recordset::requireCurrent() const {
    requireOpen();
    if (currentDeleted_)
        throw DbError(QStringLiteral("当前记录已被删除。"));
    if (current_ < 0 || current_ >= rowCount())
        throw DbError(QStringLiteral("BOF 或 EOF 中有一个是“真”,或者当前记录已被删除,所需的操作要求一个当前的记录。"));
    return current_;
}

void Recordset::requireUpdatable() const {
    if (rowKey_.isEmpty())
        throw DbError(QStringLiteral("此查询的结果不能修改。"));
}

void Recordset::Open(const QString& source, Connection& connection, int, int lockType, const QVariantList& parameters,
                     SourceKind kind) {
    if (open_)
        throw DbError(QStringLiteral("记录集已经打开。"));
    connection_ = connection.SharedState();
    lockType_ = lockType == adLockBatchOptimistic ? adLockBatchOptimistic : adLockOptimistic;
    parameters_ = parameters;
    sourceKind_ = kind;
    readAgainIfTableChanged([&] { readSource(source); });
    if (storage_->fields.empty())
        return;  // a command without rows: it has run, the set stays closed
    open_ = true;
    emit RowsReset();
    emit CurrentRowChanged(CurrentRow());
}

// Statements prepared before another workstation changed the table are
// prepared again and fit it. Inside a write the server has refused the rest
// of it: doing it again is the user's choice.
void Recordset::readAgainIfTableChanged(const std::function<void()>& read) {
    try {
        read();
    } catch (const ChangedTableError&) {
        if (database().inTransaction())
            throw;
        read();
    }
}

void Recordset::readSource(const QString& source) {
    prepareSource(source);
    if (!storage_->fields.empty())
        fetch();
}

// Works out how to fetch the rows together with their row keys, so that
// every row can be written back to exactly the row it came from.
void Recordset::prepareSource(const QString& source) {
    DbSession& db = database();
    const QString trimmed = source.trimmed();
    baseTable_.clear();
    rowKey_.clear();
    journal_.reset();
    storage_->fields.clear();

    QString inspectSql = trimmed;
    if (sourceKind_ == SourceKind::TableOrQuery && isBareTableName(trimmed) &&
        !trimmed.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
        baseTable_ = trimmed;
        inspectSql = QStringLiteral("SELECT * FROM ") + QuotedIdentifier(trimmed);
    }
    readsTable_ = !baseTable_.isEmpty();

    // A command is the caller's text, run once; if it turns out to be a
    // query, its rows are fetched (and read again) as any query's.
    const std::unique_ptr<DbStatement> inspect =
        db.prepare(inspectSql, sourceKind_ == SourceKind::Command ? StatementUse::Once : StatementUse::Repeated);
    if (inspect->columnCount() == 0) {
        // A command without rows: it runs here and now.
        bindParameters(*inspect, parameters_);
        while (inspect->step()) {
        }
        return;
    }
    describeFields(*inspect);
    fetchSql_ = inspectSql;
    if (!baseTable_.isEmpty())
        findRowKey(db, inspectSql);
}

// The fields as the query names them; the base table only when every field
// comes from the same one.
void Recordset::describeFields(DbStatement& inspect) {
    Storage& storage = *storage_;
    QString table;
    bool singleTable = true;
    storage.everyColumn.clear();
    const int columns = inspect.columnCount();
    for (int i = 0; i < columns; ++i) {
        storage.everyColumn.push_back(i);
        const DbColumn column = inspect.column(i);
        storage.fields.push_back({column.name, column.origin, column.type});
        if (column.table.isEmpty() || (!table.isEmpty() && column.table != table))
            singleTable = false;
        table = column.table;
    }
    if (singleTable && baseTable_.isEmpty())
        baseTable_ = table;
    if (!singleTable)
        baseTable_.clear();
}

// The first of the table's key candidates that the query takes in front of
// its own columns names the rows; without one, the rows cannot be written.
void Recordset::findRowKey(DbSession& db, const QString& query) {
    const std::optional<QString> rest = afterSelect(query);
    if (!rest)
        return;
    // A probe of its own would cost a round trip to the server: outside a
    // transaction, which a failed try would spoil, the fetch tries the key.
    const bool tryInFetch = !db.describesLocally() && !db.inTransaction();
    for (const QString& key : db.rowKeyCandidates(baseTable_)) {
        const QString candidate = keyedQuery(key, *rest);
        if (!tryInFetch && !takesRowKey(db, candidate))
            continue;
        plainSql_ = fetchSql_;
        keyUntried_ = tryInFetch;
        fetchSql_ = candidate;
        rowKey_ = key;
        journal_ = Connection::JournalOf(*connection_, db, baseTable_, rowKey_);
        return;
    }
}

bool Recordset::takesRowKey(DbSession& db, const QString& candidate) const {
    try {
        // Inside a transaction a failed probe must not spoil it (the
        // server refuses everything after a failure until it ends).
        std::optional<WriteTransaction> probe;
        if (db.inTransaction())
            probe.emplace(connection_);
        return db.prepare(candidate)->columnCount() == fieldCount() + 1;
    } catch (const DbError&) {
        return false;  // the query does not take the key this way
    }
}

void Recordset::fetch() {
    if (!keyUntried_) {
        fetchRows();
        return;
    }
    keyUntried_ = false;
    try {
        fetchRows();
    } catch (const ChangedTableError&) {
        throw;  // not the key's fault
    } catch (const DbError&) {
        // The query does not take the key this way: its rows cannot be written.
        fetchSql_ = plainSql_;
        rowKey_.clear();
        journal_.reset();
        fetchRows();
    }
}

// A table's columns as the set found them at its opening.
QString Recordset::columnsAsOpenedSql() const {
    QStringList names;
    for (const Storage::Field& field : storage_->fields)
        names << QuotedIdentifier(field.name);
    const QString rest = names.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + QuotedIdentifier(baseTable_);
    return rowKey_.isEmpty() ? QStringLiteral("SELECT ") + rest : keyedQuery(rowKey_, rest);
}

void Recordset::fetchRows() {
    std::unique_ptr<DbStatement> statement = database().prepare(fetchSql_);
    bindParameters(*statement, parameters_);
    const bool keyed = !rowKey_.isEmpty();
    qint64 key = 0;
    // The old rows go first: nothing unsaved is left in them here (leaving
    // the current row wrote it, a batch's changes end with the fetch), and a
    // large table must not be held twice.
    dropRows();
    Storage& storage = *storage_;
    try {
        bool more = statement->stepInto(storage.cells, keyed ? 1 : 0, keyed ? &key : nullptr);
        if (statement->columnCount() != fieldCount() + (keyed ? 1 : 0)) {
            // Another workstation added a column to the table (an upgrade):
            // the set goes on with the columns it was opened with, and sees
            // the new one when it is opened again. A query of the caller's
            // own cannot be narrowed so.
            if (readsTable_ && fetchSql_ != columnsAsOpenedSql()) {
                statement.reset();
                fetchSql_ = columnsAsOpenedSql();
                fetchRows();
                return;
            }
            throw DbError(QStringLiteral("表的字段已被修改(例如其他工作站升级了数据库),请关闭窗口后重新打开。"));
        }
        for (; more; more = statement->stepInto(storage.cells, keyed ? 1 : 0, keyed ? &key : nullptr))
            storage.meta.push_back({key, false, false});
    } catch (const DbError&) {
        dropRows();
        throw;
    } catch (const std::bad_alloc&) {
        const int read = storage.cells.rows();
        dropRows();
        throw DbError(QStringLiteral("内存不足,无法打开全部记录(读入 %1 行后内存用尽),没有打开。"
                                     "请关闭其他窗口或程序后再试。")
                          .arg(read));
    }
    storage.order.reset(storage.cells.rows());
    current_ = 0;
    currentDeleted_ = false;
    beforeAddNew_ = -1;
}

void Recordset::dropRows() {
    Storage& storage = *storage_;
    storage.bookmarkBase += storage.order.slotCount();  // no bookmark of these rows ever names another
    storage.cells = CellStore(fieldCount());
    storage.meta.clear();
    storage.order.reset(0);
    storage.changes.clear();
}

int Recordset::FieldCount() const {
    return fieldCount();
}

QString Recordset::FieldName(int column) const {
    return storage_->fields.at(column).name;
}

int Recordset::FieldIndex(const QString& name) const {
    for (int i = 0; i < fieldCount(); ++i)
        if (storage_->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw DbError(QStringLiteral("记录集中没有名为“%1”的字段。").arg(name));
}

FieldAccess Recordset::Fields(int column) {
    if (column < 0 || column >= fieldCount())
        throw DbError(QStringLiteral("记录集中没有第 %1 个字段。").arg(column));
    return FieldAccess(*this, column);
}

QVariant Recordset::Collect(const QString& name) const {
    return currentValue(slotOf(requireCurrent()), FieldIndex(name));
}

void Recordset::SetCollect(const QString& name, const QVariant& value) {
    setValue(FieldIndex(name), value);
}

QVariant Recordset::currentValue(int slot, int column) const {
    if (const Storage::PendingValues* pending = storage_->pendingOf(slot)) {
        const auto found = pending->find(column);
        if (found != pending->end())
            return found->second;
    }
    return storage_->cells.value(slot, column);
}

QString Recordset::TextAt(int row, int column) const {
    return DisplayText(currentValue(slotOf(row), column));
}

void Recordset::Requery(int) {
    requireOpen();
    leaveCurrentRow();
    try {
        readAgainIfTableChanged([this] { fetch(); });
    } catch (const DbError&) {
        // A database that could not be reached leaves the old rows shown; a
        // fetch that failed midway has dropped them, and views must not ask
        // for them any more.
        emit RowsReset();
        emit CurrentRowChanged(CurrentRow());
        throw;
    }
    emit RowsReset();
    emit CurrentRowChanged(CurrentRow());
    emit MoveComplete(adRsnRequery, QString(), adStatusOK, this);
}

void Recordset::Close() {
    requireOpen();
    open_ = false;
    dropRows();
    current_ = -1;
    currentDeleted_ = false;
    emit RowsReset();
    emit CurrentRowChanged(-1);
}

void ForEachRecord(Recordset& recordset, const std::function<bool()>& visit) {
    if (recordset.RecordCount() > 0)
        recordset.MoveFirst();
    while (!recordset.IsEOF()) {
        if (!visit())
            return;
        recordset.MoveNext();  // after a Delete this is the row that followed
    }
}
