#pragma once

#include "db/DbSession.h"
#include "recordset/RowJournal.h"

#include <QString>

#include <memory>

class ChangeHub;
class QObject;
class Recordset;

// The one connection to Data.mdb. Opening may be asynchronous: State() is 2
// while connecting, and the real open runs from the event loop.
class Connection {
public:
    enum State { Closed = 0, Opened = 1, Connecting = 2 };
    static constexpr int AsyncOption = 16;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The Data Source of a connection string of the form
    // ...;Data Source='path';... (a quote in the path doubled).
    static QString ConnectionStringFor(const QString& databasePath);
    static QString DataSourceOf(const QString& connectionString);

    // Opens the file named by the connection string, or the server a link
    // file names; never creates a file. With AsyncOption and a running event loop, returns at once in state 2.
    void Open(const QString& connectionString, const QString& user = QString(), const QString& password = QString(),
              int options = 0);
    int State() const;
    // Why the last Open failed; "" when it did not.
    QString OpenError() const;
    void Close();
    // Runs a command; a query's rows come back as a record set, a command
    // without rows gives a closed one.
    std::unique_ptr<Recordset> Execute(const QString& commandText);

    // Where the writes to this database are told once committed: this
    // program's at once, another workstation's or program's as the
    // database lets them be known. Asking starts the watching.
    ChangeHub& Changes();
    // Looks for another program's writes now (a window was activated).
    void CheckForChanges();

    // Which tables keep a journal of the rows the record sets change or
    // delete; none until told.
    void KeepJournals(RowJournals journals);

    // What a record set keeps of its connection: the database stays reachable
    // (or reports a clear error) even if the Connection object goes first.
    struct Shared;
    std::shared_ptr<Shared> SharedState() const { return shared_; }
    // The open database; a DbError with a clear text while connecting or closed.
    static DbSession& DatabaseOf(Shared& shared);
    // A row a record set wrote: inside a transaction told at its commit,
    // after one told at once.
    static void NoteWritten(Shared& shared, const QString& table, qint64 key, const QObject* writer);
    // The journal a record set writes beside its rows; nullptr for none.
    static std::unique_ptr<RowJournal> JournalOf(Shared& shared, DbSession& db, const QString& table,
                                                 const QString& rowKey);

private:
    std::shared_ptr<Shared> shared_;
};

// Holds the database's write lock from construction to Commit, so that what
// is read in between is the file as the write finds it: no other program can
// slip a change in between. Not committed, it rolls back. Inside another one
// it is a savepoint of it: all or none of its work, committed with the outer.
class WriteTransaction {
public:
    explicit WriteTransaction(Connection& connection);
    // On the connection a record set reads and writes through.
    explicit WriteTransaction(std::shared_ptr<Connection::Shared> connection);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void Commit();

private:
    std::shared_ptr<Connection::Shared> shared_;
    bool nested_ = false;
    bool open_ = true;
    std::size_t firstWrite_ = 0;  // the first of the connection's noted writes that is this transaction's
};
