/*
 * Reads the typed texts of a standard into numbers and reports the first unreadable one by line
 * and column. ReadNumberText settles what counts as a number, also for the sediment settings;
 * StandardLine::Standard adds which columns may be empty and which must not be negative.
 */
#include "calibration/StandardLine.h"

#include <QLocale>

namespace {

QString lineText(int line) {
    return QStringLiteral("第 %1 行").arg(line);
}

double required(const QString& text, const QString& what, int line) {
    if (text.trimmed().isEmpty())
        throw CalibrationError(QStringLiteral("%1:没有%2。").arg(lineText(line), what));
    const std::optional<double> value = ReadNumberText(text);
    if (!value)
        throw CalibrationError(QStringLiteral("%1:%2“%3”不是数。").arg(lineText(line), what, text.trimmed()));
    return *value;
}

}  // namespace

std::optional<double> ReadNumberText(const QString& text) {
    // "1,5" is a decimal comma typed by habit, not one and a half thousand.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

CalibrationStandard StandardLine::Standard(int line) const {
    CalibrationStandard standard;
    standard.line = line;
    standard.known = required(known, QStringLiteral("已知值"), line);
    standard.voltage = required(voltage, QStringLiteral("电压"), line);
    standard.used = used;
    // The readings and their spread are optional: an empty text leaves the member as
    // CalibrationStandard sets it up.
    if (!readings.trimmed().isEmpty()) {
        bool ok = false;
        standard.readings = readings.trimmed().toInt(&ok);
        // "2.5" fails in toInt, while "-1" converts and is caught by the comparison.
        if (!ok || standard.readings < 0)
            throw CalibrationError(
                QStringLiteral("%1:读数次数“%2”不是不小于 0 的整数。").arg(lineText(line), readings.trimmed()));
    }
    if (!spread.trimmed().isEmpty()) {
        standard.spread = ReadNumberText(spread);
        // Written as a negated >= because ReadNumberText accepts "nan": every comparison with it
        // is false, so a plain < 0 would let it through.
        if (!standard.spread || !(*standard.spread >= 0))
            throw CalibrationError(
                QStringLiteral("%1:电压标准差“%2”不是不小于 0 的数。").arg(lineText(line), spread.trimmed()));
    }
    return standard;
}
