#include "csv/QueryCsv.h"

#include "db/DbSession.h"

CsvRows QueryCsvRows(DbSession& db, const QString& sql, const QStringList& header) {
    CsvRows rows{header};
    const std::unique_ptr<DbStatement> select = db.prepare(sql);
    while (select->step()) {
        QStringList& row = rows.emplace_back();
        for (int column = 0; column < select->columnCount(); ++column)
            row << CsvCellText(select->value(column)).value_or(QString());
    }
    return rows;
}
