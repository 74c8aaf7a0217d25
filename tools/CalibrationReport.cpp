/*
 * Turns a finished calibration fit into tab-separated text for a person or an indented JSON object
 * for a program. Both entry points read the same CalibrationFit and change nothing in it. The text
 * is gathered as a list of lines and joined at the end, while the JSON is built from nested
 * objects. One helper names the coefficients of a branch for both outputs.
 */
#include "tools/CalibrationReport.h"

#include "calc/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace {

QString number(double value) {
    return NumberText(value);
}

QString optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : QStringLiteral("-");
}

// The names of a branch's line in the formula it fits: S = C·x above the
// threshold, S = B·x + K below it; the temperature's line T = b·V + a.
struct LineNames {
    QString slope;
    // Empty for S = C·x, which has no constant term.
    QString intercept;
};

// The kind is tested first, because a temperature line has the same two names whatever its branch.
// For other kinds, a branch that is not Lower ends at C with an empty intercept name, so callers
// read that name only when the branch has an intercept.
LineNames lineNames(MeasurementKind kind, CalibrationBranch branch) {
    if (kind == MeasurementKind::WaterTemp)
        return {QStringLiteral("slope"), QStringLiteral("intercept")};
    if (branch == CalibrationBranch::Lower)
        return {QStringLiteral("B"), QStringLiteral("K")};
    return {QStringLiteral("C"), QString()};
}

// These words are for programs; the text report takes its labels from BranchName instead.
QString jsonBranchName(CalibrationBranch branch) {
    switch (branch) {
    case CalibrationBranch::Upper:
        return QStringLiteral("upper");
    case CalibrationBranch::Lower:
        return QStringLiteral("lower");
    case CalibrationBranch::Single:
        return QStringLiteral("single");
    case CalibrationBranch::Blank:
        return QStringLiteral("blank");
    }
    return QString();
}

// Fills %1 and %2 one at a time, then %3 to %5 in a single call. A Lower branch with n=4 shows n=4
// and B, then K if it has an intercept, and ends with R². A missing standard error prints as a
// dash.
QString branchLine(MeasurementKind kind, const BranchStatistics& branch) {
    const LineNames names = lineNames(kind, branch.branch);
    QString line = QStringLiteral("%1段: n=%2  %3=%4 (标准误差 %5)")
                       .arg(BranchName(branch.branch))
                       .arg(branch.n)
                       .arg(names.slope, number(branch.slope), optionalNumber(branch.slopeError));
    if (branch.intercept)
        line += QStringLiteral("  %1=%2 (标准误差 %3)")
                    .arg(names.intercept, number(*branch.intercept), optionalNumber(branch.interceptError));
    return line + QStringLiteral("  R²=%1").arg(number(branch.r2));
}

// The seven cells follow the heading row in CalibrationReportText, so a column added or moved here
// must change there too.
QString pointLine(const FittedStandard& point) {
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
        .arg(point.standard.line)
        .arg(number(point.standard.known), number(point.standard.voltage), BranchName(point.branch),
             point.standard.used ? QStringLiteral("是") : QStringLiteral("否"), number(point.fitted),
             number(point.residual));
}

// An absent value becomes an explicit null, so its key stays in the object.
QJsonValue optionalJson(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject branchJson(MeasurementKind kind, const BranchStatistics& branch) {
    const LineNames names = lineNames(kind, branch.branch);
    QJsonObject coefficients{{names.slope, branch.slope}};
    QJsonObject errors{{names.slope, optionalJson(branch.slopeError)}};
    // Both objects get the same keys, so a reader can pair a coefficient with its error by name.
    if (branch.intercept) {
        coefficients.insert(names.intercept, *branch.intercept);
        errors.insert(names.intercept, optionalJson(branch.interceptError));
    }
    return {{QStringLiteral("branch"), jsonBranchName(branch.branch)},
            {QStringLiteral("n"), branch.n},
            {QStringLiteral("coefficients"), coefficients},
            {QStringLiteral("standard_errors"), errors},
            {QStringLiteral("r2"), branch.r2}};
}

}  // namespace

QString CalibrationReportText(const QString& table, const CalibrationFit& fit) {
    QStringList lines;
    QString heading = QStringLiteral("率定 %1,%2 个标准样").arg(table).arg(fit.points.size());
    if (fit.kind == MeasurementKind::Sediment)
        heading += fit.thresholdSearched ? QStringLiteral(",阈值 P 自动搜索") : QStringLiteral(",阈值 P 给定");
    lines << heading;
    QStringList coefficients;
    const QStringList names = fit.CoefficientNames();
    const std::vector<float> values = fit.CoefficientValues();
    // Names and values are parallel lists: the value at k belongs to the name at k. The index is
    // not checked, so there must be at least as many values as names.
    for (qsizetype k = 0; k < names.size(); ++k)
        coefficients << names[k] + QLatin1Char('=') + SavedCoefficientText(values[static_cast<std::size_t>(k)]);
    lines << QStringLiteral("系数: ") + coefficients.join(QStringLiteral("  "));
    lines << QStringLiteral("行\t已知值\t电压\t分段\t使用\t计算值\t残差");
    for (const FittedStandard& point : fit.points)
        lines << pointLine(point);
    for (const BranchStatistics& branch : fit.branches)
        lines << branchLine(fit.kind, branch);
    lines << QStringLiteral("RMSE=%1  最大残差=%2").arg(number(fit.rmse), number(fit.maxResidual));
    lines << QStringLiteral("范围: 已知值 %1 至 %2,电压 %3 至 %4")
                 .arg(number(fit.range.knownLow), number(fit.range.knownHigh), number(fit.range.voltageLow),
                      number(fit.range.voltageHigh));
    // The join puts breaks only between lines, so the last one needs its own.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// QJsonObject sorts its keys by name, so they do not come out in the order written here; points
// and branches are arrays and keep the fit's order.
QByteArray CalibrationReportJson(const CalibrationFit& fit) {
    QJsonObject coefficients;
    const QStringList names = fit.CoefficientNames();
    const std::vector<float> values = fit.CoefficientValues();
    // The saved text goes in as it is. As a JSON number, the float 0.1 would widen to a double and
    // read 0.10000000149011612.
    for (qsizetype k = 0; k < names.size(); ++k)
        coefficients.insert(names[k], SavedCoefficientText(values[static_cast<std::size_t>(k)]));
    QJsonArray points;
    for (const FittedStandard& point : fit.points)
        points.append(QJsonObject{{QStringLiteral("line"), point.standard.line},
                                  {QStringLiteral("known"), point.standard.known},
                                  {QStringLiteral("voltage"), point.standard.voltage},
                                  {QStringLiteral("branch"), jsonBranchName(point.branch)},
                                  {QStringLiteral("used"), point.standard.used},
                                  {QStringLiteral("fitted"), point.fitted},
                                  {QStringLiteral("residual"), point.residual}});
    QJsonArray branches;
    for (const BranchStatistics& branch : fit.branches)
        branches.append(branchJson(fit.kind, branch));
    const QJsonObject range{{QStringLiteral("known_low"), fit.range.knownLow},
                            {QStringLiteral("known_high"), fit.range.knownHigh},
                            {QStringLiteral("voltage_low"), fit.range.voltageLow},
                            {QStringLiteral("voltage_high"), fit.range.voltageHigh}};
    QJsonObject report{{QStringLiteral("coefficients"), coefficients},
                       {QStringLiteral("points"), points},
                       {QStringLiteral("branches"), branches},
                       {QStringLiteral("rmse"), fit.rmse},
                       {QStringLiteral("max_residual"), fit.maxResidual},
                       {QStringLiteral("range"), range}};
    // Other kinds get no threshold key at all, just as their text heading mentions none.
    if (fit.kind == MeasurementKind::Sediment)
        report.insert(QStringLiteral("threshold"),
                      fit.thresholdSearched ? QStringLiteral("searched") : QStringLiteral("given"));
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}
