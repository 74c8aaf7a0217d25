#pragma once

#include "data/DbSession.h"

#include <QString>

#include <memory>

// Keeps the values a coefficient record had before the program changed or
// deleted it, as a row of the table's history, in the transaction of the
// change: either both reach the database or neither. Only a table whose
// history table the database has gets one.
class HistoryRecorder {
public:
    // The recorder of a table whose rows are named by rowKey; nullptr when
    // the database keeps no history of it.
    static std::unique_ptr<HistoryRecorder> For(DbSession& db, const QString& table, const QString& rowKey);

    // One statement for every row of a write, stamped with one time.
    class Write {
    public:
        void record(const char* operation, qint64 key);

    private:
        friend class HistoryRecorder;
        explicit Write(std::unique_ptr<DbStatement> statement);
        std::unique_ptr<DbStatement> statement_;
    };
    Write begin(DbSession& db) const;

private:
    explicit HistoryRecorder(QString sql) : sql_(std::move(sql)) {}
    QString sql_;
};

// Who makes a change: the operating system's account (from its account
// database, not from the environment) and the computer's name.
struct WorkstationIdentity {
    QString user;
    QString host;
};
const WorkstationIdentity& ThisWorkstation();
