/*
 * Declares the session that owns an SQLite connection and passes transaction calls on to it.
 */
#pragma once

#include "db/DbSession.h"
#include "db/Sqlite.h"

// The embedded engine behind the record set: rows are named by SQLite's rowid.
class SqliteSession : public DbSession {
public:
    // The connection is moved in, so it lives as long as the session.
    explicit SqliteSession(SqliteDatabase db) : db_(std::move(db)) {}

    std::unique_ptr<DbStatement> prepare(const QString& sql, StatementUse use) override;
    bool inTransaction() const override;
    void begin() override { db_.begin(); }
    void savepoint(const QString& name) override;
    void release(const QString& name) override;
    void rollbackTo(const QString& name) override;
    void commit() override { db_.commit(); }
    void rollback() override { db_.rollback(); }
    void rollbackQuietly() noexcept override;
    void abandonSavepointQuietly(const QString& name) noexcept override;
    QStringList rowKeyCandidates(const QString& table) override;
    bool hasTable(const QString& table) override { return HasTable(db_, table); }
    // Cell text is bound and read with its byte length, so a NUL inside does not end it.
    bool keepsNulInText() const override { return true; }
    std::unique_ptr<ChangeWatcher> watchChanges(ChangeHub& hub) override;

private:
    // Does nothing on a closed connection and drops errors, so cleanup cannot hide the failure
    // that led to it.
    void execQuietly(const QString& sql) noexcept;

    SqliteDatabase db_;
};
