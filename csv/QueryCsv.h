#pragma once

#include "csv/Csv.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class DbSession;

// A query's rows under a header, every cell as CsvCellText writes it and
// NULL as an empty field: what a log export writes, one line per row. The
// query's ? take the values in order.
CsvRows QueryCsvRows(DbSession& db, const QString& sql, const QStringList& header, const QVariantList& parameters = {});
