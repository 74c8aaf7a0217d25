#include "calc/CalibrationFormulas.h"

#include <cfloat>
#include <cmath>

// x87 code would keep singles in extended precision between steps.
#if FLT_EVAL_METHOD != 0
#error "single and double steps must be evaluated in their own precision (use SSE2)"
#endif

// The volatile stores force each single-precision result to be rounded to
// single at the step where it is formed, whatever the optimiser would like.
namespace {
float single(float x) {
    volatile float v = x;
    return v;
}
}  // namespace

SedimentSteps SedimentConversion(float V, const SedimentCoefs& c) {
    SedimentSteps s;
    s.r = single(c.A / V);
    s.L = std::log(static_cast<double>(s.r));
    s.t = single(c.A * c.P);
    s.upper = V >= s.t;
    if (s.upper) {
        s.S = static_cast<double>(c.C) * s.L;
    } else {
        s.S = static_cast<double>(c.B) * s.L;
        s.S = s.S + static_cast<double>(c.K);
    }
    s.m = single(2650.0f * c.U);
    s.N = static_cast<double>(s.m) * s.S;
    s.E = 2.65 * s.S;
    const double sum = static_cast<double>(s.m) + s.E;
    const double product = static_cast<double>(c.U) * s.S;
    s.D = sum - product;
    s.R = s.N / s.D;
    return s;
}

WaterTempSteps WaterTempConversion(float V, const WaterTempCoefs& c) {
    WaterTempSteps s;
    s.q = single(V / c.D);
    s.T = single(s.q - c.K);
    return s;
}

double CalcSediment(float V, const SedimentCoefs& c) {
    return SedimentConversion(V, c).R;
}

float CalcWaterTemp(float V, const WaterTempCoefs& c) {
    return WaterTempConversion(V, c).T;
}
