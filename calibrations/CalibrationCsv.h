#pragma once

#include "csv/QueryCsv.h"
#include "recordset/Connection.h"

// The calibrations as CSV for a spreadsheet: a header, then one line per
// point, by calibration and 序号, each with every column of its
// calibration (who, where, the record, the coefficients, the statistics,
// note and reason) and then the point's own, so that a line stands on its
// own in a filter or a chart. Numbers as CsvNumberText writes them. Throws
// DbError, naming the tables a database without the calibrations lacks.
CsvRows CalibrationCsvRows(Connection& connection);
// The query of those lines, for an export that writes them as they are read.
CsvQuery CalibrationCsvQuery(Connection& connection);
