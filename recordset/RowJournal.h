#pragma once

#include <QString>

#include <functional>
#include <memory>

class DbSession;

// What a database keeps of a row before the record set changes or deletes
// it, written in the transaction of the change: either both reach the
// database or neither. The record set knows no such table; whoever opens a
// connection says which tables keep one (the lab's coefficient history).
class RowJournal {
public:
    enum class Event { Changed, Deleted };

    // The entries of one write, stamped alike.
    class Entries {
    public:
        virtual ~Entries() = default;
        // The row named by key as it is now, before the write changes it.
        virtual void record(Event event, qint64 key) = 0;
    };

    virtual ~RowJournal() = default;
    virtual std::unique_ptr<Entries> begin(DbSession& db) const = 0;
};

// The journal of a table whose rows are named by rowKey; nullptr for a
// table the database keeps none of.
using RowJournals =
    std::function<std::unique_ptr<RowJournal>(DbSession& db, const QString& table, const QString& rowKey)>;
