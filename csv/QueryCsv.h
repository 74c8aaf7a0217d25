#pragma once

#include "csv/Csv.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class DbSession;

// A query whose rows a CSV export writes under its header; its ? take the
// values in order.
struct CsvQuery {
    QString sql;
    QStringList header;
    QVariantList parameters;
};

// Its rows under the header, every cell as CsvCellText writes it and NULL
// as an empty field: one line per row.
CsvRows QueryCsvRows(DbSession& db, const CsvQuery& query);
// The same lines written as the rows are read, none of them kept: the
// number of rows written, the header not counted.
qint64 WriteQueryCsv(DbSession& db, const CsvQuery& query, CsvWriter& out);
