#include "db/PgSession.h"

#include "db/ServerChanges.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

// Type OIDs of the server's built-in types (pg_type.dat).
constexpr unsigned kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042,
                   kVarchar = 1043, kNumeric = 1700;

ValueType typeOf(unsigned oid) {
    switch (oid) {
    case kInt2:
    case kInt4:
    case kInt8:
        return ValueType::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return ValueType::Real;
    case kText:
    case kBpchar:
    case kVarchar:
        return ValueType::Text;
    default:
        return ValueType::Any;
    }
}

qint64 integerOf(const char* text, int length) {
    qint64 number = 0;
    std::from_chars(text, text + length, number);
    return number;
}

// The server's binary forms: integers and floating values big-endian.
quint64 bigEndian(const char* bytes, int length) {
    quint64 value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

quint64 bigEndian8(const char* bytes) {
    quint64 value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
}

qint64 binaryInteger(const char* bytes, int length) {
    switch (length) {
    case 2:
        return static_cast<qint16>(bigEndian(bytes, 2));
    case 4:
        return static_cast<qint32>(bigEndian(bytes, 4));
    case 8:
        return static_cast<qint64>(bigEndian8(bytes));
    default:
        return static_cast<qint64>(bigEndian(bytes, length));
    }
}

// A numeric's base-10000 digits written out in decimal and read as the
// nearest double, as its text would be: the same value to the bit.
double binaryNumeric(const char* bytes, int length) {
    if (length < 8)
        return 0;
    const int digits = static_cast<qint16>(bigEndian(bytes, 2));
    const int weight = static_cast<qint16>(bigEndian(bytes + 2, 2));
    const quint16 sign = static_cast<quint16>(bigEndian(bytes + 4, 2));
    if (sign == 0xC000)
        return std::numeric_limits<double>::quiet_NaN();
    if (sign == 0xD000 || sign == 0xF000)
        return sign == 0xD000 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    if (digits == 0 || length < 8 + 2 * digits)
        return 0;
    std::string text = sign == 0x4000 ? "-0." : "0.";
    for (int d = 0; d < digits; ++d) {
        const unsigned group = static_cast<unsigned>(bigEndian(bytes + 8 + 2 * d, 2)) % 10000;
        const char four[] = {char('0' + group / 1000), char('0' + group / 100 % 10), char('0' + group / 10 % 10),
                             char('0' + group % 10)};
        text.append(four, 4);
    }
    text += 'e' + std::to_string(4 * (weight + 1));
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

// As its text reads: the float's shortest exact digits taken as a double,
// so 0.1 stays 0.1 and not the float nearest to it.
double binaryFloat4(const char* bytes, int length) {
    if (length != 4)
        return 0;
    char text[32];
    const float single = std::bit_cast<float>(static_cast<quint32>(bigEndian(bytes, 4)));
    const auto end = std::to_chars(text, text + sizeof text, single).ptr;
    return PgFloat(text, static_cast<int>(end - text));
}

// How each column of a result goes into a store, worked out once for a
// statement's rows rather than for every value: an open of a large table
// reads a million of them.
class RowReader {
public:
    RowReader(const PgResult& result, int firstColumn, int columns) : firstColumn_(firstColumn) {
        forms_.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            forms_.push_back(formOf(result, firstColumn + c));
        keyForm_ = result.columns() > 0 ? formOf(result, 0) : Form::Other;
    }

    // The row's key: the first column.
    qint64 key(const PgResult& row) const {
        const int length = row.lengthOrNull(0, 0);
        const char* bytes = row.text(0, 0);
        return keyForm_ == Form::BinaryInteger ? binaryInteger(bytes, length) : integerOf(bytes, length);
    }

    void read(const PgResult& row, CellStore::NewRow cells) const {
        for (std::size_t c = 0; c < forms_.size(); ++c) {
            const int column = firstColumn_ + static_cast<int>(c);
            const int cell = static_cast<int>(c);
            const int length = row.lengthOrNull(0, column);
            if (length < 0) {
                cells.setNull(cell);
                continue;
            }
            const char* bytes = row.text(0, column);
            switch (forms_[c]) {
            case Form::TextInteger:
                cells.setInteger(cell, integerOf(bytes, length));
                break;
            case Form::BinaryInteger:
                cells.setInteger(cell, binaryInteger(bytes, length));
                break;
            case Form::TextReal:
                cells.setReal(cell, PgFloat(bytes, length));
                break;
            case Form::BinaryDouble:
                cells.setReal(cell, length == 8 ? std::bit_cast<double>(bigEndian8(bytes)) : 0.0);
                break;
            case Form::BinaryFloat4:
                cells.setReal(cell, binaryFloat4(bytes, length));
                break;
            case Form::BinaryNumeric:
                cells.setReal(cell, binaryNumeric(bytes, length));
                break;
            case Form::Text:
                cells.setBytes(cell, CellStore::Kind::Text, bytes, length);
                break;
            case Form::Other:
                cells.set(cell, row.value(0, column));
                break;
            }
        }
    }

private:
    enum class Form : unsigned char {
        TextInteger,
        BinaryInteger,
        TextReal,
        BinaryDouble,
        BinaryFloat4,
        BinaryNumeric,
        Text,
        Other
    };

    static Form formOf(const PgResult& result, int column) {
        const bool binary = result.binary(column);
        const unsigned type = result.typeOid(column);
        switch (typeOf(type)) {
        case ValueType::Integer:
            return binary ? Form::BinaryInteger : Form::TextInteger;
        case ValueType::Real:
            if (!binary)
                return Form::TextReal;
            if (type == kNumeric)
                return Form::BinaryNumeric;
            return type == kFloat4 ? Form::BinaryFloat4 : Form::BinaryDouble;
        case ValueType::Text:
            return Form::Text;
        case ValueType::Any:
            break;
        }
        return Form::Other;
    }

    int firstColumn_;
    Form keyForm_;
    std::vector<Form> forms_;
};

class PgSessionStatement : public DbStatement {
    using Prepared = PgSession::Prepared;

public:
    PgSessionStatement(PgSession& session, PgDatabase& db, QString sql, StatementUse use)
        : session_(session), db_(db), sql_(std::move(sql)), use_(use) {
        int marks = 0;
        NumberedParameters(sql_, &marks);
        texts_.resize(marks);
        isNull_.assign(texts_.size(), true);
    }

    ~PgSessionStatement() override {
        stream_.reset();  // the connection takes other statements only once the rows are read
        if (prepared_ && !prepared_->kept && session_.isCurrent(*prepared_))
            session_.deallocate(prepared_->name);
    }

    int columnCount() const override { return description().columns(); }

    DbColumn column(int i) const override {
        const PgResult& description = this->description();
        DbColumn column;
        column.name = description.columnName(i);
        column.type = typeOf(description.typeOid(i));
        column.origin = column.name;
        if (const unsigned table = description.tableOid(i)) {
            std::tie(column.table, column.origin) = session_.originOf(table, description.tableColumn(i));
            if (column.origin.isEmpty())
                column.origin = column.name;
        }
        return column;
    }

    void bind(int index, const QVariant& value) override {
        const bool null = !value.isValid() || value.isNull();
        parameter(index) = null ? QByteArray() : PgParameterText(value);
        isNull_[index - 1] = null;
    }

    void bindCells(int firstIndex, const CellStore& cells, int row, std::span<const int> columns) override {
        int index = firstIndex;
        for (int column : columns)
            bindCell(index++, cells.view(row, column));
    }

    // Rows read into a store come one at a time: a large table is held once,
    // as values, not a second time as the server's text. They come in the
    // server's binary form when every column's type is one read here.
    bool stepInto(CellStore& cells, int firstColumn, qint64* key) override {
        const PgResult* row = nullptr;
        try {
            row = nextRow();
        } catch (const ChangedTableError&) {
            session_.forgetSchema();  // the next use prepares its statement again
            throw;
        }
        if (!row) {
            streamed_ = stream_->affected();
            stream_.reset();
            return false;
        }
        if (!reader_)
            reader_.emplace(*row, firstColumn, cells.columns());
        if (key)
            *key = reader_->key(*row);
        reader_->read(*row, cells.appendRow());
        return true;
    }

    // Queued like a write: the row is read with the answers of the next
    // statement waited for. The store and the key outlive that: the batch
    // that asks holds them until its transaction has ended.
    void runInto(CellStore& cells, int firstColumn, qint64* key) override {
        reset();
        db_.queueRun(prepared().name, values(), [&cells, firstColumn, key](PgResult* result) {
            if (!result || result->rows() != 1)
                return;  // the failure is the sync's to report
            const RowReader reader(*result, firstColumn, cells.columns());
            if (key)
                *key = reader.key(*result);
            reader.read(*result, cells.appendRow());
        });
    }

    bool step() override {
        if (result_) {
            ++row_;
            return row_ < result_->rows();
        }
        const Prepared& statement = prepared();
        auto answer = std::make_shared<std::optional<PgResult>>();
        db_.queueRun(statement.name, values(), [answer](PgResult* result) {
            if (result)
                answer->emplace(std::move(*result));
        });
        session_.flush();
        if (!statement.kept)
            session_.forgetSchema();  // a command run once may be anything, CREATE or ALTER among them
        if (!*answer)
            throw DbError(QStringLiteral("数据库操作失败:服务器没有回答。"));
        result_.emplace(std::move(**answer));
        row_ = 0;
        return row_ < result_->rows();
    }

    // Queued: it goes to the server with the next statement that waits.
    void run() override {
        reset();
        queuedChanges_ = std::make_shared<int>(0);
        db_.queueRun(prepared().name, values(),
                     [changes = queuedChanges_](PgResult* result) { *changes = result ? result->affected() : 0; });
    }

    // The server checks the count itself: the write wrapped so that anything
    // but one changed row divides by zero, which fails the transaction and
    // makes the server skip everything queued after it, the COMMIT included.
    void runChangingOneRow(const QString& refusal) override {
        reset();
        // Only the record set's own writes are checked: statements it makes
        // again and again.
        if (!checked_ || !session_.isCurrent(*checked_))
            checked_ = session_.statement(QStringLiteral("WITH changed AS (") + sql_ +
                                              QStringLiteral(" RETURNING 1) SELECT 1 / count(*) FROM changed"),
                                          StatementUse::Repeated);
        db_.queueRun(checked_->name, values(), PgDatabase::Take(), refusal);
    }

    void reset() override {
        result_.reset();
        stream_.reset();
        streamed_ = 0;
        queuedChanges_.reset();
    }

    QVariant value(int column) const override { return result_->value(row_, column); }

    int changes() const override {
        if (queuedChanges_) {
            session_.flush();
            return *queuedChanges_;
        }
        return result_ ? result_->affected() : streamed_;
    }

private:
    const PgResult* nextRow() {
        if (!stream_) {
            const Prepared& statement = prepared();
            session_.beforeSend();
            reader_.reset();
            stream_.emplace(db_, statement.name, values(), statement.description && readsBinary());
        }
        return stream_->next();
    }

    const Prepared& prepared() const {
        if (!prepared_ || !session_.isCurrent(*prepared_))
            prepared_ = session_.statement(sql_, use_);
        return *prepared_;
    }

    const PgResult& description() const {
        const Prepared& statement = prepared();
        if (!statement.description)
            session_.flush();
        if (!statement.description)
            throw DbError(QStringLiteral("查询“%1”无法执行:服务器没有回答。").arg(sql_));
        return *statement.description;
    }

    bool readsBinary() const {
        const PgResult& description = *prepared_->description;
        for (int c = 0; c < description.columns(); ++c)
            if (typeOf(description.typeOid(c)) == ValueType::Any)
                return false;
        return true;
    }

    void bindCell(int index, const CellStore::View& cell) {
        QByteArray& text = parameter(index);
        isNull_[index - 1] = false;
        switch (cell.kind) {
        case CellStore::Kind::Integer:
            text = QByteArray::number(cell.integer);
            break;
        case CellStore::Kind::Real:
            text = PgParameterText(cell.real);
            break;
        case CellStore::Kind::Text:
        case CellStore::Kind::Blob:
            text = QByteArray(cell.bytes, cell.length);
            break;
        case CellStore::Kind::Null:
            isNull_[index - 1] = true;
            break;
        }
    }

    std::vector<const char*> values() const {
        std::vector<const char*> texts(texts_.size());
        for (std::size_t i = 0; i < texts_.size(); ++i)
            texts[i] = isNull_[i] ? nullptr : texts_[i].constData();
        return texts;
    }

    QByteArray& parameter(int index) {
        if (index < 1 || index > static_cast<int>(texts_.size()))
            throw DbError(QStringLiteral("无法绑定查询参数 %1:查询只有 %2 个参数。").arg(index).arg(texts_.size()));
        return texts_[index - 1];
    }

    PgSession& session_;
    PgDatabase& db_;
    QString sql_;
    StatementUse use_;
    mutable std::shared_ptr<PgSession::Prepared> prepared_;  // asked for at first use
    std::shared_ptr<PgSession::Prepared> checked_;           // the write with its one-row check
    std::vector<QByteArray> texts_;
    std::vector<bool> isNull_;
    std::optional<PgResult> result_;
    int row_ = 0;
    std::optional<PgRowStream> stream_;
    std::optional<RowReader> reader_;     // for the stream's rows, from its first
    int streamed_ = 0;                    // rows a streamed statement changed
    std::shared_ptr<int> queuedChanges_;  // rows a queued run changed, once answered
};

}  // namespace

QString NumberedParameters(const QString& sql, int* marks) {
    QString numbered;
    numbered.reserve(sql.size() + 8);
    int next = 1;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text or name runs to its closing quote; a doubled quote stays inside.
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            numbered += QStringView(sql).sliced(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char('-') && sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? sql.size() : end;
            numbered += QStringView(sql).sliced(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char('/') && sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? sql.size() : end + 2;
            numbered += QStringView(sql).sliced(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char('?')) {
            numbered += QLatin1Char('$') + QString::number(next++);
        } else {
            numbered += c;
        }
    }
    if (marks)
        *marks = next - 1;
    return numbered;
}

namespace {

// What the session learns of the schema's tables in one statement: each
// column by number, and the primary key when it is one integer column.
const char* const kCatalog =
    "SELECT c.oid, c.relname, a.attnum, a.attname, "
    "COALESCE(k.indnatts = 1 AND k.indkey[0] = a.attnum AND a.atttypid IN (20, 21, 23), false) "
    "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "LEFT JOIN pg_index k ON k.indrelid = c.oid AND k.indisprimary "
    "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p', 'v', 'm', 'f')";

}  // namespace

// BEGIN and SAVEPOINT wait for nothing: they go with the transaction's first
// statement that does.
void PgSession::begin() {
    db_.queueBegin();
}

void PgSession::savepoint(const QString& name) {
    db_.queueSavepoint(name);
}

// RELEASE waits while work of the savepoint waits for its answer: the
// caller must know that work is in before it goes on. Otherwise it goes
// with the outer transaction's next statement.
void PgSession::release(const QString& name) {
    const bool waits = db_.hasQueuedWork();
    db_.queueRelease(name);
    if (waits)
        flush();
    releaseWaiting();
}

// COMMIT waits: the caller must know the work is in before it goes on.
// Committed, the young statements stay for the connection's life like any
// other.
void PgSession::commit() {
    db_.queueCommit();
    flush();
    young_.clear();
    releaseWaiting();
}

void PgSession::rollback() {
    flush();
    db_.rollback();
    undone();
}

void PgSession::rollbackTo(const QString& name) {
    flush();
    db_.rollbackTo(name);
    undone();
}

void PgSession::rollbackQuietly() noexcept {
    db_.rollbackQuietly();
    undone();
}

void PgSession::abandonSavepointQuietly(const QString& name) noexcept {
    db_.abandonSavepointQuietly(name);
    undone();
}

// Which of the young statements a savepoint made is not told apart: they
// all go, and whatever uses one again prepares it anew.
void PgSession::undone() noexcept {
    dropYoung();
    releaseWaiting();
}

void PgSession::dropYoung() noexcept {
    for (auto& [sql, statement] : young_) {
        const auto cached = statements_.find(sql);
        if (cached != statements_.end() && cached->second == statement)
            statements_.erase(cached);
        statement->kept = false;
        if (statement.use_count() == 1 && !statement->failed)
            unreleased_.push_back(statement->name);  // no statement uses it any more
    }
    young_.clear();
}

void PgSession::beforeSend() {
    if (catalogRead_ || catalogQueued_)
        return;
    catalogQueued_ = true;
    db_.queueCommand(QString::fromLatin1(kCatalog), [this](PgResult* rows) {
        catalogQueued_ = false;
        if (rows)
            takeCatalog(*rows);
    });
}

void PgSession::flush() {
    if (!db_.hasQueued())
        return;
    beforeSend();
    try {
        db_.sync();
    } catch (const ChangedTableError&) {
        forgetSchema();  // the next use prepares its statement again
        throw;
    }
}

void PgSession::takeCatalog(const PgResult& rows) {
    catalog_.clear();
    tables_.clear();
    for (int r = 0; r < rows.rows(); ++r) {
        const unsigned oid = QByteArray(rows.text(r, 0)).toUInt();
        TableNames& names = catalog_[oid];
        names.table = QString::fromUtf8(rows.text(r, 1));
        const QString column = QString::fromUtf8(rows.text(r, 3));
        names.columns[QByteArray(rows.text(r, 2)).toInt()] = column;
        if (rows.text(r, 4)[0] == 't')
            names.key = column;
        tables_[names.table] = oid;
    }
    catalogRead_ = true;
}

void PgSession::forgetSchema() {
    catalog_.clear();
    tables_.clear();
    catalogRead_ = false;
    // Kept statements may name what changed: whoever holds one prepares it
    // again at its next use; the old ones go with the connection.
    for (auto& [sql, statement] : statements_)
        statement->outdated = true;
    statements_.clear();
}

std::shared_ptr<PgSession::Prepared> PgSession::statement(const QString& sql, StatementUse use) {
    const bool kept = use == StatementUse::Repeated;
    if (kept) {
        const auto found = statements_.find(sql);
        if (found != statements_.end() && !found->second->failed)
            return found->second;
    }
    auto made = std::make_shared<Prepared>();
    made->name = "veradun_" + QByteArray::number(++statementsMade_);
    made->kept = kept;
    made->session = sessions_;
    std::weak_ptr<Prepared> described = made;
    db_.queuePrepare(made->name, NumberedParameters(sql), [described](PgResult* answer) {
        if (const auto statement = described.lock(); statement && !answer)
            statement->failed = true;
    });
    db_.queueDescribe(made->name, [described](PgResult* answer) {
        if (const auto statement = described.lock(); statement && answer)
            statement->description.emplace(std::move(*answer));
    });
    if (kept)
        statements_[sql] = made;
    if (kept && db_.inTransaction())
        young_.emplace_back(sql, made);
    return made;
}

void PgSession::deallocate(const QByteArray& name) noexcept {
    unreleased_.push_back(name);
    releaseWaiting();
}

void PgSession::releaseWaiting() noexcept {
    if (unreleased_.empty() || db_.hasQueued() || db_.inFailedTransaction())
        return;
    for (const QByteArray& name : unreleased_)
        db_.execQuietly(QStringLiteral("DEALLOCATE ") + QString::fromLatin1(name));
    unreleased_.clear();
}

// What the old session held is gone with it: its prepared statements
// (those the record sets hold are made again at their next use), its
// transaction's young ones, what was to be dropped; the catalog is read
// again, since a table may have been made anew meanwhile.
void PgSession::reconnect() {
    db_.reconnect();
    ++sessions_;
    unreleased_.clear();
    young_.clear();
    catalogQueued_ = false;
    forgetSchema();
}

std::unique_ptr<DbStatement> PgSession::prepare(const QString& sql, StatementUse use) {
    return std::make_unique<PgSessionStatement>(*this, db_, sql, use);
}

std::pair<QString, QString> PgSession::originOf(unsigned tableOid, int tableColumn) {
    auto found = catalog_.find(tableOid);
    if (found == catalog_.end()) {
        const PgResult rows = db_.query(QStringLiteral("SELECT c.relname, a.attnum, a.attname FROM pg_class c "
                                                       "JOIN pg_attribute a ON a.attrelid = c.oid "
                                                       "WHERE c.oid = $1 AND a.attnum > 0 AND NOT a.attisdropped"),
                                        {static_cast<qlonglong>(tableOid)});
        TableNames names;
        for (int r = 0; r < rows.rows(); ++r) {
            names.table = rows.value(r, 0).toString();
            names.columns[rows.value(r, 1).toInt()] = rows.value(r, 2).toString();
        }
        found = catalog_.emplace(tableOid, std::move(names)).first;
    }
    const auto column = found->second.columns.find(tableColumn);
    return {found->second.table, column == found->second.columns.end() ? QString() : column->second};
}

bool PgSession::hasTable(const QString& table) {
    return tables_.contains(table) || db_.hasTable(table);
}

// Only a key of one integer column: the record set keeps a row's key as a number.
QStringList PgSession::rowKeyCandidates(const QString& table) {
    if (const auto known = tables_.find(table); known != tables_.end()) {
        const QString& key = catalog_.at(known->second).key;
        if (key.isEmpty())
            return {};
        return {QuotedIdentifier(table) + QLatin1Char('.') + QuotedIdentifier(key)};
    }
    const PgResult key =
        db_.query(QStringLiteral("SELECT a.attname, a.atttypid FROM pg_index i "
                                 "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
                                 "WHERE i.indrelid = to_regclass($1) AND i.indisprimary"),
                  {QuotedIdentifier(table)});
    if (key.rows() != 1 || typeOf(key.value(0, 1).toUInt()) != ValueType::Integer)
        return {};
    return {QuotedIdentifier(table) + QLatin1Char('.') + QuotedIdentifier(key.value(0, 0).toString())};
}

std::unique_ptr<ChangeWatcher> PgSession::watchChanges(ChangeHub& hub) {
    return std::make_unique<ServerChangeListener>(uri_, db_.backendPid(), hub);
}
