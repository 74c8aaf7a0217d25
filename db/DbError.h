#pragma once

#include "base/toolkit/UserError.h"

#include <QString>

// The one error type of the database floors.
class DbError : public UserError {
public:
    using UserError::UserError;
};

// A row another user or program changed or removed since it was read: the
// write is refused whole. The window that shows it says what to press next.
class ConflictError : public DbError {
public:
    using DbError::DbError;
};

// A statement prepared earlier that the server no longer runs as prepared:
// a table it reads has changed since (another workstation's upgrade added
// a column, say). Prepared again, it runs.
class ChangedTableError : public DbError {
public:
    using DbError::DbError;
};

// The connection to the server broke after a write's COMMIT was sent and
// before its answer came: the change may or may not be in the database.
// Nothing is guessed. Where the written rows could be read again after
// reconnecting, the outcome says what was found there, and so does the text.
class LostCommitError : public DbError {
public:
    enum class Outcome { Unknown, Saved, NotSaved };
    LostCommitError(const QString& description, Outcome outcome) : DbError(description), outcome_(outcome) {}
    Outcome WhatHappened() const { return outcome_; }

private:
    Outcome outcome_;
};

// A failure as the user reads it: the cause they can act on first, then what
// was being done and the database engine's own text, for support. Without a
// known cause, what was being done and the engine's text.
inline QString FailureText(const QString& cause, const QString& what, const QString& engine, const QString& message) {
    if (cause.isEmpty())
        return QStringLiteral("%1:%2").arg(what, message);
    if (what.isEmpty())
        return QStringLiteral("%1\n(%2:%3)").arg(cause, engine, message);
    return QStringLiteral("%1\n(%2。%3:%4)").arg(cause, what, engine, message);
}
