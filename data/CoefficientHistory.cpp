/*
 * Reads earlier versions of coefficient records from the history table that belongs to a record
 * table. The constructor settles once whether there is such a table in this database, and both
 * version queries go through read(), which gives an empty list when there is none. IdInUse() asks
 * the record table itself and so works without a history.
 */
#include "data/CoefficientHistory.h"

#include "data/Recordset.h"
#include "data/Schema.h"

CoefficientHistory::CoefficientHistory(Connection& connection, const QString& recordTable)
    : connection_(connection), table_(recordTable) {
    // Two conditions must hold: the schema has to describe a history for this table, and the
    // connected database has to contain it.
    const TableDescription* history = HistoryTableOf(recordTable);
    if (!history)
        return;
    historyTable_ = history->name;
    // Drops the history's own leading columns, so that columns_ names just the record's values, in
    // the order read() puts them into a version.
    columns_ = history->columns.mid(History::kRecordColumnsFrom);
    available_ = Connection::DatabaseOf(*connection.SharedState()).hasTable(historyTable_);
}

// extraColumn and condition go into the SQL as they stand, so they must be built from quoted
// names; values belong in parameters, one for each "?". The rows come with the highest 历史ID first.
std::vector<RecordVersion> CoefficientHistory::read(const QString& extraColumn, const QString& condition,
                                                    const QVariantList& parameters) const {
    std::vector<RecordVersion> versions;
    if (!available_)
        return versions;
    Recordset rows;
    rows.Open(
        QStringLiteral("SELECT *%1 FROM %2 WHERE %3 ORDER BY %4 DESC")
            .arg(extraColumn, QuotedIdentifier(historyTable_), condition, QuotedIdentifier(QStringLiteral("历史ID"))),
        connection_, 1, Recordset::adLockOptimistic, parameters);
    ForEachRecord(rows, [&] {
        RecordVersion version{
            rows.Collect(QStringLiteral("历史ID")).toLongLong(), rows.Collect(QStringLiteral("操作")).toString(),
            rows.Collect(QStringLiteral("时间")).toString(),     rows.Collect(QStringLiteral("用户")).toString(),
            rows.Collect(QStringLiteral("计算机")).toString(),   {}};
        for (const QString& column : columns_)
            version.values << rows.Collect(column);
        // The extra expression follows "*" in the select list, which makes it the last field
        // however many columns the history has.
        if (!extraColumn.isEmpty())
            version.idInUse = rows.Fields(rows.FieldCount() - 1).Value().toBool();
        versions.push_back(std::move(version));
        return true;
    });
    return versions;
}

std::vector<RecordVersion> CoefficientHistory::VersionsOf(qint64 id) const {
    return read(QString(), QuotedIdentifier(QStringLiteral("ID")) + QStringLiteral(" = ?"), {id});
}

std::vector<RecordVersion> CoefficientHistory::DeletedRecords() const {
    const QString id = QuotedIdentifier(QStringLiteral("ID"));
    // The subquery compares each history row's ID with the record table's present rows. If record
    // 7 was deleted and another record now bears ID 7, that version is marked idInUse.
    return read(QStringLiteral(", EXISTS (SELECT 1 FROM %1 r WHERE r.%2 = %3.%2)")
                    .arg(QuotedIdentifier(table_), id, QuotedIdentifier(historyTable_)),
                QuotedIdentifier(QStringLiteral("操作")) + QStringLiteral(" = ?"),
                {QString::fromUtf8(History::kDeleted)});
}

bool CoefficientHistory::IdInUse(qint64 id) const {
    Recordset rows;
    rows.Open(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                  .arg(QuotedIdentifier(table_), QuotedIdentifier(QStringLiteral("ID"))),
              connection_, 1, Recordset::adLockOptimistic, {id});
    // count(*) yields one row even when nothing matches, so the field can be read without a test
    // for an empty result.
    return rows.Fields(0).Value().toLongLong() > 0;
}
