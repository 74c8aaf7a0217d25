#pragma once

#include <QString>

#include <optional>

// Reads the display text of a coefficient cell: a decimal number with "." as
// the point, an optional sign and exponent, blanks around it ignored,
// rounded once to single. Never goes through the locale, so a user's
// regional settings cannot change what a coefficient means.
enum class CoefficientTextProblem { None, Empty, NotANumber, OutOfRange };

struct CoefficientReading {
    float value = 0;
    CoefficientTextProblem problem = CoefficientTextProblem::None;
};

CoefficientReading ReadCoefficientText(const QString& text);
