/*
 * Puts a general database session on top of one SQLite connection. The session hands out
 * statements that run on its connection and nests work by sending savepoints as SQL. A statement
 * binds parameters from a QVariant or straight from a cell store, and steps result rows straight
 * into such a store, so cells keep SQLite's storage classes both ways. Statements refer to the
 * session's connection without owning it, so they must be gone before the session is.
 */
#include "db/SqliteSession.h"

#include "db/FileChanges.h"

#include <sqlite3.h>

namespace {

// Only capitals match, and the order decides: INT is looked for first, so "POINT" counts as
// Integer. "NUMERIC", "BLOB" and an empty declaration match nothing and give Any.
ValueType typeFromDeclaration(const QString& declared) {
    if (declared.contains(QLatin1String("INT")))
        return ValueType::Integer;
    if (declared.contains(QLatin1String("REAL")) || declared.contains(QLatin1String("FLOA")) ||
        declared.contains(QLatin1String("DOUB")))
        return ValueType::Real;
    if (declared.contains(QLatin1String("CHAR")) || declared.contains(QLatin1String("CLOB")) ||
        declared.contains(QLatin1String("TEXT")))
        return ValueType::Text;
    return ValueType::Any;
}

QString textOrEmpty(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

class SqliteSessionStatement : public DbStatement {
public:
    SqliteSessionStatement(const SqliteDatabase& db, const QString& sql) : db_(db), statement_(db, sql) {}

    int columnCount() const override { return statement_.columnCount(); }

    DbColumn column(int i) const override {
        sqlite3_stmt* handle = statement_.handle();
        DbColumn column;
        column.name = statement_.columnName(i);
        // SQLite gives a null table and origin for an expression such as count(*). The table then
        // stays empty, and the origin falls back to the result's own column name.
        column.table = textOrEmpty(sqlite3_column_table_name(handle, i));
        const char* origin = sqlite3_column_origin_name(handle, i);
        column.origin = origin ? QString::fromUtf8(origin) : column.name;
        column.type = typeFromDeclaration(statement_.declaredType(i));
        return column;
    }

    void bind(int index, const QVariant& value) override { statement_.bind(index, value); }

    // The stored bytes are bound where they lie, without a copy.
    void bindCells(int firstIndex, const CellStore& cells, int row, std::span<const int> columns) override {
        // SQLite numbers parameters from 1. With firstIndex 1 and columns {2, 5}, cell 2 goes to
        // parameter 1 and cell 5 to parameter 2.
        int index = firstIndex;
        for (int column : columns)
            bindCell(index++, cells.view(row, column));
    }

    bool stepInto(CellStore& cells, int firstColumn, qint64* key) override {
        // The store gets its new row only after a successful step, so the end of the result leaves
        // no empty row behind.
        if (!statement_.step())
            return false;
        // A caller that asks for the key must select it as column 0, and can pass firstColumn 1 to
        // keep it out of the cells.
        if (key)
            *key = sqlite3_column_int64(statement_.handle(), 0);
        // The store's width sets how many columns are read, so the result needs at least
        // firstColumn + cells.columns() of them.
        readRow(cells.columns(), cells.appendRow(), firstColumn);
        return true;
    }

    bool step() override { return statement_.step(); }
    void reset() override { sqlite3_reset(statement_.handle()); }
    QVariant value(int column) const override { return statement_.value(column); }

    // SQLite counts per connection, for the last INSERT, UPDATE or DELETE completed on it, so this
    // must be read before another statement changes rows.
    int changes() const override { return sqlite3_changes(db_.handle()); }

private:
    // Reads through the column's value object: one API call per column
    // instead of two. The value is unprotected, which is safe here: every
    // connection of this program is used from the one interface thread only.
    void readRow(int columns, CellStore::NewRow row, int firstColumn) const {
        sqlite3_stmt* handle = statement_.handle();
        for (int c = 0; c < columns; ++c) {
            sqlite3_value* value = sqlite3_column_value(handle, firstColumn + c);
            // The storage class is asked of each value, because an SQLite column may hold other
            // types than the declared one.
            switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                row.setInteger(c, sqlite3_value_int64(value));
                break;
            case SQLITE_FLOAT:
                row.setReal(c, sqlite3_value_double(value));
                break;
            case SQLITE_TEXT: {
                // The text is fetched in a statement of its own, before its length: the call may
                // convert the value, and the order of evaluating arguments is not fixed.
                const unsigned char* text = sqlite3_value_text(value);
                row.setBytes(c, CellStore::Kind::Text, text, sqlite3_value_bytes(value));
                break;
            }
            case SQLITE_BLOB: {
                const void* blob = sqlite3_value_blob(value);
                row.setBytes(c, CellStore::Kind::Blob, blob, sqlite3_value_bytes(value));
                break;
            }
            default:
                row.setNull(c);
                break;
            }
        }
    }

    void bindCell(int index, const CellStore::View& cell) {
        sqlite3_stmt* handle = statement_.handle();
        int rc = SQLITE_OK;
        switch (cell.kind) {
        case CellStore::Kind::Integer:
            rc = sqlite3_bind_int64(handle, index, cell.integer);
            break;
        case CellStore::Kind::Real:
            rc = sqlite3_bind_double(handle, index, cell.real);
            break;
        case CellStore::Kind::Text:
            // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the cell's bytes
            // must stay in place until the parameter is bound anew or the statement is finalized.
            rc = sqlite3_bind_text(handle, index, cell.bytes, cell.length, SQLITE_STATIC);
            break;
        case CellStore::Kind::Blob:
            rc = sqlite3_bind_blob(handle, index, cell.bytes, cell.length, SQLITE_STATIC);
            break;
        case CellStore::Kind::Null:
            rc = sqlite3_bind_null(handle, index);
            break;
        }
        // Binding fails, for example, when the index is outside the statement's parameters or the
        // statement was stepped and not yet reset.
        if (rc != SQLITE_OK)
            db_.fail(QStringLiteral("无法绑定查询参数 %1").arg(index));
    }

    const SqliteDatabase& db_;
    SqliteStatement statement_;
};

}  // namespace

// The use changes nothing here: a statement is compiled for the object that
// holds it and finalized with it, so there is nothing to keep between uses.
// SQLite's hint for long-lived statements (SQLITE_PREPARE_PERSISTENT) only
// keeps their memory out of its small fast pool, and none of these outlives
// a fetch or a batch.
std::unique_ptr<DbStatement> SqliteSession::prepare(const QString& sql, StatementUse) {
    return std::make_unique<SqliteSessionStatement>(db_, sql);
}

// Outside a transaction SQLite lets a savepoint open one, and releasing that outermost savepoint
// commits.
void SqliteSession::savepoint(const QString& name) {
    db_.exec(QStringLiteral("SAVEPOINT ") + QuotedIdentifier(name));
}

void SqliteSession::release(const QString& name) {
    db_.exec(QStringLiteral("RELEASE ") + QuotedIdentifier(name));
}

void SqliteSession::rollbackTo(const QString& name) {
    db_.exec(QStringLiteral("ROLLBACK TO ") + QuotedIdentifier(name));
}

// Without an open transaction SQLite answers ROLLBACK with an error, which execQuietly drops.
void SqliteSession::rollbackQuietly() noexcept {
    execQuietly(QStringLiteral("ROLLBACK"));
}

// ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack, so RELEASE has to follow
// to remove it.
void SqliteSession::abandonSavepointQuietly(const QString& name) noexcept {
    const QString savepoint = QuotedIdentifier(name);
    execQuietly(QStringLiteral("ROLLBACK TO ") + savepoint + QStringLiteral("; RELEASE ") + savepoint);
}

void SqliteSession::execQuietly(const QString& sql) noexcept {
    if (db_.isOpen())
        sqlite3_exec(db_.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

// SQLite itself is asked, because some errors, such as a full disk, can make it roll back on its
// own.
bool SqliteSession::inTransaction() const {
    return db_.isOpen() && !sqlite3_get_autocommit(db_.handle());
}

// The qualified name stays unambiguous in a join; the bare one still resolves where a query knows
// the table by an alias only.
QStringList SqliteSession::rowKeyCandidates(const QString& table) {
    return {QuotedIdentifier(table) + QStringLiteral(".rowid"), QStringLiteral("rowid")};
}

std::unique_ptr<ChangeWatcher> SqliteSession::watchChanges(ChangeHub& hub) {
    return std::make_unique<FileChangeWatcher>(db_, hub);
}
