#pragma once

#include "db/DbSession.h"
#include "db/PgDatabase.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

// The server behind the record set: rows are named by each table's primary
// key, as the server's catalog names it, since there is no rowid.
//
// Between a workstation and the lab's server every answer waited for costs a
// round trip of tens of milliseconds, so the session waits for as few as it
// can: statements run again and again are prepared once for the
// connection's life, writes travel queued until an answer is needed (a
// transaction's whole work goes with its COMMIT), and what the catalog says
// about the schema's tables is read once, with the first statement sent.
class PgSession : public DbSession {
public:
    explicit PgSession(const QString& uri) : uri_(uri), db_(uri) {}

    std::unique_ptr<DbStatement> prepare(const QString& sql, StatementUse use) override;
    bool inTransaction() const override { return db_.inTransaction(); }
    void begin() override;
    void savepoint(const QString& name) override;
    void release(const QString& name) override;
    void rollbackTo(const QString& name) override;
    void commit() override;
    void rollback() override;
    void rollbackQuietly() noexcept override;
    void abandonSavepointQuietly(const QString& name) noexcept override;
    QStringList rowKeyCandidates(const QString& table) override;
    bool hasTable(const QString& table) override;
    bool keepsNulInText() const override { return false; }
    bool connectionLost() override { return db_.connectionLost(); }
    // The names the old session knew are gone with it.
    void reconnect() override;
    // Listens on a connection of its own (db/ServerChanges.h).
    std::unique_ptr<ChangeWatcher> watchChanges(ChangeHub& hub) override;
    bool describesLocally() const override { return false; }

    // A statement as the server keeps it prepared: its name and, once the
    // server has answered, its description.
    struct Prepared {
        QByteArray name;
        std::optional<PgResult> description;
        bool failed = false;
        bool kept = true;       // in the cache; otherwise dropped on the server after its one use
        int session = 0;        // the connection's session it was made in
        bool outdated = false;  // made before the schema changed: to be prepared again
    };
    // Whether the server still knows the statement as it is to run: a
    // session made anew after a loss knows none of the old one's, and one
    // made before the schema changed may no longer fit the tables.
    bool isCurrent(const Prepared& statement) const { return statement.session == sessions_ && !statement.outdated; }
    // The prepared statement of an SQL text, queued to be prepared and
    // described: a repeated one the first time on this connection, one run
    // once each time.
    std::shared_ptr<Prepared> statement(const QString& sql, StatementUse use);
    // Sends everything queued and reads the answers.
    void flush();
    // Before a statement whose answer is awaited is sent: what else should go with it.
    void beforeSend();
    // The table and column names behind a result column, from the catalog.
    std::pair<QString, QString> originOf(unsigned tableOid, int tableColumn);
    // A statement that is not kept is dropped on the server, once the
    // transaction allows it.
    void deallocate(const QByteArray& name) noexcept;
    // A command that may have changed the schema, or a statement refused
    // because it had: what was read of it goes, and every statement is
    // prepared again at its next use.
    void forgetSchema();

private:
    struct TableNames {
        QString table;
        std::map<int, QString> columns;  // by column number
        QString key;                     // its primary key when that is one integer column
    };
    QString uri_;
    void takeCatalog(const PgResult& rows);
    void releaseWaiting() noexcept;
    void undone() noexcept;

    PgDatabase db_;
    std::map<unsigned, TableNames> catalog_;  // by table OID
    std::map<QString, unsigned> tables_;      // the schema's tables by name, once read
    bool catalogRead_ = false;
    bool catalogQueued_ = false;
    std::map<QString, std::shared_ptr<Prepared>> statements_;  // by SQL text
    int sessions_ = 0;                                         // sessions made anew after a loss
    int statementsMade_ = 0;
    std::vector<QByteArray> unreleased_;  // names a failed transaction kept from being dropped
    // Statements first prepared inside the open transaction: kept once it
    // commits, dropped when it rolls back, so a refused write leaves nothing
    // behind on the server.
    std::vector<std::pair<QString, std::shared_ptr<Prepared>>> young_;
    void dropYoung() noexcept;
};

// The SQL with every "?" parameter mark numbered as the server wants it
// ($1, $2, …); marks inside quotes and comments are text, not parameters.
QString NumberedParameters(const QString& sql, int* marks = nullptr);
