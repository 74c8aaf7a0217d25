#pragma once

#include "base/toolkit/UserError.h"
#include "calc/CalibrationFormulas.h"
#include "calc/MeasurementRun.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Coefficients made from standards: samples of known content (or known
// temperature) and the voltage the sensor gave for each. The fit inverts
// the very conversion that will use the coefficients, and checks itself
// with it: every fitted value is what CalcSediment or CalcWaterTemp gives
// with the coefficients as they are saved, singles.

// One standard as the user lists it.
struct CalibrationStandard {
    int line = 0;                  // its line in the table or the file, for the messages (1 = first)
    double known = 0;              // the content as the reports print it, or the temperature
    double voltage = 0;            // the sensor's voltage, the mean of its readings
    int readings = 0;              // how many readings that mean is of; 0 when not known
    std::optional<double> spread;  // their standard deviation, where known
    bool used = true;              // 使用: unticked, it takes no part and is only listed
};

// Which formula a standard was fitted with: the sediment formula's upper
// branch (V ≥ A·P, S = C·x), its lower branch (S = B·x + K), the one branch
// of a sediment fit without threshold (P = 0) or of a temperature fit; a
// sediment standard of known value 0 that gave the blank A takes part in no
// branch.
enum class CalibrationBranch { Upper, Lower, Single, Blank };

struct SedimentFitOptions {
    std::optional<double> blank;      // A; none: the mean voltage of the used standards of known value 0
    double u = 1;                     // U, greater than 0
    std::optional<double> threshold;  // P; none: searched; 0: one branch, every standard upper
};

// One branch's line: slope (C, B, or the temperature line's slope) and,
// but through the origin, its intercept (K, or the temperature line's),
// with their standard errors; R² through the origin is the uncentred one.
// The coefficients are the least squares' doubles, before the rounding to
// single that saves them. A line with intercept through two standards
// leaves no degree of freedom: its standard errors are none.
struct BranchStatistics {
    CalibrationBranch branch = CalibrationBranch::Single;
    int n = 0;
    double slope = 0;
    std::optional<double> slopeError;
    std::optional<double> intercept;
    std::optional<double> interceptError;
    double r2 = 0;
};

// A standard with what the saved coefficients make of it.
struct FittedStandard {
    CalibrationStandard standard;
    CalibrationBranch branch = CalibrationBranch::Single;  // for an unused standard: where it would fall
    double fitted = 0;                                     // the conversion's result with the saved coefficients
    double residual = 0;                                   // fitted − known
    std::optional<double> relativeResidual;                // residual ÷ known; none for a known value of 0
};

// What the calibration covers: the used standards' known values and voltages.
struct CalibrationRange {
    double knownLow = 0;
    double knownHigh = 0;
    double voltageLow = 0;
    double voltageHigh = 0;
};

struct CalibrationFit {
    MeasurementKind kind = MeasurementKind::Sediment;
    SedimentCoefs sediment;    // as saved, when kind is Sediment
    WaterTempCoefs waterTemp;  // as saved, when kind is WaterTemp
    bool thresholdSearched = false;
    std::vector<FittedStandard> points;      // every standard, in the order given
    std::vector<BranchStatistics> branches;  // Upper then Lower; or the one Single
    double rmse = 0;                         // of the used standards' residuals (the blank's among them)
    double maxResidual = 0;                  // the largest |residual| among them
    CalibrationRange range;

    // The table's coefficient columns and their saved values, in the table's
    // order: A B C K P U, or K D.
    QStringList CoefficientNames() const;
    std::vector<float> CoefficientValues() const;
};

// A fit refused; the text names the standard's line where one is at fault.
// Nothing is saved from a refused fit.
class CalibrationError : public UserError {
public:
    using UserError::UserError;
};

CalibrationFit FitSediment(const std::vector<CalibrationStandard>& standards, const SedimentFitOptions& options);
CalibrationFit FitWaterTemp(const std::vector<CalibrationStandard>& standards);

// A coefficient as it is saved and shown: the shortest text that reads back
// to the same single.
QString SavedCoefficientText(float value);

// 上 下 单 空白: the branch as the tables, the tool and the certificate name it.
QString BranchName(CalibrationBranch branch);
