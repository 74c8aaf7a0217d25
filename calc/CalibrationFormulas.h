#pragma once

// Conversions of a sensor voltage into a sediment content or a water
// temperature. Every intermediate step has a fixed precision (single or
// double) and a fixed order; the report prints 15 significant digits, so a
// single step done in the wrong precision changes the printed result.

struct SedimentCoefs {
    float A = 0, B = 0, C = 0, K = 0, P = 0, U = 0;
};

struct WaterTempCoefs {
    float K = 0, D = 0;
};

// All intermediate values of one sediment conversion, so that callers can
// tell which step failed and tests can compare each step with a worked example.
struct SedimentSteps {
    float r = 0;         // A / V
    double L = 0;        // ln r
    float t = 0;         // threshold A * P
    bool upper = false;  // V >= t
    double S = 0;
    float m = 0;  // 2650 * U
    double N = 0;
    double E = 0;
    double D = 0;
    double R = 0;
};

struct WaterTempSteps {
    float q = 0;  // V / D
    float T = 0;  // q - K
};

SedimentSteps SedimentConversion(float V, const SedimentCoefs& c);
WaterTempSteps WaterTempConversion(float V, const WaterTempCoefs& c);

double CalcSediment(float V, const SedimentCoefs& c);
float CalcWaterTemp(float V, const WaterTempCoefs& c);
