#include "csv/QueryCsv.h"

#include "db/DbSession.h"

namespace {

template <typename Take>
qint64 forEachRow(DbSession& db, const CsvQuery& query, Take take) {
    const std::unique_ptr<DbStatement> select = db.prepare(query.sql);
    for (int i = 0; i < query.parameters.size(); ++i)
        select->bind(i + 1, query.parameters[i]);
    qint64 rows = 0;
    QStringList row;
    while (select->step()) {
        row.clear();
        for (int column = 0; column < select->columnCount(); ++column)
            row << CsvCellText(select->value(column)).value_or(QString());
        take(row);
        ++rows;
    }
    return rows;
}

}  // namespace

CsvRows QueryCsvRows(DbSession& db, const CsvQuery& query) {
    CsvRows rows{query.header};
    forEachRow(db, query, [&](const QStringList& row) { rows.push_back(row); });
    return rows;
}

qint64 WriteQueryCsv(DbSession& db, const CsvQuery& query, CsvWriter& out) {
    out.Row(query.header);
    return forEachRow(db, query, [&](const QStringList& row) { out.Row(row); });
}
