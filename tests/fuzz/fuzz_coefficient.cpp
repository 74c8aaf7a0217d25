// The coefficient reader against the C library's own reading (C locale), and
// the number text of every value it accepts read back to the same value.
#include "calc/CoefficientText.h"
#include "calc/NumberText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CoefficientReading reading = ReadCoefficientText(text);
    if (reading.problem != CoefficientTextProblem::None) {
        FUZZ_CHECK(reading.value == 0);
        return 0;
    }
    FUZZ_CHECK(std::isfinite(reading.value));
    const QByteArray trimmed = text.trimmed().toUtf8();
    const float reference = std::strtof(trimmed.constData(), nullptr);
    if (std::isfinite(reference))
        FUZZ_CHECK(std::memcmp(&reference, &reading.value, sizeof reference) == 0 ||
                   (reference == 0 && reading.value == 0));
    // Seven digits do not always hold a single; the reading of its text must
    // still be a plain number near it.
    const CoefficientReading again = ReadCoefficientText(NumberText(reading.value));
    FUZZ_CHECK(again.problem == CoefficientTextProblem::None || again.problem == CoefficientTextProblem::OutOfRange);
    if (again.problem == CoefficientTextProblem::None && reading.value != 0)
        FUZZ_CHECK(std::fabs(again.value - reading.value) <= std::fabs(reading.value) * 1e-6f);
    return 0;
}
