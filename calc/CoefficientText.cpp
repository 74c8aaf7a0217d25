#include "calc/CoefficientText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// from_chars also takes "inf", "nan" and hexadecimal forms; a coefficient
// cell may only hold the plain decimal shape.
bool isDecimalShape(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return i == s.size();
}

// Whether a decimal text of the checked shape, out of the single range, is
// large rather than small: the power of ten of its first non-zero digit is
// positive. Decided on the text, since the value may be beyond any binary
// type ("1e400" is beyond a double as well).
bool isLarge(const std::string& s) {
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    long long power = 0;  // of the first non-zero digit, before the exponent
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            afterPoint = true;
            continue;
        }
        if (!seenNonZero && s[i] != '0') {
            seenNonZero = true;
            power = afterPoint ? power - 1 : 0;
        } else if (seenNonZero && !afterPoint) {
            ++power;
        } else if (!seenNonZero && afterPoint) {
            --power;
        }
    }
    long long exponent = 0;
    if (i < s.size()) {
        ++i;
        const bool negativeExponent = s[i] == '-';
        if (s[i] == '+' || s[i] == '-')
            ++i;
        for (; i < s.size(); ++i)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);  // saturates, far beyond any range
        if (negativeExponent)
            exponent = -exponent;
    }
    return seenNonZero && power + exponent > 0;
}

}  // namespace

CoefficientReading ReadCoefficientText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {0, CoefficientTextProblem::Empty};
    const std::string s = trimmed.toStdString();
    if (!isDecimalShape(s))
        return {0, CoefficientTextProblem::NotANumber};

    const bool negative = s[0] == '-';
    const std::size_t start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    float value = 0;
    const auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Underflow to zero is harmless; only a value beyond the single range is refused.
        if (!isLarge(s))
            return {negative ? -0.0f : 0.0f, CoefficientTextProblem::None};
        return {0, CoefficientTextProblem::OutOfRange};
    }
    if (error != std::errc() || end != s.data() + s.size())
        return {0, CoefficientTextProblem::NotANumber};
    if (std::isinf(value))
        return {0, CoefficientTextProblem::OutOfRange};
    return {negative ? -value : value, CoefficientTextProblem::None};
}
