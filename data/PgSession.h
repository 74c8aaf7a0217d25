#pragma once

#include "data/DbSession.h"
#include "data/PgDatabase.h"

#include <map>
#include <vector>

// The server behind the record set: rows are named by each table's primary
// key, as the server's catalog names it, since there is no rowid.
class PgSession : public DbSession {
public:
    explicit PgSession(const QString& uri) : uri_(uri), db_(uri) {}

    std::unique_ptr<DbStatement> prepare(const QString& sql) override;
    void exec(const QString& sql) override;
    void execQuietly(const QString& sql) noexcept override;
    bool inTransaction() const override { return db_.inTransaction(); }
    QString beginWriteCommand() const override { return QStringLiteral("BEGIN"); }
    QStringList rowKeyCandidates(const QString& table) override;
    bool hasTable(const QString& table) override { return db_.hasTable(table); }
    bool keepsNulInText() const override { return false; }
    bool connectionLost() override { return db_.connectionLost(); }
    // The names the old session knew are gone with it.
    void reconnect() override;
    // Listens on a connection of its own (data/ServerChanges.h).
    std::unique_ptr<ChangeWatcher> watchChanges(ChangeHub& hub) override;

    // The table and column names behind a result column, from the catalog.
    std::pair<QString, QString> originOf(unsigned tableOid, int tableColumn);
    // A prepared statement no longer needed is dropped on the server, once
    // the transaction allows it.
    void release(const QByteArray& name) noexcept;

private:
    struct TableNames {
        QString table;
        std::map<int, QString> columns;  // by column number
    };
    QString uri_;
    PgDatabase db_;
    std::map<unsigned, TableNames> catalog_;  // by table OID
    int statementsMade_ = 0;
    std::vector<QByteArray> unreleased_;  // names a failed transaction kept from being dropped

    void releaseWaiting() noexcept;
};

// The SQL with every "?" parameter mark numbered as the server wants it
// ($1, $2, …); marks inside quotes and comments are text, not parameters.
QString NumberedParameters(const QString& sql);
