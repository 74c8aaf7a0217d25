#pragma once

#include "runlog/MeasurementLog.h"

#include <QString>

class QPrinter;

// A run on one A4 page: who measured when and where, from which source, with
// which record and coefficients, the ten readings with their averages in the
// report's number texts, and the run's chart. The PDF and the printer get
// the same painting. Both throw MeasurementError when the entry lacks some
// of its coefficients.

// "" once the whole PDF is on disk, otherwise why not, in Chinese; a failed
// write leaves no part of a file and any earlier file at path as it was.
QString WriteLabSheetPdf(const LogEntry& entry, const QString& path);

// Sets the printer to A4, lets the user choose through the toolkit's print
// dialog and prints there. "" when printed or cancelled, otherwise why the
// printer could not start, in Chinese.
QString PrintLabSheet(const LogEntry& entry, QPrinter& printer);
