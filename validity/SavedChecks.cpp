/*
 * Reads one record's stored checks into plain structs, in a single query. The column list fixes
 * the positions by which the result loop picks its values, so the two have to change together.
 */
#include "validity/SavedChecks.h"

#include "db/DbSession.h"
#include "db/SqlCommon.h"
#include "schema/Schema.h"

std::vector<SavedCheck> SavedChecksOf(Connection& connection, const QString& table, qint64 recordId) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    std::vector<SavedCheck> checks;
    if (!db.hasTable(Validity::Checks()))
        return checks;
    QStringList columns;
    // The first two names, ID and time, are also reused by index for the ORDER BY.
    for (const char* name : {"检查ID", "时间", "已知值", "计算值", "误差", "允许误差", "结论"})
        columns << QuotedIdentifier(QString::fromUtf8(name));
    // SaveStandardCheck writes times as ISO text in UTC, which sorts as text in order of time; the
    // ID orders checks of the same second.
    const std::unique_ptr<DbStatement> select =
        db.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND %4 = ? ORDER BY %5, %6")
                       .arg(columns.join(QStringLiteral(", ")), QuotedIdentifier(Validity::Checks()),
                            QuotedIdentifier(QStringLiteral("表")), QuotedIdentifier(QStringLiteral("记录ID")),
                            columns[1], columns[0]));
    select->bind(1, table);
    select->bind(2, recordId);
    // Any conclusion other than the failed text, an empty one included, reads as passed.
    while (select->step())
        checks.push_back({select->value(0).toLongLong(),
                          QDateTime::fromString(select->value(1).toString(), Qt::ISODate), select->value(2).toDouble(),
                          select->value(3).toDouble(), select->value(4).toDouble(), select->value(5).toDouble(),
                          select->value(6).toString() != QString::fromUtf8(Validity::kFailed)});
    return checks;
}
