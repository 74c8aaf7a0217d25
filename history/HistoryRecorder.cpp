#include "history/HistoryRecorder.h"

#include "history/Workstation.h"
#include "recordset/Connection.h"
#include "schema/Schema.h"

#include <QDateTime>

namespace {

// One statement for every row of a write, stamped with one time.
class HistoryEntries : public RowJournal::Entries {
public:
    explicit HistoryEntries(std::unique_ptr<DbStatement> statement) : statement_(std::move(statement)) {}

    void record(RowJournal::Event event, qint64 key) override {
        statement_->reset();
        statement_->bind(
            1, QString::fromUtf8(event == RowJournal::Event::Deleted ? History::kDeleted : History::kChanged));
        statement_->bind(5, key);
        statement_->run();
    }

private:
    std::unique_ptr<DbStatement> statement_;
};

}  // namespace

std::unique_ptr<RowJournal> HistoryRecorder::For(DbSession& db, const QString& table, const QString& rowKey) {
    const TableDescription* history = HistoryTableOf(table);
    if (!history || rowKey.isEmpty() || !db.hasTable(history->name))
        return nullptr;
    // The record's columns are copied by the database itself: the history
    // holds exactly what the row held, whatever the record set showed of it.
    QStringList targets, sources;
    for (int c = 0; c < history->columns.size(); ++c) {
        targets << QuotedIdentifier(history->columns[c]);
        if (c >= History::kRecordColumnsFrom)
            sources << QuotedIdentifier(history->columns[c]);
    }
    targets.removeFirst();  // 历史ID is numbered by the database
    return std::unique_ptr<RowJournal>(
        new HistoryRecorder(QStringLiteral("INSERT INTO %1 (%2) SELECT ?, ?, ?, ?, %3 FROM %4 WHERE %5 = ?")
                                .arg(QuotedIdentifier(history->name), targets.join(QLatin1Char(',')),
                                     sources.join(QLatin1Char(',')), QuotedIdentifier(table), rowKey)));
}

std::unique_ptr<RowJournal::Entries> HistoryRecorder::begin(DbSession& db) const {
    auto entries = db.prepare(sql_);
    entries->bind(2, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    entries->bind(3, ThisWorkstation().user);
    entries->bind(4, ThisWorkstation().host);
    return std::make_unique<HistoryEntries>(std::move(entries));
}

void KeepCoefficientHistory(Connection& connection) {
    connection.KeepJournals(&HistoryRecorder::For);
}
