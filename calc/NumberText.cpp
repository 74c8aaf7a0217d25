/*
 * Writes a number with a limited count of significant digits, without using the locale. The
 * rounded digits and their exponent are taken from a scientific rendering and then laid out again
 * in plain or E notation. The two public overloads differ only in the digit count.
 */
#include "calc/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

QString significantText(double value, int digits) {
    // Negative zero also compares equal to 0, so it never shows a sign.
    if (value == 0)
        return QStringLiteral("0");
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");

    // Scientific form to the wanted digit count rounds the exact binary value
    // (as printf's %.*e does) and gives the exponent of the rounded value,
    // which is what decides the notation. No allocation: a grid shows many.
    char scientific[64];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                       std::chars_format::scientific, digits - 1);
    const char* e = std::find(scientific, written.ptr, 'e');
    char mantissa[32];  // all digits, no point
    int length = 0;
    for (const char* c = scientific; c < e; ++c)
        if (*c != '.')
            mantissa[length++] = *c;
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, exponent);
    const auto withoutTrailingZeros = [](const char* begin, int size) {
        while (size > 0 && begin[size - 1] == '0')
            --size;
        return size;
    };

    char out[64];
    int used = 0;
    const auto put = [&](const char* text, int size) {
        std::copy(text, text + size, out + used);
        used += size;
    };
    if (value < 0)
        put("-", 1);
    if (exponent >= -4 && exponent < digits) {
        if (exponent >= 0) {
            // Zeros of the whole part are kept and only the fraction is trimmed: 1500 has the
            // digits 1500000 and exponent 3, which gives "1500" and no point.
            put(mantissa, exponent + 1);
            const int fraction = withoutTrailingZeros(mantissa + exponent + 1, length - exponent - 1);
            if (fraction > 0) {
                put(".", 1);
                put(mantissa + exponent + 1, fraction);
            }
        } else {
            // For 0.00025 the exponent is -4, so three zeros follow the point before the digits
            // 25.
            put("0.", 2);
            for (int zero = 0; zero < -exponent - 1; ++zero)
                put("0", 1);
            put(mantissa, withoutTrailingZeros(mantissa, length));
        }
    } else {
        // With 7 digits, 12345678 has exponent 7, which is too large for plain notation, and
        // becomes 1.234568E+07.
        put(mantissa, 1);
        const int rest = withoutTrailingZeros(mantissa + 1, length - 1);
        if (rest > 0) {
            put(".", 1);
            put(mantissa + 1, rest);
        }
        char exponentText[16];
        const int size = std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+',
                                       exponent < 0 ? -exponent : exponent);
        put(exponentText, size);
    }
    return QString::fromLatin1(out, used);
}

}  // namespace

QString NumberText(float value) {
    // Widening to double is exact, so the value is rounded only once, to the 7 digits.
    return significantText(static_cast<double>(value), 7);
}

QString NumberText(double value) {
    return significantText(value, 15);
}
