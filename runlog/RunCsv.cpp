/*
 * Builds one SELECT over the log's run and reading tables and returns it either as a query or
 * already passed to QueryCsvRows. The column lists serve twice, quoted and qualified in the SELECT
 * and bare as the header, so both uses must keep one order: run columns, coefficients, readings,
 * averages. The filter's condition and its parameters come from one LogWhereFor call and travel
 * together.
 */
#include "runlog/RunCsv.h"

#include "csv/QueryCsv.h"
#include "db/DbError.h"
#include "db/SqlCommon.h"
#include "schema/Schema.h"

namespace {

QStringList runColumnsBefore() {
    return {MeasurementLog::RunId(),  QStringLiteral("时间"),   QStringLiteral("用户"),
            QStringLiteral("计算机"), QStringLiteral("来源"),   QStringLiteral("表"),
            QStringLiteral("记录ID"), Schema::RecordCategory(), Schema::RecordName()};
}

QStringList readingColumns() {
    return {QStringLiteral("序号"), QStringLiteral("电压"), QStringLiteral("结果")};
}

QStringList averageColumns() {
    return {QStringLiteral("平均电压"), QStringLiteral("平均结果")};
}

QString selectSql(const QString& where) {
    const QStringList columns = QualifiedIdentifiers(QStringLiteral("r"), runColumnsBefore() + LoggedCoefficients()) +
                                QualifiedIdentifiers(QStringLiteral("d"), readingColumns()) +
                                QualifiedIdentifiers(QStringLiteral("r"), averageColumns());
    const QString id = QuotedIdentifier(MeasurementLog::RunId());
    // The condition goes in as %6 right behind the join, so it must be empty or bring its own
    // leading space. All texts are put in by a single arg call, so a percent sign inside one is
    // not taken for a place marker.
    return QStringLiteral("SELECT %1 FROM %2 r JOIN %3 d ON d.%4 = r.%4%6 ORDER BY r.%4, d.%5")
        .arg(columns.join(u','), QuotedIdentifier(MeasurementLog::Runs()), QuotedIdentifier(MeasurementLog::Readings()),
             id, QuotedIdentifier(QStringLiteral("序号")), where);
}

}  // namespace

CsvQuery RunCsvQuery(Connection& connection, const LogFilter& filter) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    // Collected first and thrown afterwards, so that one message names both tables when both are
    // lacking.
    QStringList missing;
    for (const QString& table : {MeasurementLog::Runs(), MeasurementLog::Readings()})
        if (!db.hasTable(table))
            missing << table;
    if (!missing.isEmpty())
        throw DbError(QStringLiteral("数据库没有测量记录(缺少表 %1),可用 veradun-dbtool upgrade 添加。")
                          .arg(missing.join(QStringLiteral("、"))));
    const LogQuery where = LogWhereFor(db, filter);
    return {selectSql(where.sql), runColumnsBefore() + LoggedCoefficients() + readingColumns() + averageColumns(),
            where.parameters};
}

CsvRows RunCsvRows(Connection& connection, const LogFilter& filter) {
    return QueryCsvRows(Connection::DatabaseOf(*connection.SharedState()), RunCsvQuery(connection, filter));
}
