#pragma once

#include "calc/CalibrationFit.h"
#include "schema/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <charconv>
#include <vector>

// Fits made by hand, as the fit hands them to be saved: singles whose
// doubles are long (0.1f, 0.8f, 100.1f), a blank, an unused standard,
// standards without a count or a spread, and numbers that must keep every
// bit (0.1 + 0.2).

inline FittedStandard SampleStandard(double known, double voltage, int readings, std::optional<double> spread,
                                     bool used, CalibrationBranch branch, double fitted, double residual) {
    FittedStandard point;
    point.standard = {0, known, voltage, readings, spread, used};
    point.branch = branch;
    point.fitted = fitted;
    point.residual = residual;
    if (known != 0)
        point.relativeResidual = residual / known;
    return point;
}

inline CalibrationFit SedimentSampleFit() {
    using B = CalibrationBranch;
    CalibrationFit fit;
    fit.kind = MeasurementKind::Sediment;
    fit.sediment = {2400.0f, 310.5f, 0.1f, -2.25f, 0.8f, 1.02f};
    fit.thresholdSearched = true;
    fit.points = {SampleStandard(0, 2400, 10, 1.5, true, B::Blank, 0, 0),
                  SampleStandard(5.5, 2100.25, 10, 0.75, true, B::Upper, 5.625, 0.125),
                  SampleStandard(12, 1850, 0, std::nullopt, true, B::Upper, 11.75, -0.25),
                  SampleStandard(20, 1500.5, 5, 2, true, B::Lower, 20.125, 0.125),
                  SampleStandard(30, 1200, 5, 2.5, false, B::Lower, 30.5, 0.5),
                  SampleStandard(25, 1300, 5, 2, true, B::Lower, 25.3, 0.1 + 0.2)};
    for (std::size_t k = 0; k < fit.points.size(); ++k)
        fit.points[k].standard.line = static_cast<int>(k) + 1;
    fit.branches = {{B::Upper, 2, 0.1, 0.001, std::nullopt, std::nullopt, 0.995},
                    {B::Lower, 2, 310.5, 2.5, -2.25, 0.5, 0.98}};
    fit.rmse = 0.1875;
    fit.maxResidual = 0.1 + 0.2;
    fit.range = {0, 25, 1300, 2400};
    return fit;
}

inline CalibrationFit WaterTempSampleFit() {
    using B = CalibrationBranch;
    CalibrationFit fit;
    fit.kind = MeasurementKind::WaterTemp;
    fit.waterTemp = {5.5f, 100.1f};
    fit.points = {SampleStandard(5, 1050.5, 10, 0.5, true, B::Single, 5.0125, 0.0125),
                  SampleStandard(15, 1550, 10, 0.5, true, B::Single, 14.99, -0.01),
                  SampleStandard(25, 2550, 10, std::nullopt, true, B::Single, 25.02, 0.02)};
    for (std::size_t k = 0; k < fit.points.size(); ++k)
        fit.points[k].standard.line = static_cast<int>(k) + 1;
    fit.branches = {{B::Single, 3, 0.00999, 0.0001, -5.5, 0.01, 0.9999}};
    fit.rmse = 0.0125;
    fit.maxResidual = 0.02;
    fit.range = {5, 25, 1050.5, 2550};
    return fit;
}

inline CalibrationFit SampleFitFor(const QString& table) {
    return table == Schema::SedimentRecords() ? SedimentSampleFit() : WaterTempSampleFit();
}

// A number as the shortest text that reads back to it: 0.8 for 0.8 and
// 0.800000011920929 for the double of 0.8f, so a comparison tells them apart.
inline QString ExactText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}

// A cell as a test compares it: NULL, a number exactly, or the text.
inline QString CellText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::Double)
        return ExactText(value.toDouble());
    return value.toString();
}

// What 率定记录 and 率定点 keep of a fit, every number exactly: a saved fit
// read back must give the same text as the fit that was saved.
inline QString KeptText(const CalibrationFit& fit) {
    QStringList parts;
    const QStringList names = fit.CoefficientNames();
    const std::vector<float> values = fit.CoefficientValues();
    for (int c = 0; c < names.size(); ++c)
        parts << names[c] + u'=' + SavedCoefficientText(values[static_cast<std::size_t>(c)]);
    parts << QStringLiteral("searched=%1").arg(fit.thresholdSearched);
    for (const BranchStatistics& branch : fit.branches)
        parts << BranchName(branch.branch) + QStringLiteral(" n=%1 r2=").arg(branch.n) + ExactText(branch.r2);
    parts << QStringLiteral("rmse=") + ExactText(fit.rmse) << QStringLiteral("max=") + ExactText(fit.maxResidual);
    parts << QStringLiteral("range=%1 %2 %3 %4")
                 .arg(ExactText(fit.range.knownLow), ExactText(fit.range.knownHigh), ExactText(fit.range.voltageLow),
                      ExactText(fit.range.voltageHigh));
    for (const FittedStandard& point : fit.points) {
        const CalibrationStandard& s = point.standard;
        parts << QStringLiteral("%1: %2 %3 %4 %5 %6 %7 %8 %9 %10")
                     .arg(s.line)
                     .arg(ExactText(s.known), ExactText(s.voltage))
                     .arg(s.readings)
                     .arg(s.spread ? ExactText(*s.spread) : QStringLiteral("-"), QString::number(s.used),
                          BranchName(point.branch), ExactText(point.fitted), ExactText(point.residual))
                     .arg(point.relativeResidual ? ExactText(*point.relativeResidual) : QStringLiteral("-"));
    }
    return parts.join(u'\n');
}
