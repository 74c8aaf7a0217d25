#pragma once

#include "runlog/MeasurementLog.h"

class QWidget;

// What a window does with a run the user asks to hand on: each shows its
// failure itself and stops.

// The run's chart in a window of its own, over parent.
void ShowRunChart(const LogEntry& entry, QWidget* parent);
// The lab sheet as a PDF file chosen in the save dialog.
void SaveRunSheetPdf(const LogEntry& entry);
// The lab sheet on a printer chosen in the print dialog.
void PrintRunSheet(const LogEntry& entry);
