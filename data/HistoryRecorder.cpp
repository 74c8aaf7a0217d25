/*
 * Copies a record into its history table with a single INSERT … SELECT that the database runs. For
 * composes the SQL from the schema's column names, begin prepares it and binds what one write
 * shares, and record adds the operation and key of each row. The statement reads the row as it
 * stands, so record has to run before the update or delete it documents.
 */
#include "data/HistoryRecorder.h"

#include "data/Schema.h"

#include <QDateTime>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

const WorkstationIdentity& ThisWorkstation() {
    static const WorkstationIdentity workstation = [] {
        const passwd* account = getpwuid(geteuid());
        // An account without an entry in the account database is recorded by its numeric ID.
        return WorkstationIdentity{account ? QString::fromLocal8Bit(account->pw_name) : QString::number(geteuid()),
                                   QSysInfo::machineHostName()};
    }();
    return workstation;
}

std::unique_ptr<HistoryRecorder> HistoryRecorder::For(DbSession& db, const QString& table, const QString& rowKey) {
    const TableDescription* history = HistoryTableOf(table);
    if (!history || rowKey.isEmpty() || !db.hasTable(history->name))
        return nullptr;
    // The record's columns are copied by the database itself: the history
    // holds exactly what the row held, whatever the record set showed of it.
    QStringList targets, sources;
    // The four parameters fill the columns between the numbered first one and the record's own, so
    // the two lists match in length only while kRecordColumnsFrom is 5.
    for (int c = 0; c < history->columns.size(); ++c) {
        targets << QuotedIdentifier(history->columns[c]);
        if (c >= History::kRecordColumnsFrom)
            sources << QuotedIdentifier(history->columns[c]);
    }
    targets.removeFirst();  // 历史ID is numbered by the database
    return std::unique_ptr<HistoryRecorder>(
        new HistoryRecorder(QStringLiteral("INSERT INTO %1 (%2) SELECT ?, ?, ?, ?, %3 FROM %4 WHERE %5 = ?")
                                .arg(QuotedIdentifier(history->name), targets.join(QLatin1Char(',')),
                                     sources.join(QLatin1Char(',')), QuotedIdentifier(table), rowKey)));
}

HistoryRecorder::Write HistoryRecorder::begin(DbSession& db) const {
    Write write(db.prepare(sql_));
    // These three bindings outlast the reset in record, which binds only 1 and 5.
    write.statement_->bind(2, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    write.statement_->bind(3, ThisWorkstation().user);
    write.statement_->bind(4, ThisWorkstation().host);
    return write;
}

HistoryRecorder::Write::Write(std::unique_ptr<DbStatement> statement) : statement_(std::move(statement)) {}

void HistoryRecorder::Write::record(const char* operation, qint64 key) {
    statement_->reset();
    statement_->bind(1, QString::fromUtf8(operation));
    statement_->bind(5, key);
    statement_->run();
}
