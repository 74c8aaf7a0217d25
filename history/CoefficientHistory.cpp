/*
 * Reads the kept versions of records from the history table paired with a record table, and tells
 * which deleted records have come back. Both VersionsOf and the list of deletions go through
 * read(), which runs one query and turns its rows into versions, the newest history ID first.
 * DeletedRecords then marks a deletion as restored by comparing its values with the present record
 * and with later versions. Without a history table read() gives an empty list.
 */
#include "history/CoefficientHistory.h"

#include "recordset/Recordset.h"
#include "schema/Schema.h"

#include <bit>

CoefficientHistory::CoefficientHistory(Connection& connection, const QString& recordTable)
    : connection_(connection), table_(recordTable) {
    const TableDescription* history = HistoryTableOf(recordTable);
    if (!history)
        return;
    historyTable_ = history->name;
    // Skips the history table's own leading columns. What remains are the record's columns, in the
    // order in which every values list is filled; isBack takes the first of them as the ID.
    columns_ = history->columns.mid(History::kRecordColumnsFrom);
    available_ = Connection::DatabaseOf(*connection.SharedState()).hasTable(historyTable_);
}

// The extra column is pasted straight after the *, so it must bring its own leading comma. The
// condition is pasted as text too; values belong in the parameters, one for each question mark.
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
    QStringList fields;
    for (int c = 0; c < rows.FieldCount(); ++c)
        fields << rows.FieldName(c);
    // Looked up in the result itself, so a history table without the two stamp columns can still
    // be read.
    const bool stamped = fields.contains(ServerStamp::Role()) && fields.contains(ServerStamp::Time());
    ForEachRecord(rows, [&] {
        RecordVersion version{
            rows.Collect(QStringLiteral("历史ID")).toLongLong(), rows.Collect(QStringLiteral("操作")).toString(),
            rows.Collect(QStringLiteral("时间")).toString(),     rows.Collect(QStringLiteral("用户")).toString(),
            rows.Collect(QStringLiteral("计算机")).toString(),   {}};
        for (const QString& column : columns_)
            version.values << rows.Collect(column);
        if (stamped) {
            version.serverRole = rows.Collect(ServerStamp::Role()).toString();
            version.serverTime = rows.Collect(ServerStamp::Time()).toString();
        }
        // The extra column follows the *, so it is the last field, and is fetched by position
        // because it is given no alias.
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

namespace {

// Numbers by their bits, everything else by its text.
bool sameValues(const QVariantList& a, const QVariantList& b) {
    if (a.size() != b.size())
        return false;
    for (int c = 0; c < a.size(); ++c) {
        // One double is enough to compare both as doubles, so an integer 2 equals 2.0. By bits a
        // NaN equals an identical NaN, while 0.0 and -0.0 differ.
        const bool numbers = a[c].typeId() == QMetaType::Double || b[c].typeId() == QMetaType::Double;
        // Needed before the values, as a null converts to 0 or to empty text and would pass for a
        // real one.
        if (a[c].isNull() != b[c].isNull())
            return false;
        if (numbers ? std::bit_cast<quint64>(a[c].toDouble()) != std::bit_cast<quint64>(b[c].toDouble())
                    : a[c].toString() != b[c].toString())
            return false;
    }
    return true;
}

}  // namespace

// The database gives no ID twice, so a record holding a deleted one's ID
// came back by a restore; unless another program put it there, its values
// were the deleted ones then: now, or in the version a later change kept.
bool CoefficientHistory::isBack(const RecordVersion& deletion) const {
    const qint64 id = deletion.values.value(0).toLongLong();
    Recordset now;
    now.Open(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                 .arg(QuotedIdentifier(table_), QuotedIdentifier(QStringLiteral("ID"))),
             connection_, 1, Recordset::adLockOptimistic, {id});
    // Stays empty when no record has the ID, and then differs in size from the deleted values.
    QVariantList current;
    if (now.RecordCount() > 0)
        for (const QString& column : columns_)
            current << now.Collect(column);
    if (sameValues(current, deletion.values))
        return true;
    // Covers a record changed after its restore: deleted with 1.5, restored, then edited to 2.0,
    // it no longer matches, but the version kept by the edit still holds 1.5. Deletions are left
    // out, since this one would match itself. Times are compared as text, so their format must
    // sort in order of time.
    for (const RecordVersion& version : VersionsOf(id))
        if (version.time >= deletion.time && version.operation != QString::fromUtf8(History::kDeleted) &&
            sameValues(version.values, deletion.values))
            return true;
    return false;
}

std::vector<RecordVersion> CoefficientHistory::DeletedRecords() const {
    std::vector<RecordVersion> deleted = deletions();
    // isBack runs queries of its own for each deletion, so it is asked only when the ID is in use.
    for (RecordVersion& deletion : deleted)
        deletion.restored = deletion.idInUse && isBack(deletion);
    return deleted;
}

std::vector<RecordVersion> CoefficientHistory::deletions() const {
    const QString id = QuotedIdentifier(QStringLiteral("ID"));
    // Both tables have an ID column, hence the alias r for the record table and the full name for
    // the history table.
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
    return rows.Fields(0).Value().toLongLong() > 0;
}
