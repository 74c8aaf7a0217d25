#include "CoefficientText.h"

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
    const auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), value,
                                              std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Underflow to zero is harmless; only a value beyond the single range is refused.
        double wide = 0;
        std::from_chars(s.data() + start, s.data() + s.size(), wide);
        if (std::fabs(wide) < 1.0)
            return {negative ? -0.0f : 0.0f, CoefficientTextProblem::None};
        return {0, CoefficientTextProblem::OutOfRange};
    }
    if (error != std::errc() || end != s.data() + s.size())
        return {0, CoefficientTextProblem::NotANumber};
    if (std::isinf(value))
        return {0, CoefficientTextProblem::OutOfRange};
    return {negative ? -value : value, CoefficientTextProblem::None};
}
