#include "csv/QueryCsv.h"

#include "db/DbSession.h"

CsvRows QueryCsvRows(DbSession& db, const QString& sql, const QStringList& header, const QVariantList& parameters) {
    CsvRows rows{header};
    const std::unique_ptr<DbStatement> select = db.prepare(sql);
    for (int i = 0; i < parameters.size(); ++i)
        select->bind(i + 1, parameters[i]);
    while (select->step()) {
        QStringList& row = rows.emplace_back();
        for (int column = 0; column < select->columnCount(); ++column)
            row << CsvCellText(select->value(column)).value_or(QString());
    }
    return rows;
}
