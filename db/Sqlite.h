#pragma once

#include "db/DbError.h"
#include "db/SqlCommon.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Thin owners of SQLite handles; every failure becomes a DbError whose text
// names what was being done and carries SQLite's own message.
class SqliteDatabase {
public:
    enum class Mode { ReadWrite, ReadOnly, Create };

    SqliteDatabase() = default;
    SqliteDatabase(const QString& path, Mode mode);
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return db_; }
    bool isOpen() const { return db_ != nullptr; }
    void close();

    void exec(const QString& sql);
    // A transaction that holds the right to write from its start (BEGIN
    // IMMEDIATE). One that took it only at its first write could be refused
    // it there, after its reads, without waiting (SQLite cannot wait for it
    // then without risking a deadlock); at the start it is waited for as any
    // locked file is.
    void begin();
    void commit();
    void rollback();
    QString lastMessage() const;
    // sql: the statement that failed, where there is one: a failure SQLite
    // gives only its generic code is told from it and the schema.
    [[noreturn]] void fail(const QString& what, const QString& sql = QString()) const;

private:
    sqlite3* db_ = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(const SqliteDatabase& db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* handle() const { return stmt_; }
    void bind(int index, const QVariant& value);
    // A text as the given bytes, whether they are valid UTF-8 or not.
    void bindText(int index, const QByteArray& bytes);
    // True while a row is available; false when done.
    bool step();
    void reset();
    int columnCount() const;
    QString columnName(int i) const;
    QString declaredType(int i) const;
    QVariant value(int i) const;
    // A text cell's bytes as the file holds them (value() decodes them).
    bool isText(int i) const;
    QByteArray textBytes(int i) const;

private:
    const SqliteDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

QString SqliteErrorText(int code);

// Opens a database file that must already exist (never creates one) and
// checks that it really is a database; clear errors for a missing file, a
// folder, or a file of another kind.
SqliteDatabase OpenExistingDatabase(const QString& path, SqliteDatabase::Mode mode);

bool HasTable(const SqliteDatabase& db, const QString& table);
// Its columns in order; none when the table is missing.
std::vector<DeclaredColumn> TableColumns(const SqliteDatabase& db, const QString& table);
