#pragma once

#include "db/DbSession.h"
#include "db/Sqlite.h"

// The embedded engine behind the record set: rows are named by SQLite's rowid.
class SqliteSession : public DbSession {
public:
    explicit SqliteSession(SqliteDatabase db) : db_(std::move(db)) {}

    std::unique_ptr<DbStatement> prepare(const QString& sql) override;
    void exec(const QString& sql) override { db_.exec(sql); }
    void execQuietly(const QString& sql) noexcept override;
    bool inTransaction() const override;
    QString beginWriteCommand() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QStringList rowKeyCandidates(const QString& table) override;
    bool hasTable(const QString& table) override { return HasTable(db_, table); }
    bool keepsNulInText() const override { return true; }
    std::unique_ptr<ChangeWatcher> watchChanges(ChangeHub& hub) override;

private:
    SqliteDatabase db_;
};
