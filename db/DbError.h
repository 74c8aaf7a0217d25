#pragma once

#include "base/toolkit/UserError.h"

#include <QString>

// What a database failure comes down to, as far as the user can act on it.
// Set where the failure is classified: from SQLite's result codes, from the
// server's SQLSTATE, or from libpq's connection state and the stage the
// connection stopped at. Never from the wording of an engine's message,
// which is English from SQLite and in the user's (or the server's) language
// from PostgreSQL.
enum class DbCause {
    Other,  // none of the below: the engine's own text says what happened

    // A database file.
    NoSuchFile,        // not there, moved, or not to be opened
    NotADatabase,      // a file of another kind, a folder, a device
    Damaged,           // pages that fail SQLite's checks
    Moved,             // deleted or moved while open
    ReadOnly,          // the file or its folder takes no writes
    Locked,            // another program holds the file's lock
    InputOutput,       // reading or writing the file failed
    FileAccessDenied,  // the system refuses access to the file
    DiskFull,

    // Either engine.
    OutOfMemory,
    Constraint,    // a key taken, a value the table refuses
    Conflict,      // another user or program changed or removed the row (ConflictError)
    TableChanged,  // a table changed under a prepared statement (ChangedTableError)
    MissingTable,
    MissingColumn,

    // A server.
    Busy,                       // rows another user holds locked
    PermissionDenied,           // the server refuses the statement to this user
    PasswordInAddress,          // refused before connecting
    ServerUnreachable,          // nothing answered: not running, wrong address, no network
    HostUnknown,                // the server's name does not resolve
    ServerNotReady,             // starting, shutting down, or all connections taken
    LoginRefused,               // wrong password, unknown user, no entry in pg_hba.conf
    PasswordNeeded,             // the server asks for a password and none was found
    DatabaseMissing,            // no database of the link's name
    TlsUnsupported,             // the link demands TLS and the server has none
    CertificateUntrusted,       // not signed by the link's root certificate
    CertificateHostMismatch,    // signed, but for another host name
    RootCertificateUnreadable,  // the link's root certificate file cannot be read
    LostConnection,             // the connection broke during a statement
    LostCommit,                 // it broke after a COMMIT went out (LostCommitError)
};

// The sentence the user reads for a cause: what happened and what to do.
// object names the missing table or column where it is known. Empty for
// DbCause::Other and for causes whose text the thrower writes itself.
QString CauseText(DbCause cause, const QString& object = QString());

// The one error type of the database floors.
class DbError : public UserError {
public:
    explicit DbError(const QString& description) : UserError(description) {}
    DbError(DbCause cause, const QString& description) : UserError(description), cause_(cause) {}
    DbCause Cause() const { return cause_; }

private:
    DbCause cause_ = DbCause::Other;
};

// A row another user or program changed or removed since it was read: the
// write is refused whole. The window that shows it says what to press next.
class ConflictError : public DbError {
public:
    explicit ConflictError(const QString& description) : DbError(DbCause::Conflict, description) {}
};

// A statement prepared earlier that the server no longer runs as prepared:
// a table it reads has changed since (another workstation's upgrade added
// a column, say). Prepared again, it runs.
class ChangedTableError : public DbError {
public:
    explicit ChangedTableError(const QString& description) : DbError(DbCause::TableChanged, description) {}
};

// The connection to the server broke after a write's COMMIT was sent and
// before its answer came, and the change is not in the database or whether
// it is cannot be told. (A change found there after reconnecting is no
// failure: the write returns, saying so.) The text says what was found.
class LostCommitError : public DbError {
public:
    enum class Outcome { Unknown, NotSaved };
    LostCommitError(const QString& description, Outcome outcome)
        : DbError(DbCause::LostCommit, description), outcome_(outcome) {}
    Outcome WhatHappened() const { return outcome_; }

private:
    Outcome outcome_;
};

// A failure as the user reads it: the cause they can act on first, then what
// was being done and the database engine's own text, for support. Without a
// known cause, what was being done in its place. The engine's text, English
// as often as not, stays on a line of its own after the Chinese.
inline QString FailureText(const QString& cause, const QString& what, const QString& engine, const QString& message) {
    if (cause.isEmpty())
        return QStringLiteral("%1。\n(%2:%3)").arg(what, engine, message);
    if (what.isEmpty())
        return QStringLiteral("%1\n(%2:%3)").arg(cause, engine, message);
    return QStringLiteral("%1\n(%2。%3:%4)").arg(cause, what, engine, message);
}
