/*
 * Tests the calibration fit against the conversion it serves. Standards are built from known
 * coefficients with CalcSediment or CalcWaterTemp, some spoilt by repeatable noise, and go through
 * fitOf to FitSediment or FitWaterTemp. Without noise the same coefficients must come back; with
 * it, the results are held against a separate least squares in long double. Voltages and
 * coefficients are singles in the conversion, so much here turns on rounding, above all on which
 * side of the threshold A×P a voltage falls. Input that allows no fit must raise a
 * CalibrationError saying why.
 */
#include "calc/CalibrationFit.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Standards = std::vector<CalibrationStandard>;
using Singles = std::vector<float>;

// A is 2400 and P 0.8, so the threshold is 1920. The single nearest 0.8 lies slightly above it and
// the exact product is about 1920.00003, which rounds to 1920, since singles there are about
// 0.00012 apart.
const SedimentCoefs kExample{2400, 300, 250, 5, 0.8f, 1};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// The single below 1920, and the threshold the example's A×P rounds to:
// with the two as neighbours only t = 1920 itself separates them.
const float kBelow1920 = std::nextafter(1920.0f, 0.0f);
// 1900 and the single after it: with A = 2400, consecutive singles P make
// A×P step from below 1900 to beyond the next single, so no P puts the
// threshold between them.
const float kAfter1900 = std::nextafter(1900.0f, 3000.0f);

// A fixed sequence in [-1, 1), the same on every machine.
class Noise {
public:
    explicit Noise(unsigned seed) : engine_(seed) {}
    // The engine gives 0 to 4294967295; divided by 2147483648, less 1, that runs from -1 to just
    // below 1. The standard fixes the engine's numbers but not those of its distributions, so none
    // is used here.
    double Next() { return engine_() / 2147483648.0 - 1; }

private:
    std::mt19937 engine_;
};

// The used mark is left at its default, and the tests count on that being ticked.
CalibrationStandard standardAt(int line, double known, double voltage) {
    CalibrationStandard standard;
    standard.line = line;
    standard.known = known;
    standard.voltage = voltage;
    return standard;
}

// Standards whose known contents are what the conversion makes of their
// voltages, each spoilt by up to ±noise of itself.
Standards sedimentStandards(const SedimentCoefs& coefs, const Singles& voltages, double noise = 0, unsigned seed = 1) {
    // A new generator for each call: the same arguments give the same standards, whatever ran
    // before.
    Noise random(seed);
    Standards standards;
    for (const float voltage : voltages) {
        // The noise is a share of the value here, but degrees in waterStandards. With noise 0 the
        // factor is exactly 1, so the known value is the conversion's result to the last bit.
        const double known = CalcSediment(voltage, coefs) * (1 + noise * random.Next());
        standards.push_back(standardAt(int(standards.size()) + 1, known, voltage));
    }
    return standards;
}

// Known temperatures from the conversion, spoilt by up to ±noise degrees.
Standards waterStandards(const WaterTempCoefs& coefs, const Singles& voltages, double noise = 0, unsigned seed = 1) {
    Noise random(seed);
    Standards standards;
    for (const float voltage : voltages) {
        const double known = double(CalcWaterTemp(voltage, coefs)) + noise * random.Next();
        standards.push_back(standardAt(int(standards.size()) + 1, known, voltage));
    }
    return standards;
}

// Blank standards (known value 0) put first, the others' lines after them.
Standards withBlanks(const Singles& blanks, Standards standards) {
    Standards all;
    for (const float voltage : blanks)
        all.push_back(standardAt(int(all.size()) + 1, 0, voltage));
    for (CalibrationStandard standard : standards) {
        standard.line = int(all.size()) + 1;
        all.push_back(standard);
    }
    return all;
}

Singles spread(float low, float step, int count) {
    Singles voltages;
    // The added 0, 1 or 2 makes the steps uneven. For low 1500, step 60 and count 9 the voltages
    // are 1500, 1561, 1622, 1680, 1741, 1802, 1860, 1921 and 1982.
    for (int i = 0; i < count; ++i)
        voltages.push_back(low + step * float(i) + float(i % 3));
    return voltages;
}

// Setting the threshold, even to 0, keeps the fit from searching for one; 0 asks for a single
// branch. The blank voltage is set too, so standards with known value 0 are not taken as blanks.
SedimentFitOptions given(double a, double p, double u = 1) {
    SedimentFitOptions options;
    options.blank = a;
    options.threshold = p;
    options.u = u;
    return options;
}

// The threshold stays unset, which tells the fit to search for it.
SedimentFitOptions searched(double a, double u = 1) {
    SedimentFitOptions options;
    options.blank = a;
    options.u = u;
    return options;
}

// The options matter to sediment only; for temperature they are ignored, and the rows pass empty
// ones.
CalibrationFit fitOf(MeasurementKind kind, const Standards& standards, const SedimentFitOptions& options) {
    return kind == MeasurementKind::Sediment ? FitSediment(standards, options) : FitWaterTemp(standards);
}

// Coefficients are compared in the form in which they are saved, and joined into one text so that
// a failed comparison shows the whole record.
QString texts(const Singles& values) {
    QStringList list;
    for (const float value : values)
        list << SavedCoefficientText(value);
    return list.join(QLatin1Char(' '));
}

float singleProduct(float a, float b) {
    // The volatile forces the product to be rounded to a single before it is compared. In higher
    // precision 2400 times the single 0.8 stays a little above 1920, and a voltage of 1920 would
    // land on the lower branch instead of the upper.
    volatile float product = a * b;
    return product;
}

// The conversion's branch, worked out here from the comparison as the
// conversion's description states it: V ≥ A×P, the product a single.
bool upperByComparison(float voltage, const SedimentCoefs& coefs) {
    return voltage >= singleProduct(coefs.A, coefs.P);
}

// Whether some single P, looked for one by one around the midpoint, puts
// the threshold above `below` and at or under `atOrAbove`.
bool realisable(float a, float below, float atOrAbove) {
    // The P whose threshold lies halfway between the two voltages: for 1900 and 1940 with A = 2400
    // that is 1920 ÷ 2400 = 0.8. From there the loop steps back 64 singles, so that the next one
    // covers both sides of the midpoint.
    float p = float((double(below) + double(atOrAbove)) / (2.0 * double(a)));
    for (int i = 0; i < 64; ++i)
        p = std::nextafter(p, 0.0f);
    // Tries 129 neighbouring singles. Near 0.79 one step of P moves A×P by about 0.00014 while
    // voltages can be 0.00012 apart, so the threshold may jump over a narrow gap. A wide gap is
    // hit near the midpoint at once.
    for (int i = 0; i <= 128; ++i, p = std::nextafter(p, 10.0f)) {
        const float t = singleProduct(a, p);
        // Strict below and inclusive above, matching V ≥ A×P: a voltage equal to the threshold
        // belongs to the upper branch. Two equal voltages can therefore never be parted.
        if (below < t && atOrAbove >= t)
            return true;
    }
    return false;
}

// An independent least squares: long double, the normal equations' raw
// sums and determinant rather than the centred sums.
struct Reference {
    int n = 0;
    long double slope = 0;
    long double intercept = 0;
    // Both errors stay 0 for a line with intercept through two points, where nothing is left over
    // to estimate them from; checkAgainst does not look at them then.
    long double slopeError = 0;
    long double interceptError = 0;
    long double r2 = 0;
    long double sse = 0;
};

Reference referenceThroughOrigin(const std::vector<std::pair<long double, long double>>& points) {
    Reference r;
    r.n = int(points.size());
    long double sxx = 0, sxy = 0, syy = 0;
    for (const auto& [x, y] : points) {
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
    r.slope = sxy / sxx;
    for (const auto& [x, y] : points)
        r.sse += (y - r.slope * x) * (y - r.slope * x);
    // One coefficient is fitted, so n − 1 values remain free. At least two points are needed for
    // this error to be a number.
    r.slopeError = std::sqrt(r.sse / (r.n - 1) / sxx);
    // Measured against the raw squares of y and not their spread about the mean, as is usual for a
    // line without intercept. The two reference functions differ in this.
    r.r2 = 1 - r.sse / syy;
    return r;
}

Reference referenceWithIntercept(const std::vector<std::pair<long double, long double>>& points) {
    Reference r;
    r.n = int(points.size());
    long double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
    // Zero when all x are equal, so callers must pass at least two different ones. For x = 1, 2, 3
    // and y = 2, 4, 6 it is 3×14 − 6×6 = 6; the slope is then (3×28 − 6×12) ÷ 6 = 2 and the
    // intercept 0.
    const long double determinant = r.n * sxx - sx * sx;
    r.slope = (r.n * sxy - sx * sy) / determinant;
    r.intercept = (sxx * sy - sx * sxy) / determinant;
    for (const auto& [x, y] : points) {
        const long double e = y - (r.slope * x + r.intercept);
        r.sse += e * e;
    }
    // Two coefficients are fitted, so n − 2 values remain free, and with two points this would
    // divide by 0.
    if (r.n > 2) {
        const long double variance = r.sse / (r.n - 2);
        r.slopeError = std::sqrt(variance * r.n / determinant);
        r.interceptError = std::sqrt(variance * sxx / determinant);
    }
    r.r2 = 1 - r.sse / (syy - sy * sy / r.n);
    return r;
}

// The tolerance is a share of the reference, so it suits large and small results alike. A
// reference of 0 is met by exactly 0 only, and a value that is not a number never agrees.
bool agrees(double value, long double reference) {
    return std::fabs(value - reference) <= 1e-9L * std::fabs(reference);
}

// The number of standards must match exactly, the computed figures within the tolerance of agrees.
// The branch's name serves as the message, since both branches are checked by the same lines.
void checkAgainst(const BranchStatistics& branch, const Reference& reference) {
    const QByteArray which = BranchName(branch.branch).toUtf8();
    QCOMPARE(branch.n, reference.n);
    QVERIFY2(agrees(branch.slope, reference.slope), which);
    QVERIFY2(agrees(branch.r2, reference.r2), which);
    if (branch.intercept)
        QVERIFY2(agrees(*branch.intercept, reference.intercept), which);
    // A branch through the origin must always report its slope error; one with an intercept must
    // do so from three standards on.
    if (!branch.intercept || reference.n > 2) {
        QVERIFY2(branch.slopeError && agrees(*branch.slopeError, reference.slopeError), which);
    }
    if (branch.intercept && reference.n > 2)
        QVERIFY2(branch.interceptError && agrees(*branch.interceptError, reference.interceptError), which);
}

// The x and S of a sediment standard as the conversion defines them.
std::pair<long double, long double> sedimentPoint(const CalibrationStandard& standard, const SedimentCoefs& coefs) {
    // The ratio and m are rounded to singles as the conversion does; left in higher precision, the
    // reference would fit slightly different points. Above A the ratio is below 1 and x negative.
    volatile float ratio = coefs.A / float(standard.voltage);
    volatile float m = 2650.0f * coefs.U;
    const long double R = standard.known;
    // Turns the known content back into the S the line is fitted to. With U = 1 and R = 100 it is
    // 265000 ÷ (2650 − 265 + 100), about 106.64; a known value of 0 gives S = 0.
    const long double S = m * R / (m - 2.65L * R + (long double)coefs.U * R);
    return {std::log((long double)ratio), S};
}

// Once A is given, a standard with known value 0 is fitted like the others. An unticked one is not
// a blank either.
bool isBlank(const CalibrationStandard& standard, const SedimentFitOptions& options) {
    return !options.blank && standard.used && standard.known == 0;
}

// The fit's total squared error of S against the smallest any realisable
// split of the same standards gives.
void checkSmallestError(const Standards& standards, const SedimentFitOptions& options, const CalibrationFit& fit,
                        long double chosen) {
    Standards fitted;
    for (const CalibrationStandard& standard : standards) {
        if (standard.used && !isBlank(standard, options))
            fitted.push_back(standard);
    }
    // In order of voltage a split is a single cut: the first k standards are below the threshold,
    // the rest at or above it.
    std::sort(fitted.begin(), fitted.end(),
              [](const CalibrationStandard& l, const CalibrationStandard& r) { return l.voltage < r.voltage; });
    long double smallest = std::numeric_limits<long double>::infinity();
    // At least two standards stay on each side, so eight standards allow the five cuts k = 2 to 6.
    for (std::size_t k = 2; k + 2 <= fitted.size(); ++k) {
        // The fit can take only a split that some saved P produces, so cuts without one must not
        // count against it.
        if (!realisable(fit.sediment.A, float(fitted[k - 1].voltage), float(fitted[k].voltage)))
            continue;
        std::vector<std::pair<long double, long double>> lower, upper;
        for (std::size_t i = 0; i < fitted.size(); ++i)
            (i < k ? lower : upper).push_back(sedimentPoint(fitted[i], fit.sediment));
        smallest = std::min(smallest, referenceWithIntercept(lower).sse + referenceThroughOrigin(upper).sse);
    }
    // The chosen split may equal the best one up to rounding. If it is worse, the search missed a
    // better threshold.
    QVERIFY2(chosen <= smallest * (1 + 1e-9L),
             qPrintable(QStringLiteral("%1 > %2").arg(double(chosen)).arg(double(smallest))));
}

// Compared exactly, without a tolerance: both fits do the same arithmetic on the same standards.
// Errors or intercepts missing on both sides count as equal.
bool sameStatistics(const BranchStatistics& a, const BranchStatistics& b) {
    return a.branch == b.branch && a.n == b.n && a.slope == b.slope && a.slopeError == b.slopeError &&
           a.intercept == b.intercept && a.interceptError == b.interceptError && a.r2 == b.r2;
}

// Leaves out the used mark and the known value; the line number identifies the standard.
bool samePoint(const FittedStandard& a, const FittedStandard& b) {
    return a.standard.line == b.standard.line && a.branch == b.branch && a.fitted == b.fitted &&
           a.residual == b.residual && a.relativeResidual == b.relativeResidual;
}

}  // namespace

// Lets the test tables carry these types in their columns.
Q_DECLARE_METATYPE(MeasurementKind)
Q_DECLARE_METATYPE(Standards)
Q_DECLARE_METATYPE(Singles)
Q_DECLARE_METATYPE(SedimentFitOptions)

class TestCalibrationFit : public QObject {
    Q_OBJECT
private slots:
    // Standards made by the conversion from a record's singles: the fit must
    // give back the very singles, and every standard its known value.
    void givesBackTheCoefficients_data() {
        // One table serves both kinds: six coefficients for sediment, two for temperature. Empty
        // blanks mean that A is handed to the fit as a given value.
        QTest::addColumn<MeasurementKind>("kind");
        QTest::addColumn<Singles>("coefficients");  // in the table's order
        QTest::addColumn<Singles>("voltages");
        QTest::addColumn<bool>("search");
        QTest::addColumn<Singles>("blanks");  // A from these, when there are any

        const auto sediment = MeasurementKind::Sediment;
        const auto water = MeasurementKind::WaterTemp;
        const Singles example = {2400, 300, 250, 5, 0.8f, 1};
        QTest::newRow("sediment, threshold given, a standard at it")
            << sediment << example << Singles{1500, 1600, 1700, 1800, 1900, 1920, 1950, 2000, 2049} << false
            << Singles{};
        // The neighbours' midpoint is 1920/2400, the single 0.8 itself.
        QTest::newRow("sediment, threshold searched")
            << sediment << example << Singles{1500, 1650, 1800, 1900, 1940, 1990, 2049} << true << Singles{};
        // Neighbours one single apart: the midpoint puts A×P on the lower
        // one, the singles beside it are searched.
        QTest::newRow("sediment, threshold searched between neighbouring singles")
            << sediment << example << Singles{1500, 1700, kBelow1920, 1920, 2000, 2049} << true << Singles{};
        // With P 0 there is one line through the origin. Its slope is saved as both B and C and K
        // is 0, so the expected record has 250 twice.
        QTest::newRow("sediment, one branch")
            << sediment << Singles{2400, 250, 250, 0, 0, 1} << spread(1500, 60, 9) << false << Singles{};
        // Voltages above A: negative logarithms and contents.
        QTest::newRow("sediment, blank from its standards, U 1.25")
            << sediment << Singles{2000, 280, 240, 3.5f, 0.9f, 1.25f}
            << Singles{1500, 1600, 1700, 1750, 1800, 1850, 1950, 2049} << false << Singles{1999, 2000.5f, 2000.5f};
        // The conversion is exact for these voltages, so the known values
        // lie on the line: rounding q or T would spoil what D and K give.
        QTest::newRow("temperature, D a power of two")
            << water << Singles{-3.5f, 128} << Singles{2450, 2473, 2500, 2531, 2560, 2599} << false << Singles{};
        // Each voltage divided by 100 ends in a quarter, a half or a whole, such as 2475 ÷ 100 − 5
        // = 19.75. Binary holds these exactly, so no rounding blurs the known values.
        QTest::newRow("temperature, quarter steps")
            << water << Singles{5, 100} << Singles{2450, 2475, 2500, 2525, 2550, 2575} << false << Singles{};
        // The fewest standards a line with intercept can have: 2500 gives 20 degrees and 2600
        // gives 21.
        QTest::newRow("temperature, two standards")
            << water << Singles{5, 100} << Singles{2500, 2600} << false << Singles{};
    }
    void givesBackTheCoefficients() {
        QFETCH(MeasurementKind, kind);
        QFETCH(Singles, coefficients);
        QFETCH(Singles, voltages);
        QFETCH(bool, search);
        QFETCH(Singles, blanks);
        Standards standards;
        SedimentFitOptions options;
        SedimentCoefs sediment;
        if (kind == MeasurementKind::Sediment) {
            sediment = {coefficients[0], coefficients[1], coefficients[2],
                        coefficients[3], coefficients[4], coefficients[5]};
            standards = withBlanks(blanks, sedimentStandards(sediment, voltages));
            // A search is told A and U, and only P has to be found.
            options = search ? searched(sediment.A, sediment.U) : given(sediment.A, sediment.P, sediment.U);
            // Without a given A the fit must average the blank standards: 1999, 2000.5 and 2000.5
            // make exactly 2000, the A expected back.
            if (!blanks.empty())
                options.blank.reset();
        } else {
            standards = waterStandards({coefficients[0], coefficients[1]}, voltages);
        }
        const CalibrationFit fit = fitOf(kind, standards, options);
        QCOMPARE(texts(fit.CoefficientValues()), texts(coefficients));
        QCOMPARE(fit.thresholdSearched, search);
        QCOMPARE(fit.points.size(), standards.size());
        for (const FittedStandard& point : fit.points) {
            CalibrationBranch expected = CalibrationBranch::Single;
            // withBlanks put the blanks first, so their lines run from 1 to the number of blanks.
            if (point.standard.line <= int(blanks.size()))
                expected = CalibrationBranch::Blank;
            else if (kind == MeasurementKind::Sediment && sediment.P != 0)
                expected = SedimentConversion(float(point.standard.voltage), sediment).upper ? CalibrationBranch::Upper
                                                                                             : CalibrationBranch::Lower;
            QCOMPARE(BranchName(point.branch), BranchName(expected));
            // The known values came from this very conversion, so nothing may be left over. A
            // blank is the exception: its known value is 0, but at 1999 with A = 2000 the
            // conversion need not give 0.
            if (expected != CalibrationBranch::Blank)
                QCOMPARE(point.residual, 0.0);
        }
        if (blanks.empty()) {
            // QCOMPARE grants doubles a small relative tolerance, but against 0.0 it accepts
            // nothing except 0.
            QCOMPARE(fit.rmse, 0.0);
            QCOMPARE(fit.maxResidual, 0.0);
        }
    }

    // With noise: the branches' least squares as an independent computation
    // gives them, on the branches the conversion's own comparison makes with
    // the saved A and P; every fitted value the conversion's; a searched P
    // the split of the smallest error that a single can realise.
    void agreesWithIndependentLeastSquares_data() {
        QTest::addColumn<MeasurementKind>("kind");
        QTest::addColumn<Standards>("standards");
        QTest::addColumn<SedimentFitOptions>("options");
        QTest::addColumn<bool>("atThreshold");    // some standard's voltage is the threshold A×P itself
        QTest::addColumn<float>("unrealisable");  // a split's lower neighbour that no P realises, or 0

        const auto sediment = MeasurementKind::Sediment;
        QTest::newRow("sediment, threshold given")
            << sediment << sedimentStandards(kExample, spread(1500, 45, 12), 0.02) << given(2400, 0.8) << false << 0.0f;
        QTest::newRow("sediment, one branch") << sediment << sedimentStandards(kExample, spread(1900, 14, 10), 0.02, 2)
                                              << given(2400, 0) << false << 0.0f;
        QTest::newRow("sediment, thirty standards, threshold searched")
            << sediment << sedimentStandards(kExample, spread(1500, 18, 30), 0.01, 3) << searched(2400) << false
            << 0.0f;
        // The two middle voltages are neighbouring singles, so 1920 is the one threshold that
        // parts them. The tiny noise leaves the true split the best, and a standard then sits on
        // the threshold itself.
        QTest::newRow("sediment, searched, a standard exactly at the threshold")
            << sediment << sedimentStandards(kExample, {1500, 1600, 1700, 1800, kBelow1920, 1920, 1990, 2049}, 1e-6, 4)
            << searched(2400) << true << 0.0f;
        // Two formulas meeting with no gap between 1900 and the next single:
        // the split there fits best but no P realises it.
        Standards meeting = sedimentStandards({2400, 300, 250, 5, 2, 1}, {1500, 1600, 1700, 1800, 1900});
        // P = 2 puts the threshold at 4800, so the five standards before follow the lower formula;
        // P = 0 puts these four on the upper one. Their lines continue from 6.
        for (const CalibrationStandard& upper :
             sedimentStandards({2400, 300, 250, 5, 0, 1}, {kAfter1900, 1950, 2000, 2049}, 0.001, 5))
            meeting.push_back(standardAt(int(meeting.size()) + 1, upper.known, upper.voltage));
        QTest::newRow("sediment, searched, the best split unrealisable")
            << sediment << meeting << searched(2400) << false << 1900.0f;
        // U and P as typed, neither a single; contents high enough for U's
        // rounding to show in S.
        SedimentFitOptions fromBlanks = given(0, 0.9, 1.3);
        // The 0 passed for A is only a filler, removed here so that the blanks decide.
        fromBlanks.blank.reset();
        QTest::newRow("sediment, blank from its standards, U not a single")
            << sediment
            << withBlanks({1998, 2000.25f, 2001.5f},
                          sedimentStandards({2000, 900, 800, 10, 0.9f, 1.3f}, spread(1500, 55, 10), 0.02, 6))
            << fromBlanks << false << 0.0f;
        QTest::newRow("temperature") << MeasurementKind::WaterTemp
                                     << waterStandards({5, 100}, spread(2450, 16, 10), 0.05, 7) << SedimentFitOptions{}
                                     << false << 0.0f;
    }
    void agreesWithIndependentLeastSquares() {
        QFETCH(MeasurementKind, kind);
        QFETCH(Standards, standards);
        QFETCH(SedimentFitOptions, options);
        QFETCH(bool, atThreshold);
        QFETCH(float, unrealisable);
        const CalibrationFit fit = fitOf(kind, standards, options);
        QCOMPARE(fit.points.size(), standards.size());

        if (kind == MeasurementKind::WaterTemp) {
            std::vector<std::pair<long double, long double>> points;
            // The voltage is narrowed to a single first, as the conversion takes it; the known
            // value stays a double.
            for (const CalibrationStandard& standard : standards)
                points.push_back({float(standard.voltage), standard.known});
            const Reference line = referenceWithIntercept(points);
            QCOMPARE(fit.branches.size(), std::size_t(1));
            checkAgainst(fit.branches[0], line);
            // The temperature is V ÷ D − K, so the slope is 1 ÷ D and the intercept −K. Both are
            // rounded to singles only after the line is found.
            QCOMPARE(fit.waterTemp.D, float(1 / fit.branches[0].slope));
            QCOMPARE(fit.waterTemp.K, float(-*fit.branches[0].intercept));
            for (const FittedStandard& point : fit.points)
                QCOMPARE(point.fitted, double(CalcWaterTemp(float(point.standard.voltage), fit.waterTemp)));
        } else {
            const SedimentCoefs& saved = fit.sediment;
            // The threshold is typed as a double but saved as the nearest single, and the branches
            // must follow the saved one. The same goes for U on the next line.
            if (options.threshold)
                QCOMPARE(saved.P, float(*options.threshold));
            QCOMPARE(saved.U, float(options.u));
            long double blankSum = 0;
            int blankCount = 0;
            for (const CalibrationStandard& standard : standards) {
                if (isBlank(standard, options)) {
                    // Summed in long double and rounded once at the end: 1998, 2000.25 and 2001.5
                    // average 1999.91666…, which no single holds exactly.
                    blankSum += float(standard.voltage);
                    ++blankCount;
                }
            }
            QCOMPARE(saved.A, options.blank ? float(*options.blank) : float(blankSum / blankCount));

            std::vector<std::pair<long double, long double>> upper, lower;
            bool someAtThreshold = false;
            for (std::size_t i = 0; i < standards.size(); ++i) {
                const CalibrationStandard& standard = standards[i];
                const FittedStandard& point = fit.points[i];
                const float voltage = float(standard.voltage);
                // The fitted value must come from the saved, rounded coefficients, since those are
                // what later measurements are converted with. Blanks are held to this too, ahead
                // of the branch check.
                QCOMPARE(point.fitted, CalcSediment(voltage, saved));
                if (isBlank(standard, options)) {
                    QCOMPARE(BranchName(point.branch), BranchName(CalibrationBranch::Blank));
                    continue;
                }
                // With P = 0 all standards go into the upper list, because the single branch is a
                // line through the origin as well.
                const bool up = saved.P == 0 || upperByComparison(voltage, saved);
                const CalibrationBranch branch = saved.P == 0 ? CalibrationBranch::Single
                                               : up           ? CalibrationBranch::Upper
                                                              : CalibrationBranch::Lower;
                QCOMPARE(BranchName(point.branch), BranchName(branch));
                (up ? upper : lower).push_back(sedimentPoint(standard, saved));
                someAtThreshold = someAtThreshold || voltage == singleProduct(saved.A, saved.P);
            }
            // Guards the table: a row meant to have a standard on the threshold must really have
            // one, and the others none.
            QCOMPARE(someAtThreshold, atThreshold);
            const Reference upperReference = referenceThroughOrigin(upper);
            // The order of the branches is fixed: the line through the origin first, whether upper
            // or single, then the lower one with its intercept.
            checkAgainst(fit.branches[0], upperReference);
            QCOMPARE(saved.C, float(fit.branches[0].slope));
            if (saved.P == 0) {
                QCOMPARE(fit.branches.size(), std::size_t(1));
                QCOMPARE(saved.B, saved.C);
                QCOMPARE(saved.K, 0.0f);
            } else {
                QCOMPARE(fit.branches.size(), std::size_t(2));
                const Reference lowerReference = referenceWithIntercept(lower);
                checkAgainst(fit.branches[1], lowerReference);
                QCOMPARE(saved.B, float(fit.branches[1].slope));
                QCOMPARE(saved.K, float(*fit.branches[1].intercept));
                // A given P need not be the best split, so the error is compared only after a
                // search.
                if (fit.thresholdSearched)
                    checkSmallestError(standards, options, fit, upperReference.sse + lowerReference.sse);
            }
            // The row's premise: the split of the smallest error is not there
            // to be taken.
            if (unrealisable != 0)
                QVERIFY(!realisable(saved.A, unrealisable, std::nextafter(unrealisable, 3000.0f)));
        }

        // These totals cover the blanks too, not only the standards a line was fitted to. No
        // standard is unticked in this table, so all listed points count.
        long double squares = 0, largest = 0;
        double knownLow = kInfinity, knownHigh = -kInfinity, voltageLow = kInfinity, voltageHigh = -kInfinity;
        for (const FittedStandard& point : fit.points) {
            QCOMPARE(point.residual, point.fitted - point.standard.known);
            if (point.standard.known == 0) {
                // A share of a known value of 0 does not exist, so the field must be empty and not
                // infinite.
                QVERIFY(!point.relativeResidual);
            } else {
                QVERIFY(point.relativeResidual);
                QCOMPARE(*point.relativeResidual, point.residual / point.standard.known);
            }
            squares += (long double)point.residual * point.residual;
            largest = std::max<long double>(largest, std::fabs(point.residual));
            knownLow = std::min(knownLow, point.standard.known);
            knownHigh = std::max(knownHigh, point.standard.known);
            voltageLow = std::min(voltageLow, point.standard.voltage);
            voltageHigh = std::max(voltageHigh, point.standard.voltage);
        }
        // Divided by the number of points and not by the degrees of freedom, unlike the variance
        // behind the slope errors.
        QVERIFY(agrees(fit.rmse, std::sqrt(squares / fit.points.size())));
        QCOMPARE(fit.maxResidual, double(largest));
        QCOMPARE(fit.range.knownLow, knownLow);
        QCOMPARE(fit.range.knownHigh, knownHigh);
        QCOMPARE(fit.range.voltageLow, voltageLow);
        QCOMPARE(fit.range.voltageHigh, voltageHigh);
    }

    // A line with intercept through two standards meets both: what is left
    // is the rounding of D, K and the conversion's two single steps.
    void twoTemperatureStandardsFitExactly_data() {
        QTest::addColumn<double>("voltage1");
        QTest::addColumn<double>("known1");
        QTest::addColumn<double>("voltage2");
        QTest::addColumn<double>("known2");
        QTest::newRow("room temperature") << 2473.0 << 19.73 << 2581.0 << 20.91;
        QTest::newRow("wide range") << 2450.0 << 0.4 << 2599.0 << 38.6;
        QTest::newRow("falling voltage, below zero") << 2590.0 << -4.5 << 2460.0 << 12.25;
    }
    void twoTemperatureStandardsFitExactly() {
        QFETCH(double, voltage1);
        QFETCH(double, known1);
        QFETCH(double, voltage2);
        QFETCH(double, known2);
        const CalibrationFit fit = FitWaterTemp({standardAt(1, known1, voltage1), standardAt(2, known2, voltage2)});
        const BranchStatistics& line = fit.branches.at(0);
        // The slope straight from the two points: for the first row 1.18 ÷ 108, about 0.010926,
        // which makes D about 91.5.
        const long double slope = (known2 - known1) / (long double)(voltage2 - voltage1);
        QVERIFY(agrees(line.slope, slope));
        QVERIFY(agrees(*line.intercept, known1 - slope * voltage1));
        QVERIFY(std::fabs(line.r2 - 1) < 1e-12);
        // Two points use up both coefficients, so the errors must be absent and not reported as 0.
        QVERIFY(!line.slopeError);
        QVERIFY(!line.interceptError);
        for (const FittedStandard& point : fit.points) {
            const float q = float(point.standard.voltage) / fit.waterTemp.D;
            // The rounding left over is as coarse as the largest number in V ÷ D − K. At 2473
            // volts' units in the first row q is about 27, where singles are about 0.0000019
            // apart, so the residual may reach about 0.0000057.
            const float largest = std::max({std::fabs(q), std::fabs(fit.waterTemp.K), float(std::fabs(point.fitted))});
            const double ulp = std::nextafter(largest, std::numeric_limits<float>::infinity()) - largest;
            QVERIFY2(std::fabs(point.residual) <= 3 * ulp, qPrintable(QString::number(point.residual)));
        }
    }

    void refusals_data() {
        QTest::addColumn<MeasurementKind>("kind");
        QTest::addColumn<Standards>("standards");
        QTest::addColumn<SedimentFitOptions>("options");
        QTest::addColumn<QStringList>("says");

        const auto sediment = MeasurementKind::Sediment;
        const auto water = MeasurementKind::WaterTemp;
        // A sound set that the rows below spoil in one place each, so the refusal can only come
        // from that place. Its seven voltages up to 1860 lie below the example's threshold, 1921
        // and 1982 above.
        const Standards good = sedimentStandards(kExample, spread(1500, 60, 9), 0.01);
        const Standards warm = waterStandards({5, 100}, spread(2450, 20, 6), 0.05);
        // Takes the standards by value, so the shared set stays sound, and counts lines from 1 as
        // the messages do.
        const auto withVoltage = [](Standards standards, int line, double voltage) {
            standards[line - 1].voltage = voltage;
            return standards;
        };
        const auto withKnown = [](Standards standards, int line, double known) {
            standards[line - 1].known = known;
            return standards;
        };
        const SedimentFitOptions example = given(2400, 0.8);
        const auto withU = [&](double u) {
            SedimentFitOptions options = example;
            options.u = u;
            return options;
        };
        const QString voltage = QStringLiteral("电压必须是大于 0 的数");

        QTest::newRow("voltage 0") << sediment << withVoltage(good, 3, 0) << example << QStringList{"第 3 行", voltage};
        QTest::newRow("voltage negative, temperature")
            << water << withVoltage(warm, 2, -2500) << SedimentFitOptions{} << QStringList{"第 2 行", voltage};
        QTest::newRow("voltage not a number")
            << sediment << withVoltage(good, 5, kNaN) << example << QStringList{"第 5 行", voltage};
        QTest::newRow("voltage infinite")
            << sediment << withVoltage(good, 1, kInfinity) << example << QStringList{"第 1 行", voltage};
        // 1e39 is an ordinary double but exceeds the largest single, about 3.4e38, so the check
        // has to look at the voltage after narrowing.
        QTest::newRow("voltage beyond the singles")
            << sediment << withVoltage(good, 4, 1e39) << example << QStringList{"第 4 行", voltage};
        // An unticked standard is still converted for the listing, so its voltage has to be valid
        // as well.
        QTest::newRow("voltage of an unticked standard") << sediment << [&] {
            Standards standards = withVoltage(good, 6, -1);
            standards[5].used = false;
            return standards;
        }() << example << QStringList{"第 6 行", voltage};
        QTest::newRow("known value not a number")
            << sediment << withKnown(good, 4, kNaN) << example << QStringList{"第 4 行", "已知值不是有限的数"};
        QTest::newRow("known value infinite, temperature")
            << water << withKnown(warm, 6, -kInfinity) << SedimentFitOptions{}
            << QStringList{"第 6 行", "已知值不是有限的数"};
        QTest::newRow("A 0") << sediment << good << given(0, 0.8) << QStringList{"空白电压 A 必须是大于 0 的数"};
        QTest::newRow("A negative") << sediment << good << given(-2400, 0.8)
                                    << QStringList{"空白电压 A 必须是大于 0 的数"};
        QTest::newRow("A not a number") << sediment << good << given(kNaN, 0.8)
                                        << QStringList{"空白电压 A 必须是大于 0 的数"};
        QTest::newRow("U 0") << sediment << good << withU(0) << QStringList{"系数 U 必须是大于 0 的数"};
        QTest::newRow("U negative") << sediment << good << withU(-1) << QStringList{"系数 U 必须是大于 0 的数"};
        QTest::newRow("U not a number") << sediment << good << withU(kNaN) << QStringList{"系数 U 必须是大于 0 的数"};
        // U alone fits a single, but 2650 × 1e36 = 2.65e39 does not.
        QTest::newRow("U making 2650×U beyond the singles")
            << sediment << good << withU(1e36) << QStringList{"2650×U 超出单精度范围"};
        // A and the voltage are both valid singles; only their quotient, about 1e41, is too large.
        QTest::newRow("A ÷ V beyond the singles") << sediment << withVoltage(good, 2, 1e-5) << given(1e36, 0.8)
                                                  << QStringList{"第 2 行", "A ÷ V 超出单精度范围"};
        QTest::newRow("P negative") << sediment << good << given(2400, -0.8)
                                    << QStringList{"阈值 P 必须是不小于 0 的数"};
        // m − 2.65·R + U·R = 2650 − 1.65·R, not above 0 from R = 1606.06.
        QTest::newRow("inverse's denominator not above 0")
            << sediment << withKnown(good, 7, 1700) << example << QStringList{"第 7 行", "m − 2.65×R + U×R 不大于 0"};
        // With the threshold at 1920 only 1900 lies below it, and a line with intercept needs two.
        QTest::newRow("one standard below the threshold")
            << sediment << sedimentStandards(kExample, {1900, 1930, 1960, 2000}) << example
            << QStringList{"阈值之下(V < A×P)只有一个标准(第 1 行)", "至少需要 2 个"};
        // The threshold becomes 4800, above every voltage in the set.
        QTest::newRow("no standard above the threshold")
            << sediment << good << given(2400, 2) << QStringList{"阈值之上(V ≥ A×P)没有标准"};
        const QStringList noSplit = {"无法搜索阈值 P", "至少四个", "--threshold 0"};
        QTest::newRow("three standards, threshold searched")
            << sediment << sedimentStandards(kExample, {1600, 1800, 2000}) << searched(2400) << noSplit;
        // Two on each side leaves one cut, between the two voltages of 1800, and equal voltages
        // cannot be parted.
        QTest::newRow("four standards, the split between equal voltages")
            << sediment << sedimentStandards(kExample, {1600, 1800, 1800, 2000}) << searched(2400) << noSplit;
        // Again one possible cut, this time between neighbouring singles whose gap no P can hit
        // with A = 2400.
        QTest::newRow("four standards, the split unrealisable")
            << sediment << sedimentStandards(kExample, {1600, 1900, kAfter1900, 2000}, 0.01) << searched(2400)
            << noSplit;
        // Both standards below 1920 have the voltage 1700, so their line has no slope; the upper
        // branch is in order.
        QTest::newRow("lower branch of one voltage")
            << sediment << sedimentStandards(kExample, {1700, 1700, 1950, 2000}, 0.01) << example
            << QStringList{"第 1、2 行", "阈值之下的电压全部相同"};
        // ln(2400 ÷ 2400) is 0 for both, which leaves a line through the origin undetermined. The
        // known values 3 and 4 make sure it is not refused for a slope of 0 instead.
        QTest::newRow("one branch, every voltage A")
            << sediment << withKnown(withKnown(sedimentStandards(kExample, {2400, 2400}), 1, 3), 2, 4) << given(2400, 0)
            << QStringList{"第 1、2 行", "ln(A÷V) 全为 0"};
        const auto allKnown = [](Standards standards, double known) {
            for (CalibrationStandard& standard : standards)
                standard.known = known;
            return standards;
        };
        // A is given, so known values of 0 are fitted and not taken as blanks. Each S is then 0,
        // and so is the slope.
        QTest::newRow("slope 0, sediment")
            << sediment << allKnown(good, 0) << given(2400, 0) << QStringList{"斜率(系数 C)为 0"};
        QTest::newRow("no standard in use") << sediment << [&] {
            Standards standards = good;
            for (CalibrationStandard& standard : standards)
                standard.used = false;
            return standards;
        }() << example << QStringList{"没有使用中的标准"};
        SedimentFitOptions noBlank = example;
        noBlank.blank.reset();
        QTest::newRow("no blank") << sediment << good << noBlank << QStringList{"没有给出空白电压 A"};
        QTest::newRow("one temperature standard") << water << Standards{warm.front()} << SedimentFitOptions{}
                                                  << QStringList{"只有一个使用中的标准(第 1 行)", "至少需要 2 个"};
        // All six lines must be named, since no one of them is to blame alone.
        QTest::newRow("all voltages equal, temperature") << water << [&] {
            Standards standards = warm;
            for (CalibrationStandard& standard : standards)
                standard.voltage = 2500;
            return standards;
        }() << SedimentFitOptions{} << QStringList{"第 1、2、3、4、5、6 行", "电压全部相同"};
        // Neither the known values' mean nor the voltages' is exact: the level
        // line must still be seen as one, not as a slope of rounding dust.
        QTest::newRow("slope 0, temperature")
            << water << allKnown(waterStandards({5, 100}, {2450, 2471, 2492, 2510, 2531, 2553}), 0.1)
            << SedimentFitOptions{} << QStringList{"斜率为 0"};
    }
    void refusals() {
        QFETCH(MeasurementKind, kind);
        QFETCH(Standards, standards);
        QFETCH(SedimentFitOptions, options);
        QFETCH(QStringList, says);
        try {
            fitOf(kind, standards, options);
            QFAIL("the fit was not refused");
        } catch (const CalibrationError& error) {
            // The row lists fragments, each of which must occur in the message; the wording
            // between them is free to change.
            for (const QString& text : says)
                QVERIFY2(error.Description().contains(text), qPrintable(error.Description()));
        }
    }

    // Unticking 使用 must leave the fit of the standards without it; the
    // unticked one is still listed, with what the saved record makes of it.
    void untickingEqualsDropping_data() {
        QTest::addColumn<MeasurementKind>("kind");
        QTest::addColumn<Standards>("standards");
        QTest::addColumn<SedimentFitOptions>("options");
        QTest::addColumn<int>("unticked");  // its index

        const auto sediment = MeasurementKind::Sediment;
        QTest::newRow("sediment, threshold given")
            << sediment << sedimentStandards(kExample, spread(1500, 50, 11), 0.02, 8) << given(2400, 0.8) << 3;
        // Index 9 is the voltage 1905, the last below the threshold of 1920, with 1951 next above.
        // Dropping it widens the gap the search works in and so moves P.
        QTest::newRow("sediment, threshold searched, a neighbour of the split")
            << sediment << sedimentStandards(kExample, spread(1500, 45, 12), 0.02, 9) << searched(2400) << 9;
        SedimentFitOptions fromBlanks = given(0, 0.8);
        fromBlanks.blank.reset();
        // Index 2 is the blank of 2410. Without it A is the mean of 2395 and 2400, 2397.5, in
        // place of about 2401.67, and that shifts the other coefficients too.
        QTest::newRow("sediment, a blank standard")
            << sediment << withBlanks({2395, 2400, 2410}, sedimentStandards(kExample, spread(1500, 65, 9), 0.02, 10))
            << fromBlanks << 2;
        QTest::newRow("temperature") << MeasurementKind::WaterTemp
                                     << waterStandards({5, 100}, spread(2450, 20, 7), 0.05, 11) << SedimentFitOptions{}
                                     << 4;
    }
    void untickingEqualsDropping() {
        QFETCH(MeasurementKind, kind);
        QFETCH(Standards, standards);
        QFETCH(SedimentFitOptions, options);
        QFETCH(int, unticked);
        const CalibrationFit all = fitOf(kind, standards, options);
        Standards dropped = standards;
        dropped.erase(dropped.begin() + unticked);
        Standards untick = standards;
        untick[unticked].used = false;
        // Three fits are compared: with all standards, with one erased, and with the same one
        // unticked. The last two must agree in everything but the listing.
        const CalibrationFit without = fitOf(kind, dropped, options);
        const CalibrationFit fit = fitOf(kind, untick, options);

        // Shows that the chosen standard matters; if it did not, ignoring the used mark would go
        // unnoticed.
        QVERIFY(texts(all.CoefficientValues()) != texts(fit.CoefficientValues()));
        QCOMPARE(texts(fit.CoefficientValues()), texts(without.CoefficientValues()));
        QCOMPARE(fit.branches.size(), without.branches.size());
        for (std::size_t i = 0; i < fit.branches.size(); ++i)
            QVERIFY(sameStatistics(fit.branches[i], without.branches[i]));
        QCOMPARE(fit.rmse, without.rmse);
        QCOMPARE(fit.maxResidual, without.maxResidual);
        QCOMPARE(fit.range.knownLow, without.range.knownLow);
        QCOMPARE(fit.range.knownHigh, without.range.knownHigh);
        QCOMPARE(fit.range.voltageLow, without.range.voltageLow);
        QCOMPARE(fit.range.voltageHigh, without.range.voltageHigh);
        QCOMPARE(fit.points.size(), standards.size());
        // The fit with the erased standard has one point fewer, so j moves on only for points that
        // both lists have.
        for (std::size_t i = 0, j = 0; i < fit.points.size(); ++i) {
            if (int(i) != unticked)
                QVERIFY(samePoint(fit.points[i], without.points[j++]));
        }

        const FittedStandard& listed = fit.points[unticked];
        QVERIFY(!listed.standard.used);
        const float voltage = float(listed.standard.voltage);
        if (kind == MeasurementKind::WaterTemp) {
            QCOMPARE(BranchName(listed.branch), BranchName(CalibrationBranch::Single));
            QCOMPARE(listed.fitted, double(CalcWaterTemp(voltage, fit.waterTemp)));
        } else {
            // An unticked blank is no longer a blank: at 2410 it lies above the threshold and is
            // listed on the upper branch like any other voltage.
            const CalibrationBranch branch =
                upperByComparison(voltage, fit.sediment) ? CalibrationBranch::Upper : CalibrationBranch::Lower;
            QCOMPARE(BranchName(listed.branch), BranchName(branch));
            QCOMPARE(listed.fitted, CalcSediment(voltage, fit.sediment));
        }
        // The residual is still worked out for the listing, though the checks above show that it
        // enters neither rmse nor the largest residual.
        QCOMPARE(listed.residual, listed.fitted - listed.standard.known);
    }
};

// The fit is plain calculation and needs no application object.
QTEST_APPLESS_MAIN(TestCalibrationFit)
#include "tst_calibrationfit.moc"
