/*
 * Formats a number by rounding first and choosing the notation afterwards. significantText deals
 * with zero, NaN and infinities, has the magnitude rounded to a digit string with a decimal
 * exponent, and lets that exponent select putPlain or putScientific, which both append to one
 * fixed buffer.
 */
#include "calc/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// A value rounded to the wanted digit count: its digits without the point,
// and the exponent of the rounded value, which is what decides the notation.
struct RoundedDigits {
    // Not null-terminated; length tells how many are valid.
    char digits[32];
    int length = 0;
    int exponent = 0;
};

// Scientific form to the digit count rounds the exact binary value (as
// printf's %.*e does) and gives the exponent after the rounding.
RoundedDigits roundedDigits(double magnitude, int digits) {
    char scientific[64];
    // The precision counts digits after the point, one less than the significant digits.
    const auto written =
        std::to_chars(scientific, scientific + sizeof scientific, magnitude, std::chars_format::scientific, digits - 1);
    const char* e = std::find(scientific, written.ptr, 'e');
    RoundedDigits rounded;
    for (const char* c = scientific; c < e; ++c)
        if (*c != '.')
            rounded.digits[rounded.length++] = *c;
    // from_chars accepts a minus but no plus: "e+03" is read from "03", "e-05" from "-05".
    std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, rounded.exponent);
    return rounded;
}

// Returns 0 when all are zeros, and the callers then leave out the point too.
int withoutTrailingZeros(const char* begin, int size) {
    while (size > 0 && begin[size - 1] == '0')
        --size;
    return size;
}

// No allocation before the finished text: a grid shows many.
class TextOut {
public:
    void put(const char* text, int size) {
        std::copy(text, text + size, out_ + used_);
        used_ += size;
    }
    QString text() const { return QString::fromLatin1(out_, used_); }

private:
    // The longest text has a sign, 15 digits, a point and an exponent like E-308, 22 characters in
    // all, so put does no bounds check.
    char out_[64];
    int used_ = 0;
};

// Needs an exponent below the digit count. Digits 1234500 with exponent 3 give "1234", then "500"
// cut to "5": 1234.5. Digits 1230000 with exponent -3 give "0.", two zeros and "123".
void putPlain(const RoundedDigits& rounded, TextOut& out) {
    const char* mantissa = rounded.digits;
    const int exponent = rounded.exponent;
    if (exponent >= 0) {
        out.put(mantissa, exponent + 1);
        const int fraction = withoutTrailingZeros(mantissa + exponent + 1, rounded.length - exponent - 1);
        if (fraction > 0) {
            out.put(".", 1);
            out.put(mantissa + exponent + 1, fraction);
        }
    } else {
        out.put("0.", 2);
        for (int zero = 0; zero < -exponent - 1; ++zero)
            out.put("0", 1);
        out.put(mantissa, withoutTrailingZeros(mantissa, rounded.length));
    }
}

void putScientific(const RoundedDigits& rounded, TextOut& out) {
    const char* mantissa = rounded.digits;
    const int exponent = rounded.exponent;
    out.put(mantissa, 1);
    const int rest = withoutTrailingZeros(mantissa + 1, rounded.length - 1);
    if (rest > 0) {
        out.put(".", 1);
        out.put(mantissa + 1, rest);
    }
    char exponentText[16];
    const int size = std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+',
                                   exponent < 0 ? -exponent : exponent);
    out.put(exponentText, size);
}

QString significantText(double value, int digits) {
    // Also catches -0, which prints without a sign.
    if (value == 0)
        return QStringLiteral("0");
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");

    const RoundedDigits rounded = roundedDigits(std::fabs(value), digits);
    TextOut out;
    if (value < 0)
        out.put("-", 1);
    // The exponent after rounding counts: 999999999999999.6 rounds at 15 digits to exponent 15 and
    // prints as 1E+15.
    if (rounded.exponent >= -4 && rounded.exponent < digits)
        putPlain(rounded, out);
    else
        putScientific(rounded, out);
    return out.text();
}

}  // namespace

QString NumberText(float value) {
    return significantText(static_cast<double>(value), 7);
}

QString NumberText(double value) {
    return significantText(value, 15);
}
