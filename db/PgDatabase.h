#pragma once

#include "db/DbError.h"
#include "db/SqlCommon.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

// The rows of one server statement, values typed by their column's type:
// integers as qlonglong, floating and numeric columns as double (to the bit:
// the server sends the shortest exact text), texts as QString, NULL invalid.
class PgResult {
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    QString columnName(int column) const;
    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    const char* text(int row, int column) const;  // the server's text of a value, NUL-ended
    int length(int row, int column) const;
    // The length of a value, or -1 for a NULL: one call where most values are not NULL.
    int lengthOrNull(int row, int column) const;
    unsigned typeOid(int column) const;
    // Whether the values came as the server's binary form rather than text.
    bool binary(int column) const;
    // Where a column comes from: the table's OID and the column's number in
    // it (0 and 0 for a computed column).
    unsigned tableOid(int column) const;
    int tableColumn(int column) const;
    int parameters() const;  // of a described prepared statement
    // Rows changed by an INSERT, UPDATE or DELETE.
    int affected() const;

private:
    pg_result* result_;
};

// One connection to a PostgreSQL server through libpq. Values are always
// bound as parameters; every failure is a DbError whose text says the cause
// in Chinese, with the server's own text after it.
class PgDatabase {
public:
    explicit PgDatabase(const QString& uri);
    ~PgDatabase();
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    void exec(const QString& sql);
    PgResult query(const QString& sql, const QVariantList& parameters = {});
    // A transaction's commands, each waiting for its answer as exec does.
    void begin();
    void commit();
    void rollback();
    // Undoes the work since the savepoint; the savepoint stays.
    void rollbackTo(const QString& savepoint);
    // For the way out of a failure, reporting nothing: the transaction
    // undone, or a savepoint's work undone and the savepoint ended with it.
    void rollbackQuietly() noexcept;
    void abandonSavepointQuietly(const QString& savepoint) noexcept;
    bool inTransaction() const;
    // The server as this connection reached it: host (or socket folder) and port.
    QString host() const;
    bool hasTable(const QString& table);
    // Its columns in order, with their types as the catalog names them;
    // none when the table is missing.
    std::vector<DeclaredColumn> tableColumns(const QString& table);
    // Inside a transaction that a failed statement has spoilt: every command
    // but ROLLBACK is refused until it ends.
    bool inFailedTransaction() const;
    // Prepared statements, named by the caller; the values are the texts of
    // the parameters (nullptr for NULL).
    void prepare(const QByteArray& name, const QString& sql);
    PgResult describe(const QByteArray& name);
    PgResult runPrepared(const QByteArray& name, const std::vector<const char*>& values);
    // The same statement with its rows coming one at a time (see PgRowStream),
    // sent together with whatever is queued; binary: the values in the
    // server's binary form.
    void sendPrepared(const QByteArray& name, const std::vector<const char*>& values, bool binary = false);
    // The next result of a statement sent: a row, the end, or a DbError.
    pg_result* nextResult();
    void checkRow(pg_result* result);
    // After a streamed statement's last result.
    void endStream();

    // Statements queued to travel together: nothing is sent until an answer
    // is needed (sync, or any statement above that waits for one), so a burst
    // of statements costs one round trip however long it is. `take` gets each
    // answer, or nullptr when the statement failed or the server skipped it
    // after an earlier failure; the first failure is thrown by the sync that
    // read it, once every answer of the burst has been read.
    using Take = std::function<void(PgResult*)>;
    void queuePrepare(const QByteArray& name, const QString& sql, Take take);
    void queueDescribe(const QByteArray& name, Take take);
    // refusal: a statement that checks what it changed divides by zero when
    // the check fails; that failure is a ConflictError with this text.
    void queueRun(const QByteArray& name, const std::vector<const char*>& values, Take take,
                  const QString& refusal = QString());
    // A query without parameters that only its take reads (the catalog's):
    // not counted as work, since no savepoint's outcome hangs on it.
    void queueCommand(const QString& sql, Take take = Take());
    // A transaction's commands, queued, not counted as work either: the
    // transaction counts as open from its queued BEGIN on.
    void queueBegin();
    void queueSavepoint(const QString& name);
    void queueRelease(const QString& name);
    void queueCommit();
    bool hasQueued() const { return !queue_.empty(); }
    // Whether anything queued but transaction commands waits for its answer.
    bool hasQueuedWork() const { return queuedWork_ > 0; }
    void sync();
    // For cleaning up on the way out of a failure: reports nothing.
    void execQuietly(const QString& sql) noexcept;
    // Whether the connection is gone: broken by a failed statement, or
    // closed by the server since the last one (found without sending anything).
    bool connectionLost();
    // The same server again, with the same settings; what the old session
    // held (prepared statements, a transaction) is gone. A DbError when the
    // server cannot be reached.
    void reconnect();

    // What a connection that listens needs: the socket the server's
    // notifications arrive on, this connection's server process (which
    // names the sender of a notification), and the notifications that have
    // arrived, taken without waiting. A DbError when the connection is lost.
    struct Notification {
        QString channel;
        QString payload;
        int senderPid = 0;
    };
    int socket() const;
    int backendPid() const;
    std::vector<Notification> takeNotifications();

private:
    void startSession();
    struct Queued {
        Take take;
        QString what;
        QString refusal;
        bool work = true;  // not a transaction command
    };
    // The failure a result or the connection reports, as the user reads it.
    std::exception_ptr failure(pg_result* result, const QString& what, const QString& refusal = QString()) const;
    [[noreturn]] void fail(pg_result* result, const QString& what) const;
    PgResult checked(pg_result* result, const QString& what) const;
    void enterPipeline();
    void enqueue(int sent, const QString& unsent, Queued item);
    void sendSync();
    // Reads the answers of everything queued, in order; the first failure
    // is kept for the caller to throw.
    void readQueued(std::exception_ptr& failed);
    void leavePipeline(std::exception_ptr& failed);

    pg_conn* conn_ = nullptr;
    std::deque<Queued> queue_;  // sent, their answers not yet read
    bool beginQueued_ = false;  // a BEGIN sent whose answer is not read: already in a transaction
    bool idleBeforeQueue_ = true;
    int queuedWork_ = 0;
};

// A prepared statement's rows as the server sends them, one at a time, so
// that a large result is never held twice: once by libpq as text, once by
// the caller as values. One row is read ahead, so that the connection is
// free for the next statement as soon as the last row has been handed out
// (an insert's one returned row among them).
class PgRowStream {
public:
    PgRowStream(PgDatabase& db, const QByteArray& name, const std::vector<const char*>& values, bool binary = false);
    ~PgRowStream();  // reads and drops what was not read
    PgRowStream(const PgRowStream&) = delete;
    PgRowStream& operator=(const PgRowStream&) = delete;

    // The next row, as a one-row result; nullptr after the last one.
    const PgResult* next();
    // Rows changed, once the last row has been handed out.
    int affected() const { return affected_; }

private:
    void readAhead();

    PgDatabase& db_;
    std::optional<PgResult> current_;
    std::optional<PgResult> ahead_;
    bool ended_ = false;
    int affected_ = 0;
};

// What a statement that broke on a lost connection says.
QString LostConnectionText();

// A value's text as the server takes it: numbers to the bit.
QByteArray PgParameterText(const QVariant& value);
// The server's text of a floating value as a double, to the bit.
double PgFloat(const char* text, int length);
