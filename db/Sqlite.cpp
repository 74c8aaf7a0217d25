#include "db/Sqlite.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString missingObjectCause(const QString& message) {
    static const QRegularExpression table(QStringLiteral("^no such table: (?:main\\.)?(.+)$"));
    static const QRegularExpression column(
        QStringLiteral("^(?:no such column: (.+)|table \\S+ has no column named (.+))$"));
    const QString hint = QStringLiteral("请用 veradun-dbtool check 检查数据库文件。");
    if (const auto match = table.match(message); match.hasMatch())
        return QStringLiteral("数据库中缺少表“%1”。").arg(match.captured(1)) + hint;
    if (const auto match = column.match(message); match.hasMatch())
        return QStringLiteral("数据库中缺少字段“%1”。")
                   .arg(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)) +
               hint;
    return QString();
}

// What the user can act on, for the failures a shared database file meets.
QString causeOf(int code, const QString& message) {
    if (code == SQLITE_READONLY_DBMOVED)
        return QStringLiteral("数据库文件已被删除或移动,更改没有保存。请检查文件的位置,然后重新启动程序。");
    switch (code & 0xff) {
    case SQLITE_READONLY:
        return QStringLiteral(
            "数据库文件是只读的,或者它所在的文件夹不允许写入,更改没有保存。请检查文件和文件夹的写权限。");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库文件正被其他程序锁定,请稍后再试。");
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满,更改没有保存。请腾出磁盘空间后再试。");
    case SQLITE_NOTADB:
        return QStringLiteral("文件不是有效的数据库文件。");
    case SQLITE_CORRUPT:
        return QStringLiteral("数据库文件已损坏。");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开数据库文件:文件不存在、已被移动,或者没有访问权限。");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("没有访问数据库文件的权限。");
    case SQLITE_IOERR:
        return QStringLiteral("读写数据库文件时出错:文件可能已被删除或移动,或者磁盘出错。");
    case SQLITE_ERROR:
        return missingObjectCause(message);
    default:
        return QString();
    }
}

// What the user can act on (file deleted or moved, read-only, locked, disk
// full, not a database, a table or column missing), then SQLite's own text.
QString sqliteFailureText(int code, const QString& message, const QString& what) {
    return FailureText(causeOf(code, message), what, QStringLiteral("SQLite"), message);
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
        throw DbError(sqliteFailureText(code, message, QStringLiteral("无法打开数据库文件“%1”").arg(path)));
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

void SqliteDatabase::fail(const QString& what) const {
    throw DbError(sqliteFailureText(db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE, lastMessage(), what));
}

void SqliteDatabase::exec(const QString& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : SqliteErrorText(rc);
        sqlite3_free(error);
        throw DbError(sqliteFailureText(sqlite3_extended_errcode(db_), message, QStringLiteral("执行数据库命令失败")));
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
        db.fail(QStringLiteral("查询“%1”无法执行").arg(sql));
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
    db_.fail(QStringLiteral("数据库操作失败"));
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
        throw DbError(QStringLiteral("找不到数据库文件“%1”。").arg(path));
    if (info.isDir())
        throw DbError(QStringLiteral("“%1”是一个文件夹,不是数据库文件。").arg(path));
    // Opening a FIFO waits for a writer forever, and a device is no file.
    if (!info.isFile())
        throw DbError(QStringLiteral("“%1”不是普通文件(是设备或管道),不是数据库文件。").arg(path));
    SqliteDatabase db(path, mode);
    // In force before the first read: a file another program is writing
    // makes the open wait like any other statement, instead of failing.
    sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
    try {
        SqliteStatement probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        probe.step();
    } catch (const DbError&) {
        const int code = sqlite3_extended_errcode(db.handle());
        if ((code & 0xff) == SQLITE_NOTADB)
            throw DbError(QStringLiteral("“%1”不是有效的数据库文件:%2").arg(path, db.lastMessage()));
        throw DbError(sqliteFailureText(code, db.lastMessage(), QStringLiteral("无法读取数据库文件“%1”").arg(path)));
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
