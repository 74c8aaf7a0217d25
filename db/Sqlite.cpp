#include "db/Sqlite.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

DbCause causeOf(int code) {
    if (code == SQLITE_READONLY_DBMOVED)
        return DbCause::Moved;
    switch (code & 0xff) {
    case SQLITE_READONLY:
        return DbCause::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbCause::Locked;
    case SQLITE_FULL:
        return DbCause::DiskFull;
    case SQLITE_NOTADB:
        return DbCause::NotADatabase;
    case SQLITE_CORRUPT:
        return DbCause::Damaged;
    case SQLITE_CANTOPEN:
        return DbCause::NoSuchFile;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return DbCause::FileAccessDenied;
    case SQLITE_IOERR:
        return DbCause::InputOutput;
    case SQLITE_NOMEM:
        return DbCause::OutOfMemory;
    case SQLITE_CONSTRAINT:
        return DbCause::Constraint;
    default:
        return DbCause::Other;
    }
}

// The names a statement gives, in order (SQL's keywords are none), each
// with the keyword before it (upper case; empty when another token came
// between) and whether a "(" follows it (a function, not a table). Strings
// and comments are skipped.
struct NamedInStatement {
    QString name;
    QString keyword;
    qsizetype at = 0;  // where it begins in the statement, its quote included
    bool quoted = false;
    bool call = false;
};

std::vector<NamedInStatement> namesIn(const QString& sql) {
    std::vector<NamedInStatement> names;
    QString keyword;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() > 0x7f; };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('\'')) {  // a string: '' inside is a quote
            for (++i; i < n; ++i)
                if (sql[i] == QLatin1Char('\'') && !(i + 1 < n && sql[i + 1] == QLatin1Char('\'')))
                    break;
                else if (sql[i] == QLatin1Char('\''))
                    ++i;
            ++i;
            keyword.clear();
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        QString name;
        bool quoted = false;
        const qsizetype at = i;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            for (++i; i < n; ++i) {
                if (sql[i] == close) {
                    if (close != QLatin1Char(']') && i + 1 < n && sql[i + 1] == close) {
                        name += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                name += sql[i];
            }
            ++i;
            quoted = true;
        } else if (isWordChar(c)) {
            while (i < n && isWordChar(sql[i]))
                name += sql[i++];
        } else {
            ++i;
            // "main.t": the schema's dot keeps the keyword for the table after it
            if (c != QLatin1Char('.'))
                keyword.clear();
            continue;
        }
        qsizetype next = i;
        while (next < n && sql[next].isSpace())
            ++next;
        const bool call = next < n && sql[next] == QLatin1Char('(');
        const bool schemaPrefix = next < n && sql[next] == QLatin1Char('.');
        const QByteArray bytes = name.toUtf8();
        const bool sqlKeyword = !quoted && sqlite3_keyword_check(bytes.constData(), static_cast<int>(bytes.size()));
        if (!schemaPrefix && !sqlKeyword)
            names.push_back({name, keyword, at, quoted, call});
        if (!schemaPrefix)
            keyword = sqlKeyword ? name.toUpper() : QString();
    }
    return names;
}

bool isTableKeyword(const QString& keyword) {
    return keyword == QLatin1String("FROM") || keyword == QLatin1String("JOIN") || keyword == QLatin1String("INTO") ||
           keyword == QLatin1String("UPDATE") || keyword == QLatin1String("TABLE");
}

// Whether the database knows the name as a table or a view (its own
// catalog tables among them).
bool knowsTable(sqlite3* db, const QString& name) {
    if (sqlite3_table_column_metadata(db, nullptr, name.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr) == SQLITE_OK)
        return true;
    sqlite3_stmt* find = nullptr;
    const char* sql = "SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = ?1";
    if (sqlite3_prepare_v2(db, sql, -1, &find, nullptr) != SQLITE_OK)
        return true;  // cannot tell: claim nothing missing
    const QByteArray bytes = name.toUtf8();
    sqlite3_bind_text(find, 1, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(find) == SQLITE_ROW;
    sqlite3_finalize(find);
    return found;
}

bool hasColumn(sqlite3* db, const QString& table, const QString& column) {
    return sqlite3_table_column_metadata(db, nullptr, table.toUtf8().constData(), column.toUtf8().constData(), nullptr,
                                         nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A statement SQLite refused to prepare with its generic error code: one
// that names a table the database lacks, or (all its tables there) quotes a
// name that none of them has as a column, is told by that name. SQLite's
// message says the same in English; the statement and the schema say it in
// a way that does not hang on that wording. An alias quoted like a column
// would be taken for a missing column, but the program quotes only the
// names of tables and columns.
struct MissingObject {
    DbCause cause = DbCause::Other;
    QString name;
};

MissingObject missingObjectIn(sqlite3* db, const QString& sql) {
    // Read first: every question asked of the schema below resets it.
    const int offset = sqlite3_error_offset(db);
    const std::vector<NamedInStatement> names = namesIn(sql);
    QStringList tables;
    for (const NamedInStatement& named : names) {
        // After FROM or JOIN a name followed by "(" is a function's; after
        // INTO it is the table, its columns listed.
        if (!isTableKeyword(named.keyword) || (named.call && named.keyword != QLatin1String("INTO")))
            continue;
        if (!knowsTable(db, named.name))
            return {DbCause::MissingTable, named.name};
        tables << named.name;
    }
    if (tables.isEmpty())
        return {};
    // The name SQLite's parser stopped at, where it tells one, else each
    // quoted name in turn.
    const qsizetype stoppedAt = offset < 0 ? -1 : QString::fromUtf8(sql.toUtf8().left(offset)).size();
    for (const NamedInStatement& named : names) {
        if (named.call || isTableKeyword(named.keyword) || named.keyword == QLatin1String("AS") ||
            tables.contains(named.name))
            continue;
        // A bare word first in the statement is a misspelt command, not a column.
        if (!named.quoted && (named.at != stoppedAt || sql.left(named.at).trimmed().isEmpty()))
            continue;
        const bool somewhere =
            std::any_of(tables.cbegin(), tables.cend(), [&](const QString& t) { return hasColumn(db, t, named.name); });
        if (!somewhere)
            return {DbCause::MissingColumn, named.name};
    }
    return {};
}

// What the user can act on (file deleted or moved, read-only, locked, disk
// full, not a database, a table or column missing), then SQLite's own text.
DbError sqliteFailure(sqlite3* db, int code, const QString& message, const QString& what,
                      const QString& sql = QString()) {
    DbCause cause = causeOf(code);
    QString object;
    if (code == SQLITE_ERROR && db && !sql.isEmpty()) {
        const MissingObject missing = missingObjectIn(db, sql);
        cause = missing.cause;
        object = missing.name;
    }
    return DbError(cause, FailureText(CauseText(cause, object), what, QStringLiteral("SQLite"), message));
}

}  // namespace

SqliteDatabase::SqliteDatabase(const QString& path, Mode mode) {
    int flags = SQLITE_OPEN_READWRITE;
    if (mode == Mode::ReadOnly)
        flags = SQLITE_OPEN_READONLY;
    else if (mode == Mode::Create)
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : SqliteErrorText(rc);
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        close();
        throw sqliteFailure(nullptr, code, message, QStringLiteral("无法打开数据库文件“%1”").arg(path));
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDatabase::~SqliteDatabase() {
    close();
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

void SqliteDatabase::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

QString SqliteDatabase::lastMessage() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("数据库未打开");
}

void SqliteDatabase::fail(const QString& what, const QString& sql) const {
    throw sqliteFailure(db_, db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE, lastMessage(), what, sql);
}

void SqliteDatabase::exec(const QString& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : SqliteErrorText(rc);
        sqlite3_free(error);
        throw sqliteFailure(db_, sqlite3_extended_errcode(db_), message, QStringLiteral("执行数据库命令失败"), sql);
    }
}

void SqliteDatabase::begin() {
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqliteDatabase::commit() {
    exec(QStringLiteral("COMMIT"));
}

void SqliteDatabase::rollback() {
    exec(QStringLiteral("ROLLBACK"));
}

SqliteStatement::SqliteStatement(const SqliteDatabase& db, const QString& sql) : db_(db) {
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开,无法执行查询。"));
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), text.constData(), static_cast<int>(text.size()), &stmt_, nullptr) != SQLITE_OK)
        db.fail(QStringLiteral("查询“%1”无法执行").arg(sql), sql);
    if (!stmt_)
        throw DbError(QStringLiteral("查询“%1”为空。").arg(sql));
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(stmt_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        db_.fail(QStringLiteral("无法绑定查询参数 %1").arg(index));
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_.fail(QStringLiteral("数据库操作失败"), QString::fromUtf8(sqlite3_sql(stmt_)));
}

void SqliteStatement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

QString SqliteStatement::columnName(int i) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, i));
}

QString SqliteStatement::declaredType(int i) const {
    const char* type = sqlite3_column_decltype(stmt_, i);
    return type ? QString::fromUtf8(type).toUpper() : QString();
}

bool SqliteStatement::isText(int i) const {
    return sqlite3_column_type(stmt_, i) == SQLITE_TEXT;
}

QByteArray SqliteStatement::textBytes(int i) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return QByteArray(text, sqlite3_column_bytes(stmt_, i));
}

void SqliteStatement::bindText(int index, const QByteArray& bytes) {
    if (sqlite3_bind_text(stmt_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        db_.fail(QStringLiteral("无法绑定查询参数 %1").arg(index));
}

QVariant SqliteStatement::value(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                                          sqlite3_column_bytes(stmt_, i)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, i)), sqlite3_column_bytes(stmt_, i)));
    default:
        return QVariant();
    }
}

QString SqliteErrorText(int code) {
    return QString::fromUtf8(sqlite3_errstr(code));
}

SqliteDatabase OpenExistingDatabase(const QString& path, SqliteDatabase::Mode mode) {
    const QFileInfo info(path);
    if (!info.exists())
        throw DbError(DbCause::NoSuchFile, QStringLiteral("找不到数据库文件“%1”。").arg(path));
    if (info.isDir())
        throw DbError(DbCause::NotADatabase, QStringLiteral("“%1”是一个文件夹,不是数据库文件。").arg(path));
    // Opening a FIFO waits for a writer forever, and a device is no file.
    if (!info.isFile())
        throw DbError(DbCause::NotADatabase,
                      QStringLiteral("“%1”不是普通文件(是设备或管道),不是数据库文件。").arg(path));
    SqliteDatabase db(path, mode);
    // In force before the first read: a file another program is writing
    // makes the open wait like any other statement, instead of failing.
    sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
    // The first read is where a file of another kind shows; its code and
    // message are taken before anything else is asked of the connection.
    sqlite3_stmt* probe = nullptr;
    int code = sqlite3_prepare_v2(db.handle(), "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_step(probe);
    sqlite3_finalize(probe);
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
        code = sqlite3_extended_errcode(db.handle());
        const QString message = db.lastMessage();
        if ((code & 0xff) == SQLITE_NOTADB)
            throw DbError(DbCause::NotADatabase, QStringLiteral("“%1”不是有效的数据库文件:%2").arg(path, message));
        throw sqliteFailure(nullptr, code, message, QStringLiteral("无法读取数据库文件“%1”").arg(path));
    }
    return db;
}

std::vector<DeclaredColumn> TableColumns(const SqliteDatabase& db, const QString& table) {
    SqliteStatement info(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?1)"));
    info.bind(1, table);
    std::vector<DeclaredColumn> columns;
    while (info.step())
        columns.push_back({info.value(0).toString(), info.value(1).toString()});
    return columns;
}

bool HasTable(const SqliteDatabase& db, const QString& table) {
    SqliteStatement find(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    find.bind(1, table);
    return find.step();
}
