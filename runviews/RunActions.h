#pragma once

#include "runlog/MeasurementLog.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// What a window does with a run the user asks to hand on: each shows its
// failure itself and stops.

// The run's chart in a window of its own, over parent.
void ShowRunChart(const LogEntry& entry, QWidget* parent);
// The lab sheet as a PDF file chosen in the save dialog.
void SaveRunSheetPdf(const LogEntry& entry);
// The lab sheet on a printer chosen in the print dialog.
void PrintRunSheet(const LogEntry& entry);

// The same for any sheet, `what` naming it in the message of a failure:
// write makes the PDF at the path chosen, print prints on the printer it is
// given, each "" when done and otherwise why not.
void ExportSheetPdf(const QString& presetName, const QString& what,
                    const std::function<QString(const QString&)>& write);
void PrintSheetOnPrinter(const QString& what, const std::function<QString(QPrinter&)>& print);
