#pragma once

#include "csv/Csv.h"

#include <functional>

// Asks where to save (proposing presetName) and writes the rows there as a
// CSV file, through the safe writer; a failure is shown, nothing half written.
void SaveCsvFile(const QString& presetName, const std::function<CsvRows()>& rows);
