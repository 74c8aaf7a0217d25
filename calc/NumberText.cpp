#include "NumberText.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

QString significantText(double value, int digits) {
    if (value == 0)
        return QStringLiteral("0");
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");

    // %.*e rounds the exact binary value to the wanted digit count and gives
    // the exponent of the rounded value, which is what decides the notation.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, std::fabs(value));
    const std::string text(buffer);
    const auto ePos = text.find('e');
    std::string mantissa = text.substr(0, 1) + text.substr(2, ePos - 2);  // all digits, no point
    const int exponent = std::stoi(text.substr(ePos + 1));

    std::string out;
    if (exponent >= -4 && exponent < digits) {
        if (exponent >= 0) {
            out = mantissa.substr(0, exponent + 1);
            std::string fraction = mantissa.substr(exponent + 1);
            while (!fraction.empty() && fraction.back() == '0')
                fraction.pop_back();
            if (!fraction.empty())
                out += "." + fraction;
        } else {
            std::string fraction = std::string(-exponent - 1, '0') + mantissa;
            while (!fraction.empty() && fraction.back() == '0')
                fraction.pop_back();
            out = "0." + fraction;
        }
    } else {
        std::string rest = mantissa.substr(1);
        while (!rest.empty() && rest.back() == '0')
            rest.pop_back();
        out = mantissa.substr(0, 1);
        if (!rest.empty())
            out += "." + rest;
        char exponentText[16];
        std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+',
                      exponent < 0 ? -exponent : exponent);
        out += exponentText;
    }
    if (value < 0)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}

}  // namespace

QString NumberText(float value) {
    return significantText(static_cast<double>(value), 7);
}

QString NumberText(double value) {
    return significantText(value, 15);
}
