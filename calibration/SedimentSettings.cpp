/*
 * Turns the texts of the sediment fit's fields into the numbers the fit takes, and stops with a
 * CalibrationError at the first one it cannot read.
 */
#include "calibration/SedimentSettings.h"

#include "calibration/StandardLine.h"

namespace {

double numberIn(const QString& text, const QString& field) {
    const std::optional<double> value = ReadNumberText(text);
    if (!value)
        throw CalibrationError(text.trimmed().isEmpty() ? QStringLiteral("请填写%1。").arg(field)
                                                        : QStringLiteral("%1“%2”不是数。").arg(field, text.trimmed()));
    return *value;
}

}  // namespace

SedimentFitOptions SedimentSettings::Options() const {
    SedimentFitOptions options;
    // The text is not even read when the blank is to be found from the standards, so a leftover
    // entry cannot raise an error. The option then keeps its initial value, as the threshold does
    // below.
    if (blankGiven)
        options.blank = numberIn(blank, QStringLiteral("空白电压 A"));
    if (thresholdGiven)
        options.threshold = numberIn(threshold, QStringLiteral("阈值 P"));
    options.u = numberIn(u, QStringLiteral("系数 U"));
    return options;
}
