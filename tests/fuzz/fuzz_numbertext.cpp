// The number text of any single and any double: a number in the shape the
// reports use, close to the value, never a locale's or a stray character.
#include "calc/NumberText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Both widths pass through here, so one set of rules holds for singles and doubles. The characters
// are judged one by one; that they form the right number is left to the comparison after it.
void checkShape(const QString& text) {
    FUZZ_CHECK(!text.isEmpty() && text.size() < 32);
    for (const QChar c : text)
        FUZZ_CHECK(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'E');
    FUZZ_CHECK(!text.endsWith(u'.'));
    const qsizetype exponent = text.indexOf(u'E');
    const QString mantissa = exponent < 0 ? text : text.left(exponent);
    // Zeros count as padding only behind a point: 100 may end in one, 1.50 may not. The exponent
    // is cut off first, so the 0 of E+20 is not taken for padding.
    if (mantissa.contains(u'.'))
        FUZZ_CHECK(!mantissa.endsWith(u'0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= sizeof(float)) {
        float single;
        std::memcpy(&single, data, sizeof single);
        const QString text = NumberText(single);
        if (std::isfinite(single)) {
            checkShape(text);
            const double back = std::strtod(text.toLatin1().constData(), nullptr);
            // The bound is relative, so for zero it shrinks to nothing and the text must read back
            // as exactly zero.
            FUZZ_CHECK(std::fabs(back - single) <= std::fabs(double(single)) * 1e-6);
        }
    }
    if (size >= sizeof(double)) {
        double wide;
        // Taken from the end of the input: from twelve bytes on, the single and the double share
        // no bytes and the fuzzer can vary them apart.
        std::memcpy(&wide, data + size - sizeof wide, sizeof wide);
        const QString text = NumberText(wide);
        if (std::isfinite(wide)) {
            checkShape(text);
            const long double back = std::strtold(text.toLatin1().constData(), nullptr);
            FUZZ_CHECK(std::fabs(back - wide) <= std::fabs((long double)wide) * 1e-14L);
        }
    }
    return 0;
}
