#include "calibrations/CalibrationCsv.h"

#include "db/DbError.h"
#include "schema/Schema.h"

namespace {

// A point's columns without its own key and its calibration's, which the
// calibration's columns already hold.
QStringList pointColumns() {
    return CalibrationTables().back().columns.mid(2);
}

QStringList qualified(const QString& table, const QStringList& columns) {
    QStringList names;
    for (const QString& column : columns)
        names << table + u'.' + QuotedIdentifier(column);
    return names;
}

QString selectSql() {
    const QStringList columns = qualified(QStringLiteral("c"), CalibrationTables().front().columns) +
                                qualified(QStringLiteral("p"), pointColumns());
    const QString id = QuotedIdentifier(Calibrations::CalibrationId());
    return QStringLiteral("SELECT %1 FROM %2 c JOIN %3 p ON p.%4 = c.%4 ORDER BY c.%4, p.%5")
        .arg(columns.join(u','), QuotedIdentifier(Calibrations::Records()), QuotedIdentifier(Calibrations::Points()),
             id, QuotedIdentifier(QStringLiteral("序号")));
}

}  // namespace

CsvRows CalibrationCsvRows(Connection& connection) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    QStringList missing;
    for (const TableDescription& table : CalibrationTables())
        if (!db.hasTable(table.name))
            missing << table.name;
    if (!missing.isEmpty())
        throw DbError(QStringLiteral("数据库没有率定记录(缺少表 %1),可用 veradun-dbtool upgrade 添加。")
                          .arg(missing.join(QStringLiteral("、"))));
    CsvRows rows{CalibrationTables().front().columns + pointColumns()};
    const std::unique_ptr<DbStatement> select = db.prepare(selectSql());
    while (select->step()) {
        QStringList& row = rows.emplace_back();
        for (int column = 0; column < select->columnCount(); ++column)
            row << CsvCellText(select->value(column)).value_or(QString());
    }
    return rows;
}
