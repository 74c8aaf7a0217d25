#pragma once

#include "calc/CalibrationFit.h"

#include <QString>

#include <optional>

// One line of the standards' table as typed, pasted or read: the texts of
// its known value, voltage, number of readings and their spread, and
// whether it is used. Texts, not numbers, so that the table shows what the
// technician entered and the fit names the line it cannot read.
struct StandardLine {
    QString known;
    QString voltage;
    QString readings;
    QString spread;
    bool used = true;

    // A line with neither known value nor voltage is one not filled in yet.
    bool IsBlank() const { return known.trimmed().isEmpty() && voltage.trimmed().isEmpty(); }
    // The standard for the fit, numbered `line`; throws CalibrationError
    // naming the line and the column it cannot read.
    CalibrationStandard Standard(int line) const;
};

// A number as typed or pasted: "." as the point, an optional sign and
// exponent, blanks around it ignored, never the locale's; none when the
// text is no number. "nan" and "inf" read as what they say, for the fit to refuse.
std::optional<double> ReadNumberText(const QString& text);
