#pragma once

#include "db/CellStore.h"
#include "db/DbError.h"
#include "db/SqlCommon.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <span>

class ChangeHub;
class ChangeWatcher;

// What the record set and the connection need of a database engine. Both
// engines take the same SQL: "?" marks a parameter, names are quoted with
// double quotes, NULL-safe comparison is IS NOT DISTINCT FROM, an INSERT can
// say RETURNING. Every failure is a DbError whose text names the cause.
enum class ValueType { Integer, Real, Text, Any };

// One result column of a statement, and where it comes from.
struct DbColumn {
    QString name;
    QString table;   // the base table; "" for a computed column
    QString origin;  // its name in that table
    ValueType type = ValueType::Any;
};

class DbStatement {
public:
    virtual ~DbStatement() = default;

    virtual int columnCount() const = 0;
    virtual DbColumn column(int i) const = 0;
    // Parameters count from 1; a binding stays until it is bound again.
    virtual void bind(int index, const QVariant& value) = 0;
    // The stored values of a row's columns, bound to firstIndex, firstIndex + 1, ….
    virtual void bindCells(int firstIndex, const CellStore& cells, int row, std::span<const int> columns) = 0;
    // The first call after a reset runs the statement with what is bound;
    // each call makes the next row current. False when there is none left.
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual QVariant value(int column) const = 0;
    // A step that appends the row it reaches, from firstColumn on, to the
    // store, and its key (column 0) into *key when asked: one call per row.
    virtual bool stepInto(CellStore& cells, int firstColumn, qint64* key) = 0;
    // Rows the last run inserted, updated or deleted.
    virtual int changes() const = 0;
    // Runs an INSERT … RETURNING and appends the one row it returns, as
    // stepInto does. An engine may deliver the row only with the answers of
    // the next statement waited for, at the latest the transaction's COMMIT.
    virtual void runInto(CellStore& cells, int firstColumn, qint64* key) {
        if (!stepInto(cells, firstColumn, key))
            throw DbError(QStringLiteral("新记录写入后无法读回。"));
    }
    // Runs a statement without rows. An engine may send it together with the
    // next statement whose answer is needed and report its failure there, at
    // the latest when the transaction is committed.
    virtual void run() { step(); }
    // The same for a write that must change exactly one row: otherwise the
    // whole transaction is refused with a ConflictError saying refusal.
    virtual void runChangingOneRow(const QString& refusal) {
        step();
        if (changes() != 1)
            throw ConflictError(refusal);
    }
};

// Whether a statement runs again and again (the record set's queries and
// writes, made from the same text each time) or once (a command a caller
// hands in, which may be anything, a CREATE or an ALTER among them). An
// engine may keep the first kind ready for the connection's life; keeping
// the second would only fill the server with statements never used again.
enum class StatementUse { Repeated, Once };

class DbSession {
public:
    virtual ~DbSession() = default;

    virtual std::unique_ptr<DbStatement> prepare(const QString& sql, StatementUse use = StatementUse::Repeated) = 0;
    virtual bool inTransaction() const = 0;

    // A transaction holds the right to write from its start, so that what is
    // read in it is what its writes find: no other program slips a change in
    // between. A savepoint nests inside it: its work is kept by release
    // (committed with the transaction) or undone by rollbackTo, which leaves
    // the savepoint standing.
    virtual void begin() = 0;
    virtual void savepoint(const QString& name) = 0;
    virtual void release(const QString& name) = 0;
    virtual void rollbackTo(const QString& name) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // For the way out of a failure, reporting nothing: the whole transaction
    // undone, or a savepoint's work undone and the savepoint ended with it.
    virtual void rollbackQuietly() noexcept = 0;
    virtual void abandonSavepointQuietly(const QString& name) noexcept = 0;
    // Expressions that may name a row of the table for good, best first.
    virtual QStringList rowKeyCandidates(const QString& table) = 0;
    virtual bool hasTable(const QString& table) = 0;
    // Whether a statement's columns are known without asking the server:
    // where they are not, a probe costs a round trip of its own.
    virtual bool describesLocally() const { return true; }
    // Whether a text may hold the NUL character: the file keeps it, the
    // server's text type cannot, and libpq would cut the text there.
    virtual bool keepsNulInText() const = 0;
    // A server connection can be lost (and made anew); a file's cannot.
    virtual bool connectionLost() { return false; }
    virtual void reconnect() {}
    // Starts telling the hub what others commit to this database; a
    // DbError when it cannot.
    virtual std::unique_ptr<ChangeWatcher> watchChanges(ChangeHub& hub) = 0;
};
