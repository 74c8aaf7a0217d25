#pragma once

#include "base/toolkit/UserError.h"
#include "calc/RandomSource.h"

#include <QString>

#include <functional>
#include <vector>

enum class MeasurementKind { Sediment, WaterTemp };

// A run that cannot finish: a coefficient that is not a number, a reading
// whose formula leaves the number range. The text is shown to the user.
class MeasurementError : public UserError {
public:
    using UserError::UserError;
};

// Display text of the chosen row's cell at a column position (0-based).
// May throw MeasurementError, for instance when there is no current row.
using CellTextAt = std::function<QString(int position)>;

// A finished run: the report and the numbers behind it, as a log keeps them.
struct Measurement {
    QString report;                   // the twelve lines, CR LF after each
    std::vector<float> coefficients;  // as the formulas used them, in the record table's order
    std::vector<float> voltages;
    std::vector<double> results;  // water temperatures are singles, held exactly
    double voltageAverage = 0;    // a single, held exactly
    double resultAverage = 0;     // a single for water temperature
};

Measurement MeasureSimulated(MeasurementKind kind, const CellTextAt& cellText, RandomSource& random);
Measurement MeasureFromVoltages(MeasurementKind kind, const CellTextAt& cellText, const std::vector<float>& voltages);

// Ten simulated readings and their averages as the twelve-line report
// (CR LF after every line). Either the whole report or a MeasurementError:
// a failed run never yields a part of a report.
QString MeasurementRun(MeasurementKind kind, const CellTextAt& cellText, RandomSource& random);

// The same report from ten measured voltages (a device's readings, held as
// singles and not floored): the formulas, layout and number texts of the
// simulated run.
QString MeasurementReport(MeasurementKind kind, const CellTextAt& cellText, const std::vector<float>& voltages);

// What a run gives a reading of that voltage with the record's
// coefficients, bit for bit: a check against a standard converts so.
// Throws MeasurementError as a run would.
double ConvertedReading(MeasurementKind kind, const CellTextAt& cellText, float voltage);

// Throws the MeasurementError a run would throw for the coefficients, so
// that a run from a device can refuse before it waits for ten readings.
void CheckCoefficients(MeasurementKind kind, const CellTextAt& cellText);
