/*
 * Implements the data layer's statements on a PostgreSQL connection. PgSession::prepare() makes a
 * PgSessionStatement, which numbers the placeholders, prepares the text under a name of its own
 * and learns its parameters and column types from the server. Bound values are held as text until
 * the first step() fetches the whole result or the first stepInto() opens a row stream. When a
 * statement is destroyed its name goes to the session, which deallocates it as soon as the
 * transaction state allows.
 */
#include "data/PgSession.h"

#include "data/ServerChanges.h"

#include <charconv>
#include <optional>

namespace {

// Type OIDs of the server's built-in types (pg_type.dat).
constexpr unsigned kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042,
                   kVarchar = 1043, kNumeric = 1700;

// The type chosen here decides how readRow() parses a column. Types not listed, such as dates,
// become Any and take the slower way through a QVariant.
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

// Takes the length because from_chars needs an end, not a terminating zero. Text that is no number
// leaves the result at 0.
qint64 integerOf(const char* text, int length) {
    qint64 number = 0;
    std::from_chars(text, text + length, number);
    return number;
}

class PgSessionStatement : public DbStatement {
public:
    // The order is fixed: a statement can be described only after it is prepared, and the
    // description sets the number of parameters. All of them start as null, so one that is not
    // bound is sent as NULL.
    PgSessionStatement(PgSession& session, PgDatabase& db, QByteArray name, const QString& sql)
        : session_(session), db_(db), name_(std::move(name)) {
        db_.prepare(name_, NumberedParameters(sql));
        description_.emplace(db_.describe(name_));
        texts_.resize(description_->parameters());
        isNull_.assign(texts_.size(), true);
        for (int c = 0; c < description_->columns(); ++c)
            types_.push_back(typeOf(description_->typeOid(c)));
    }

    ~PgSessionStatement() override {
        stream_.reset();  // the connection takes the DEALLOCATE only once the rows are read
        session_.release(name_);
    }

    int columnCount() const override { return description_->columns(); }

    DbColumn column(int i) const override {
        DbColumn column;
        column.name = description_->columnName(i);
        column.type = types_[i];
        column.origin = column.name;
        // A computed column, such as a count, has table OID 0 and keeps its result name as origin
        // with no table. For a real column the catalog gives the name behind an alias.
        if (const unsigned table = description_->tableOid(i)) {
            std::tie(column.table, column.origin) = session_.originOf(table, description_->tableColumn(i));
            if (column.origin.isEmpty())
                column.origin = column.name;
        }
        return column;
    }

    void bind(int index, const QVariant& value) override {
        const bool null = !value.isValid() || value.isNull();
        // parameter() checks the index and throws when it is out of range, so it has to come
        // before isNull_ is written.
        parameter(index) = null ? QByteArray() : PgParameterText(value);
        isNull_[index - 1] = null;
    }

    void bindCells(int firstIndex, const CellStore& cells, int row, std::span<const int> columns) override {
        // Parameters are filled without gaps in the order of columns: firstIndex 2 with columns 0
        // and 3 sets parameter 2 from cell 0 and parameter 3 from cell 3.
        int index = firstIndex;
        for (int column : columns)
            bindCell(index++, cells.view(row, column));
    }

    // Rows read into a store come one at a time: a large table is held once,
    // as values, not a second time as the server's text.
    bool stepInto(CellStore& cells, int firstColumn, qint64* key) override {
        // The first call runs the statement with the values bound by then; later calls only take
        // the next row.
        if (!stream_)
            stream_.emplace(db_, name_, values());
        const PgResult* row = stream_->next();
        if (!row) {
            // The count has to be taken before the stream is dropped, since changes() is asked
            // after the last row.
            streamed_ = stream_->affected();
            stream_.reset();
            return false;
        }
        // A caller that wants the key must select it as the first column, and passes a firstColumn
        // that skips it if the key is not to be stored as a cell.
        if (key)
            *key = integerOf(row->text(0, 0), row->length(0, 0));
        readRow(*row, 0, cells, cells.appendEmptyRow(), firstColumn);
        return true;
    }

    bool step() override {
        // Only the first call runs the statement. A result of two rows gives true, true, false; an
        // INSERT without RETURNING gives false at once although it has been carried out.
        if (result_) {
            ++row_;
        } else {
            result_.emplace(db_.runPrepared(name_, values()));
            row_ = 0;
        }
        return row_ < result_->rows();
    }

    // Forgets the results but keeps the bound values, so a repeated run needs to bind only what
    // changes.
    void reset() override {
        result_.reset();
        stream_.reset();
        streamed_ = 0;
    }

    // Needs a step() that returned true. Rows read by stepInto() are found in the cell store, not
    // here.
    QVariant value(int column) const override { return result_->value(row_, column); }

    int changes() const override { return result_ ? result_->affected() : streamed_; }

private:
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
        // The old text may stay, as values() ignores it once the null flag is set.
        case CellStore::Kind::Null:
            isNull_[index - 1] = true;
            break;
        }
    }

    // The pointers lead into texts_ and hold only until a parameter is bound again. A null pointer
    // stands for NULL, while an empty text still has an address and arrives as an empty text.
    std::vector<const char*> values() const {
        std::vector<const char*> texts(texts_.size());
        for (std::size_t i = 0; i < texts_.size(); ++i)
            texts[i] = isNull_[i] ? nullptr : texts_[i].constData();
        return texts;
    }

    void readRow(const PgResult& result, int from, CellStore& cells, int row, int firstColumn) const {
        for (int c = 0; c < cells.columns(); ++c) {
            // Store column and result column differ by firstColumn: with 1, cell 0 is read from
            // result column 1. types_ is indexed by the result column.
            const int column = firstColumn + c;
            if (result.isNull(from, column)) {
                cells.setNull(row, c);
                continue;
            }
            const char* text = result.text(from, column);
            const int length = result.length(from, column);
            switch (types_[column]) {
            case ValueType::Integer:
                cells.setInteger(row, c, integerOf(text, length));
                break;
            case ValueType::Real:
                cells.setReal(row, c, PgFloat(text, length));
                break;
            case ValueType::Text:
                cells.setBytes(row, c, CellStore::Kind::Text, text, length);
                break;
            case ValueType::Any:
                cells.set(row, c, result.value(from, column));
                break;
            }
        }
    }

    QByteArray& parameter(int index) {
        if (index < 1 || index > static_cast<int>(texts_.size()))
            throw DbError(QStringLiteral("无法绑定查询参数 %1:查询只有 %2 个参数。").arg(index).arg(texts_.size()));
        return texts_[index - 1];
    }

    PgSession& session_;
    PgDatabase& db_;
    QByteArray name_;
    // Optional because it can be filled only after the constructor has prepared the statement.
    // PgResult cannot be assigned, so this and result_ are set with emplace().
    std::optional<PgResult> description_;
    std::vector<ValueType> types_;
    // The parameters' values as text, parameter n at index n - 1; isNull_ runs parallel to it and
    // must keep the same size.
    std::vector<QByteArray> texts_;
    std::vector<bool> isNull_;
    std::optional<PgResult> result_;
    int row_ = 0;
    std::optional<PgRowStream> stream_;
    int streamed_ = 0;  // rows a streamed statement changed
};

}  // namespace

// Rewrites "?" to the server's $1, $2 and so on, leaving quoted parts and comments untouched: a =
// ? AND b = '?' AND c = ? becomes a = $1 AND b = '?' AND c = $2.
QString NumberedParameters(const QString& sql) {
    QString numbered;
    numbered.reserve(sql.size() + 8);
    int next = 1;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text or name runs to its closing quote; a doubled quote stays inside.
            const qsizetype end = sql.indexOf(c, i + 1);
            // Without a closing quote the rest of the text is copied as it is. 'it''s' is copied
            // in two pieces, 'it' and 's', with nothing between them that could be scanned.
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            numbered += QStringView(sql).sliced(i, stop - i);
            // One short of the stop, because the loop's own increment follows.
            i = stop - 1;
        } else if (c == QLatin1Char('-') && sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            // The line break is not part of the piece; the next round copies it as an ordinary
            // character.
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
    return numbered;
}

void PgSession::exec(const QString& sql) {
    db_.exec(sql);
    // The statement just run may have been the ROLLBACK that ends a failed transaction, so names
    // that had to wait get their turn here.
    releaseWaiting();
}

void PgSession::execQuietly(const QString& sql) noexcept {
    db_.execQuietly(sql);
    releaseWaiting();
}

// Called from a statement's destructor, possibly while an error is unwinding, so it must not
// throw. The name is queued first and goes at once if the connection allows it.
void PgSession::release(const QByteArray& name) noexcept {
    unreleased_.push_back(name);
    releaseWaiting();
}

void PgSession::releaseWaiting() noexcept {
    // In a failed transaction the server refuses everything until the rollback. A DEALLOCATE sent
    // now would be lost, so the names stay queued.
    if (db_.inFailedTransaction())
        return;
    for (const QByteArray& name : unreleased_)
        db_.execQuietly(QStringLiteral("DEALLOCATE ") + QString::fromLatin1(name));
    unreleased_.clear();
}

void PgSession::reconnect() {
    db_.reconnect();
    // Prepared statements end with their connection, so the waiting names have nothing left to
    // release on the new one.
    unreleased_.clear();
    catalog_.clear();  // a table may have been made anew meanwhile
}

std::unique_ptr<DbStatement> PgSession::prepare(const QString& sql) {
    // The counter goes up with each statement, so a new name does not clash with one still waiting
    // for its release.
    return std::make_unique<PgSessionStatement>(*this, db_, "veradun_" + QByteArray::number(++statementsMade_), sql);
}

std::pair<QString, QString> PgSession::originOf(unsigned tableOid, int tableColumn) {
    auto found = catalog_.find(tableOid);
    // One query fetches all the columns of a table, so further columns of it cost no round trip. A
    // table that is not found is remembered too, with empty names.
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
    // An unknown column number gives an empty name, which column() replaces with the result's own
    // name.
    return {found->second.table, column == found->second.columns.end() ? QString() : column->second};
}

// Only a key of one integer column: the record set keeps a row's key as a number.
QStringList PgSession::rowKeyCandidates(const QString& table) {
    // The quoted name keeps its letter case, which to_regclass would otherwise fold to lower case.
    // For a table that does not exist it gives NULL, and the query returns no rows.
    const PgResult key =
        db_.query(QStringLiteral("SELECT a.attname, a.atttypid FROM pg_index i "
                                 "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
                                 "WHERE i.indrelid = to_regclass($1) AND i.indisprimary"),
                  {QuotedIdentifier(table)});
    // There is one row for each key column, so no primary key gives 0 rows and a key of two
    // columns gives 2; both end in an empty list, as does a single key of another type.
    if (key.rows() != 1 || typeOf(key.value(0, 1).toUInt()) != ValueType::Integer)
        return {};
    return {QuotedIdentifier(table) + QLatin1Char('.') + QuotedIdentifier(key.value(0, 0).toString())};
}

std::unique_ptr<ChangeWatcher> PgSession::watchChanges(ChangeHub& hub) {
    return std::make_unique<ServerChangeListener>(uri_, db_.backendPid(), hub);
}
