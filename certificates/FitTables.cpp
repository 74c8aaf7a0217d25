/*
 * Turns a CalibrationFit into rows of text for the certificate: coefficients, standards, branches
 * and summary figures. The first row of a table holds its headings, and the rows after it must
 * follow them cell by cell. Numbers pass through shared formatters, so figures of one kind get the
 * same number of digits, and a value the fit does not have shows as a dash.
 */
#include "certificates/FitTables.h"

namespace {

const QString kNone = QStringLiteral("—");

QString optionalText(const std::optional<double>& value) {
    return value ? FittedText(*value) : kNone;
}

QString coefficient(const QString& name, float value) {
    return QStringLiteral("%1 = %2").arg(name, SavedCoefficientText(value));
}

// The saved coefficients a branch's line gave.
QString branchCoefficients(const CalibrationFit& fit, CalibrationBranch branch) {
    const QString separator = QStringLiteral(", ");
    // Water temperature is settled before the switch: its line gives D and K whatever the branch.
    if (fit.kind == MeasurementKind::WaterTemp)
        return coefficient(QStringLiteral("D"), fit.waterTemp.D) + separator +
               coefficient(QStringLiteral("K"), fit.waterTemp.K);
    switch (branch) {
    case CalibrationBranch::Upper:
        return coefficient(QStringLiteral("C"), fit.sediment.C);
    case CalibrationBranch::Lower:
        return coefficient(QStringLiteral("B"), fit.sediment.B) + separator +
               coefficient(QStringLiteral("K"), fit.sediment.K);
    // Any branch but upper and lower: one number stands for both names and is read from C.
    default:
        return coefficient(QStringLiteral("B = C"), fit.sediment.C);
    }
}

// R² tells in its nines: six digits would round a good fit to 1.
QString r2Text(double r2) {
    return QString::number(r2, 'g', 8);
}

QString rangeText(double low, double high) {
    return QStringLiteral("%1 ~ %2").arg(EnteredText(low), EnteredText(high));
}

}  // namespace

// Six significant digits, for computed figures. Trailing zeros are dropped and large values turn
// to an exponent: 0.5 stays 0.5, 1234567 becomes 1.23457e+06.
QString FittedText(double value) {
    return QString::number(value, 'g', 6);
}

// Eight significant digits, so that 1234.5678 comes out whole where FittedText would give 1234.57.
QString EnteredText(double value) {
    return QString::number(value, 'g', 8);
}

// Names and values are paired by position alone, so both lists of the fit must keep the same
// order.
QList<QStringList> CoefficientTable(const CalibrationFit& fit) {
    QStringList values;
    for (const float value : fit.CoefficientValues())
        values << SavedCoefficientText(value);
    return {fit.CoefficientNames(), values};
}

QList<QStringList> StandardsTable(const CalibrationFit& fit) {
    QList<QStringList> rows{{QStringLiteral("行"), QStringLiteral("已知值"), QStringLiteral("电压 (mV)"),
                             QStringLiteral("读数次数"), QStringLiteral("标准差 (mV)"), QStringLiteral("使用"),
                             QStringLiteral("分段"), QStringLiteral("计算值"), QStringLiteral("残差"),
                             QStringLiteral("相对残差 (%)")}};
    // Standards left out of the fit get a row too, told apart by the 使用 cell. The relative
    // residual is held as a fraction: 0.0125 prints as 1.25 under the percent heading.
    for (const FittedStandard& point : fit.points) {
        const CalibrationStandard& standard = point.standard;
        rows.append({QString::number(standard.line), EnteredText(standard.known), EnteredText(standard.voltage),
                     standard.readings > 0 ? QString::number(standard.readings) : kNone,
                     standard.spread ? EnteredText(*standard.spread) : kNone,
                     standard.used ? QStringLiteral("是") : QStringLiteral("否"), BranchName(point.branch),
                     FittedText(point.fitted), FittedText(point.residual),
                     point.relativeResidual ? FittedText(*point.relativeResidual * 100) : kNone});
    }
    return rows;
}

QList<QStringList> BranchTable(const CalibrationFit& fit) {
    QList<QStringList> rows{{QStringLiteral("分段"), QStringLiteral("标准数"), QStringLiteral("系数"),
                             QStringLiteral("斜率标准误差"), QStringLiteral("截距标准误差"), QStringLiteral("R²")}};
    for (const BranchStatistics& branch : fit.branches)
        rows.append({BranchName(branch.branch), QString::number(branch.n), branchCoefficients(fit, branch.branch),
                     optionalText(branch.slopeError), optionalText(branch.interceptError), r2Text(branch.r2)});
    return rows;
}

QList<SummaryLine> FitSummary(const CalibrationFit& fit) {
    SummaryLine figures;
    // P is tested for 0 first, so a fit without a threshold reads as single-branch whatever
    // thresholdSearched says.
    if (fit.kind == MeasurementKind::Sediment)
        figures.append({QStringLiteral("阈值 P"), fit.sediment.P == 0     ? QStringLiteral("0(单段)")
                                                  : fit.thresholdSearched ? QStringLiteral("搜索得到")
                                                                          : QStringLiteral("给定")});
    figures.append({QStringLiteral("RMSE"), FittedText(fit.rmse)});
    figures.append({QStringLiteral("最大残差"), FittedText(fit.maxResidual)});
    // Kept apart from the figures because the certificate prints each SummaryLine with a Fields
    // call of its own.
    const SummaryLine ranges{
        {QStringLiteral("已知值范围"), rangeText(fit.range.knownLow, fit.range.knownHigh)},
        {QStringLiteral("电压范围"), rangeText(fit.range.voltageLow, fit.range.voltageHigh) + QStringLiteral(" mV")}};
    return {figures, ranges};
}
