#pragma once

#include "csv/QueryCsv.h"
#include "recordset/Connection.h"
#include "runlog/MeasurementLog.h"

// The measurement log as CSV for a spreadsheet: a header, then one line per
// reading, by run and 序号, each with its run's who, where, source, record,
// coefficients and averages, so that a line stands on its own in a filter or
// a chart. The coefficients are every column either table has (A … U, D),
// empty where the run's table has none. Numbers as CsvNumberText writes them.
// Only the runs the filter lets through, as the log window lists them.
// Throws DbError, naming the tables a database without the log lacks.
CsvRows RunCsvRows(Connection& connection, const LogFilter& filter = {});
// The query of those lines, for an export that writes them as they are read.
CsvQuery RunCsvQuery(Connection& connection, const LogFilter& filter = {});
