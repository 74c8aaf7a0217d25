// The calibration fit of 30 sediment standards with the threshold searched,
// and the refit the window makes when one standard is unticked, against
// the tightest honest baseline: the bare two-branch least squares over the
// same 30 points with the split fixed beforehand (the logarithms and the
// inverse's S computed as the fit computes them, one pass of raw sums, the
// coefficients), so the ratio is what the search over every split, the
// choice of a single P and the checking of every standard through the
// conversion cost. A fit with P given sits between them. Each figure is
// the median over many rounds of a batch, divided by the batch.
#include "bench/BenchSupport.h"
#include "calc/CalibrationFit.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kStandards = 30;
constexpr int kBatch = 50;
constexpr int kRounds = 401;
constexpr double kGoalMs = 1;

const SedimentCoefs kRecord{2400, 300, 250, 5, 0.8f, 1};

volatile double sink = 0;

// Standards from the conversion with 1 % of fixed noise, 1500 to 2024 mV.
std::vector<CalibrationStandard> makeStandards() {
    std::uint32_t state = 12345;
    std::vector<CalibrationStandard> standards;
    for (int i = 0; i < kStandards; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = (state / 4294967296.0 - 0.5) * 0.02;
        const float voltage = float(1500 + 18 * i + i % 3);
        CalibrationStandard standard;
        standard.line = i + 1;
        standard.voltage = voltage;
        standard.known = CalcSediment(voltage, kRecord) * (1 + noise);
        standards.push_back(standard);
    }
    return standards;
}

// The bare least squares: both branches in one pass over the points, the
// split given by each standard's side of the record's threshold.
void bareLeastSquares(const std::vector<CalibrationStandard>& standards, const std::vector<bool>& upper) {
    const double m = 2650.0 * double(kRecord.U);
    double uxx = 0, uxs = 0;
    double n = 0, lx = 0, ls = 0, lxx = 0, lxs = 0;
    for (std::size_t i = 0; i < standards.size(); ++i) {
        const float ratio = kRecord.A / float(standards[i].voltage);
        const double x = std::log(double(ratio));
        const double R = standards[i].known;
        const double S = m * R / (m - 2.65 * R + double(kRecord.U) * R);
        if (upper[i]) {
            uxx += x * x;
            uxs += x * S;
        } else {
            n += 1;
            lx += x;
            ls += S;
            lxx += x * x;
            lxs += x * S;
        }
    }
    const double determinant = n * lxx - lx * lx;
    const double C = uxs / uxx;
    const double B = (n * lxs - lx * ls) / determinant;
    const double K = (lxx * ls - lx * lxs) / determinant;
    sink = sink + float(C) + float(B) + float(K);
}

void report(const char* what, const Pair& times) {
    const double fitUs = times.contender / kBatch * 1000;
    const double bareUs = times.baseline / kBatch * 1000;
    out() << QString::asprintf(
        "%-36s %7.2f us (goal <= %.0f ms: %s) / bare least squares, split fixed %5.2f us = %5.1f\n", what, fitUs,
        kGoalMs, fitUs <= kGoalMs * 1000 ? "met" : "MISSED", bareUs, times.ratio());
}

}  // namespace

int main() {
    const std::vector<CalibrationStandard> standards = makeStandards();
    std::vector<bool> upper;
    for (const CalibrationStandard& standard : standards)
        upper.push_back(SedimentConversion(float(standard.voltage), kRecord).upper);

    SedimentFitOptions search;
    search.blank = kRecord.A;
    SedimentFitOptions given = search;
    given.threshold = kRecord.P;

    // The refit after unticking a standard next to the threshold, which
    // moves the split the search finds.
    std::vector<CalibrationStandard> unticked = standards;
    unticked[23].used = false;
    std::vector<bool> upperUnticked = upper;
    std::vector<CalibrationStandard> dropped = standards;
    dropped.erase(dropped.begin() + 23);
    upperUnticked.erase(upperUnticked.begin() + 23);

    const auto batch = [](const std::function<void()>& work) {
        return [work] {
            for (int i = 0; i < kBatch; ++i)
                work();
        };
    };
    const auto fit = [](const std::vector<CalibrationStandard>& list, const SedimentFitOptions& options) {
        return [&list, &options] { sink = sink + FitSediment(list, options).rmse; };
    };
    const auto bare = [](const std::vector<CalibrationStandard>& list, const std::vector<bool>& split) {
        return [&list, &split] { bareLeastSquares(list, split); };
    };

    const CalibrationFit searched = FitSediment(standards, search);
    const CalibrationFit refit = FitSediment(unticked, search);
    out() << QString::asprintf(
        "%d sediment standards: P searched %s (split %d lower / %d upper); one unticked: P %s (%d / %d)\n", kStandards,
        qPrintable(SavedCoefficientText(searched.sediment.P)), searched.branches[1].n, searched.branches[0].n,
        qPrintable(SavedCoefficientText(refit.sediment.P)), refit.branches[1].n, refit.branches[0].n);
    report("fit, threshold searched:",
           alternate(
               kRounds, [] {}, batch(fit(standards, search)), [] {}, batch(bare(standards, upper))));
    report("refit, one standard unticked:",
           alternate(
               kRounds, [] {}, batch(fit(unticked, search)), [] {}, batch(bare(dropped, upperUnticked))));
    report("fit, threshold given (no search):",
           alternate(
               kRounds, [] {}, batch(fit(standards, given)), [] {}, batch(bare(standards, upper))));
    out().flush();
    return 0;
}
