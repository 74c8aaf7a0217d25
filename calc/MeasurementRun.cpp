/*
 * Turns ten sensor voltages and the coefficient texts of a record into a report with averages,
 * together with the numbers behind it. The public functions for a whole run differ only in the
 * voltage source they hand to measure, which reads the coefficients before it asks for the first
 * voltage and then converts reading by reading. Refusals travel as MeasurementError, and since the
 * result is a local object until it is returned, a throw discards the lines built so far. Single
 * checks and conversions go through the same helpers, so they fail with the same messages as a
 * run.
 */
#include "calc/MeasurementRun.h"

#include "calc/CalibrationFormulas.h"
#include "calc/CoefficientText.h"
#include "calc/NumberText.h"

#include <cmath>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

float readCoefficient(const CellTextAt& cellText, int position, const char* name) {
    const QString text = cellText(position);
    const CoefficientReading reading = ReadCoefficientText(text);
    switch (reading.problem) {
    case CoefficientTextProblem::None:
        return reading.value;
    case CoefficientTextProblem::Empty:
        throw MeasurementError(QStringLiteral("系数 %1 为空,无法计算。").arg(QLatin1String(name)));
    case CoefficientTextProblem::NotANumber:
        // Both texts go into one arg call: with chained calls, a cell text such as "%2" would
        // itself be taken for a place marker.
        throw MeasurementError(QStringLiteral("系数 %1 的值“%2”不是数字,无法计算。").arg(QLatin1String(name), text));
    case CoefficientTextProblem::OutOfRange:
        throw MeasurementError(
            QStringLiteral("系数 %1 的值“%2”超出单精度范围,无法计算。").arg(QLatin1String(name), text));
    }
    // The cases above return or throw for each enumerator; this line only gives the function a
    // value on the path after the switch.
    return 0;
}

[[noreturn]] void failReading(int k, float V, const QString& cause) {
    throw MeasurementError(QStringLiteral("第 %1 次读数(电压 %2)无法计算:%3").arg(k).arg(NumberText(V), cause));
}

// The order of the checks picks the message, the most specific cause first.
double sedimentReading(int k, float V, const SedimentCoefs& c) {
    const SedimentSteps s = SedimentConversion(V, c);
    // Written as a negated comparison so that a NaN ratio is refused too. V = 0 with a positive A
    // gives an infinite r, which passes here and is caught by the next check.
    if (!(s.r > 0))
        failReading(k, V, QStringLiteral("A ÷ V 不是正数,不能取对数(系数 A 必须大于 0)。"));
    if (std::isinf(s.r) || std::isinf(s.t) || std::isinf(s.m))
        failReading(k, V, QStringLiteral("中间结果超出单精度范围。"));
    // Has to precede the finite check, which would report N / 0 as out of range. With U = 0, P = 1
    // and V equal to A, r is 1, its logarithm 0, and so S, m and D are 0.
    if (s.D == 0)
        failReading(k, V, QStringLiteral("公式的分母为 0。"));
    if (!std::isfinite(s.R))
        failReading(k, V, QStringLiteral("结果超出数值范围。"));
    return s.R;
}

float waterTempReading(int k, float V, const WaterTempCoefs& c) {
    // Tested before the division so that the message can name the coefficient. A text such as
    // "1e-60" also ends here, because it reads as 0 in single precision.
    if (c.D == 0)
        failReading(k, V, QStringLiteral("系数 D 为 0,不能作除数。"));
    const WaterTempSteps s = WaterTempConversion(V, c);
    if (!std::isfinite(s.q) || !std::isfinite(s.T))
        failReading(k, V, QStringLiteral("结果超出单精度范围。"));
    return s.T;
}

// The header and line layout shared by both kinds; only the third header
// piece and the precision of the results differ.
QString header(MeasurementKind kind) {
    const QString third = kind == MeasurementKind::Sediment ? QStringLiteral(" 含沙量                ")
                                                            : QStringLiteral(" 水温                ");
    return QStringLiteral(" 序号          ") + QStringLiteral(" 电压                ") + third + kLineEnd;
}

// The gaps are fixed runs of spaces, not padding to a column, so the voltage of reading 10 starts
// one character further right than that of reading 9.
QString readingLine(int k, float V, const QString& result) {
    return QStringLiteral(" ") + QString::number(k) + QString(19, QLatin1Char(' ')) + NumberText(V) +
           QString(17, QLatin1Char(' ')) + result + kLineEnd;
}

QString averagesLine(float voltageSum, const QString& resultAverage) {
    return QStringLiteral(" 平均值            ") + NumberText(voltageSum / 10.0f) + QString(12, QLatin1Char(' ')) +
           resultAverage + kLineEnd;
}

// Gives a whole number from lowest to lowest + span - 1, since the draw stays below 1: 1500 + 550
// * 0.5 is 1775.
float drawVoltage(RandomSource& random, double lowest, double span) {
    random.ReseedFromClock();
    // Held as a double to keep the sum below the top: the largest draw gives about 2049.99997,
    // which single precision would round to 2050 before the floor.
    const double r = random.Draw();
    return static_cast<float>(std::floor(lowest + span * r));
}

// The ten readings and the averages line; Result is the precision of the
// results and of their sum (double for sediment, single for water temperature).
template <typename Result, typename Voltage, typename Convert>
void readingsAndAverages(Measurement& run, Voltage voltage, Convert convert) {
    float voltageSum = 0;
    Result resultSum = 0;
    for (int k = 1; k <= 10; ++k) {
        const float V = voltage(k);
        const Result X = convert(k, V);
        resultSum = resultSum + X;
        voltageSum = voltageSum + V;
        // Result selects the NumberText overload: 15 digits for sediment, 7 for water temperature.
        run.report += readingLine(k, V, NumberText(X));
        run.voltages.push_back(V);
        run.results.push_back(X);
    }
    // Each reading may be in range and their sum not: readings near the
    // largest single (3e38 mV) add up to an infinity, which would be printed
    // and logged as a number.
    if (!std::isfinite(voltageSum))
        throw MeasurementError(QStringLiteral("电压之和超出单精度范围,无法求平均电压。"));
    // An infinite sum stays infinite after the division, so testing the average covers the sum as
    // well.
    const Result average = resultSum / Result(10);
    if (!std::isfinite(average))
        throw MeasurementError(QStringLiteral("结果之和超出数值范围,无法求平均值。"));
    // The same single division as in averagesLine, so the stored average is the one printed.
    run.voltageAverage = voltageSum / 10.0f;
    run.resultAverage = average;
    run.report += averagesLine(voltageSum, NumberText(average));
}

// The first coefficient that cannot be read ends the run, so the reading order decides which one
// the user hears of.
SedimentCoefs sedimentCoefs(const CellTextAt& cellText) {
    SedimentCoefs c;
    c.A = readCoefficient(cellText, 3, "A");
    c.B = readCoefficient(cellText, 4, "B");
    c.C = readCoefficient(cellText, 5, "C");
    c.K = readCoefficient(cellText, 6, "K");
    c.P = readCoefficient(cellText, 7, "P");
    c.U = readCoefficient(cellText, 8, "U");
    return c;
}

WaterTempCoefs waterTempCoefs(const CellTextAt& cellText) {
    WaterTempCoefs c;
    // D is read before K although its column comes later; if both are bad, the message names D.
    c.D = readCoefficient(cellText, 4, "D");
    c.K = readCoefficient(cellText, 3, "K");
    return c;
}

// The run with the k-th voltage (1 to 10) from voltage, asked for in
// turn between the conversions, as the simulated run draws them.
template <typename Voltage>
Measurement measure(MeasurementKind kind, const CellTextAt& cellText, Voltage voltage) {
    Measurement run;
    if (kind == MeasurementKind::Sediment) {
        const SedimentCoefs c = sedimentCoefs(cellText);
        run.coefficients = {c.A, c.B, c.C, c.K, c.P, c.U};
        run.report = header(kind);
        readingsAndAverages<double>(run, voltage, [&c](int k, float V) { return sedimentReading(k, V, c); });
        return run;
    }
    const WaterTempCoefs c = waterTempCoefs(cellText);
    // Column order, K at position 3 and D at 4, not the order in which they were read.
    run.coefficients = {c.K, c.D};
    run.report = header(kind);
    readingsAndAverages<float>(run, voltage, [&c](int k, float V) { return waterTempReading(k, V, c); });
    return run;
}

}  // namespace

// Sediment voltages fall in 1500 to 2049, water temperature voltages in 2450 to 2599. Each call of
// the lambda draws afresh, so a reading must ask for its voltage once and keep it.
Measurement MeasureSimulated(MeasurementKind kind, const CellTextAt& cellText, RandomSource& random) {
    const double lowest = kind == MeasurementKind::Sediment ? 1500 : 2450;
    const double span = kind == MeasurementKind::Sediment ? 550 : 150;
    return measure(kind, cellText, [&](int) { return drawVoltage(random, lowest, span); });
}

Measurement MeasureFromVoltages(MeasurementKind kind, const CellTextAt& cellText, const std::vector<float>& voltages) {
    // The lambda below indexes with k - 1 unchecked, for k from 1 to 10, so the count must be
    // settled first.
    if (voltages.size() != 10)
        throw MeasurementError(QStringLiteral("测量需要 10 个读数,实际只有 %1 个,没有生成报告。").arg(voltages.size()));
    return measure(kind, cellText, [&](int k) { return voltages[k - 1]; });
}

QString MeasurementRun(MeasurementKind kind, const CellTextAt& cellText, RandomSource& random) {
    return MeasureSimulated(kind, cellText, random).report;
}

QString MeasurementReport(MeasurementKind kind, const CellTextAt& cellText, const std::vector<float>& voltages) {
    return MeasureFromVoltages(kind, cellText, voltages).report;
}

// A failure is worded as reading number 1. A water temperature is widened from single to double
// without change, but passing it on to NumberText as a double would print 15 digits instead of 7.
double ConvertedReading(MeasurementKind kind, const CellTextAt& cellText, float voltage) {
    if (kind == MeasurementKind::Sediment)
        return sedimentReading(1, voltage, sedimentCoefs(cellText));
    return waterTempReading(1, voltage, waterTempCoefs(cellText));
}

// The values are dropped; only a throw matters to the caller.
void CheckCoefficients(MeasurementKind kind, const CellTextAt& cellText) {
    if (kind == MeasurementKind::Sediment)
        sedimentCoefs(cellText);
    else
        waterTempCoefs(cellText);
}
