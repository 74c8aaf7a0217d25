#pragma once

#include <QString>

// The text of a number as the reports and the data grids show it: 7
// significant digits for a single, 15 for a double, plain notation for
// decimal exponents from -4 up to the digit count less one, E notation
// otherwise, trailing zeros removed.
QString NumberText(float value);
QString NumberText(double value);
