#include "calc/CalibrationFit.h"

#include <charconv>

QStringList CalibrationFit::CoefficientNames() const {
    if (kind == MeasurementKind::WaterTemp)
        return {QStringLiteral("K"), QStringLiteral("D")};
    return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
            QStringLiteral("K"), QStringLiteral("P"), QStringLiteral("U")};
}

std::vector<float> CalibrationFit::CoefficientValues() const {
    if (kind == MeasurementKind::WaterTemp)
        return {waterTemp.K, waterTemp.D};
    return {sediment.A, sediment.B, sediment.C, sediment.K, sediment.P, sediment.U};
}

// The shortest text that reads back to the same single: the record's cell
// then holds what the fit saved, and the grid shows it without the digits
// a double would add (0.8, not 0.800000011920929).
QString SavedCoefficientText(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}

QString BranchName(CalibrationBranch branch) {
    switch (branch) {
    case CalibrationBranch::Upper:
        return QStringLiteral("上");
    case CalibrationBranch::Lower:
        return QStringLiteral("下");
    case CalibrationBranch::Single:
        return QStringLiteral("单");
    case CalibrationBranch::Blank:
        return QStringLiteral("空白");
    }
    return QString();
}
