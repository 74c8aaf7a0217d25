#pragma once

#include "db/DbSession.h"
#include "recordset/RowJournal.h"

#include <QString>

#include <memory>

class Connection;

// Keeps the values a coefficient record had before the program changed or
// deleted it, as a row of the table's history, in the transaction of the
// change: either both reach the database or neither. Only a table whose
// history table the database has gets one.
class HistoryRecorder : public RowJournal {
public:
    // The recorder of a table whose rows are named by rowKey; nullptr when
    // the database keeps no history of it.
    static std::unique_ptr<RowJournal> For(DbSession& db, const QString& table, const QString& rowKey);

    std::unique_ptr<Entries> begin(DbSession& db) const override;

private:
    explicit HistoryRecorder(QString sql) : sql_(std::move(sql)) {}
    QString sql_;
};

// The record sets of the connection keep the coefficient tables' history
// where the database has it.
void KeepCoefficientHistory(Connection& connection);
