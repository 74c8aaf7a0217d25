// The conversions on any voltage and coefficients: no undefined behaviour,
// the same bits on every call, and the result the steps say.
#include "calc/CalibrationFormulas.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    float values[9] = {};
    std::memcpy(values, data, size < sizeof values ? size : sizeof values);
    const float V = values[0];
    const SedimentCoefs sediment{values[1], values[2], values[3], values[4], values[5], values[6]};
    const WaterTempCoefs water{values[7], values[8]};

    const SedimentSteps steps = SedimentConversion(V, sediment);
    FUZZ_CHECK(sameBits(CalcSediment(V, sediment), steps.R));
    FUZZ_CHECK(sameBits(CalcSediment(V, sediment), CalcSediment(V, sediment)));
    if (!std::isnan(V) && !std::isnan(steps.t))
        FUZZ_CHECK(steps.upper == (V >= steps.t));

    const WaterTempSteps temperature = WaterTempConversion(V, water);
    FUZZ_CHECK(sameBits(CalcWaterTemp(V, water), temperature.T));
    return 0;
}
