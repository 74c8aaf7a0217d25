#include "calibrations/CalibrationCsv.h"

#include "csv/QueryCsv.h"
#include "db/DbError.h"
#include "db/SqlCommon.h"
#include "schema/Schema.h"

namespace {

// A point's columns without its own key and its calibration's, which the
// calibration's columns already hold.
QStringList pointColumns() {
    return CalibrationTables().back().columns.mid(2);
}

// The calibration's columns as they were before the kinds of calibration
// were added, which every database has.
QStringList calibrationColumns() {
    return PresentPart(CalibrationTables().front(), {}).columns;
}

QString selectSql() {
    const QStringList columns = QualifiedIdentifiers(QStringLiteral("c"), calibrationColumns()) +
                                QualifiedIdentifiers(QStringLiteral("p"), pointColumns());
    const QString id = QuotedIdentifier(Calibrations::CalibrationId());
    return QStringLiteral("SELECT %1 FROM %2 c JOIN %3 p ON p.%4 = c.%4 ORDER BY c.%4, p.%5")
        .arg(columns.join(u','), QuotedIdentifier(Calibrations::Records()), QuotedIdentifier(Calibrations::Points()),
             id, QuotedIdentifier(QStringLiteral("序号")));
}

}  // namespace

CsvQuery CalibrationCsvQuery(Connection& connection) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    QStringList missing;
    for (const TableDescription& table : CalibrationTables())
        if (!db.hasTable(table.name))
            missing << table.name;
    if (!missing.isEmpty())
        throw DbError(QStringLiteral("数据库没有率定记录(缺少表 %1),可用 veradun-dbtool upgrade 添加。")
                          .arg(missing.join(QStringLiteral("、"))));
    return {selectSql(), calibrationColumns() + pointColumns(), {}};
}

CsvRows CalibrationCsvRows(Connection& connection) {
    return QueryCsvRows(Connection::DatabaseOf(*connection.SharedState()), CalibrationCsvQuery(connection));
}
