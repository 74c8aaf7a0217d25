#pragma once

#include "calc/CalibrationFit.h"

#include <QByteArray>

#include <vector>

// A calibration's standards as a spreadsheet writes them: a header line
// naming the columns 已知值 and 电压, and where the lab keeps them,
// 读数次数, 电压标准差 and 使用 (是 or 否; empty or missing is 是); any other
// column is read past. The bytes are UTF-8, with or without the byte-order
// mark, or GBK, found as the record files' import finds them. Each standard
// knows its line as a text editor counts it. Throws CsvError for a file that
// cannot be read, a header that lacks a column, or a field that is no
// number (or no 是/否), naming the line.
std::vector<CalibrationStandard> ReadStandardsCsv(const QByteArray& bytes);
