#include "calc/CalibrationFit.h"

#include "calc/NumberText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>

namespace {

[[noreturn]] void refuse(const QString& text) {
    throw CalibrationError(text);
}

QString lineText(int line) {
    return QStringLiteral("第 %1 行").arg(line);
}

QString linesText(const std::vector<int>& lines) {
    QStringList numbers;
    for (const int line : lines)
        numbers << QString::number(line);
    return QStringLiteral("第 %1 行").arg(numbers.join(QStringLiteral("、")));
}

// A double rounded to single; none beyond the single range, where C++
// leaves the conversion undefined rather than giving an infinity.
std::optional<float> toSingle(double value) {
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

// Every standard is listed with the conversion's value for it, used or not,
// so every line must hold a voltage the conversion can take.
float voltageOf(const CalibrationStandard& standard) {
    const std::optional<float> voltage = toSingle(standard.voltage);
    if (!voltage || !(*voltage > 0))
        refuse(QStringLiteral("%1:电压必须是大于 0 的数。").arg(lineText(standard.line)));
    return *voltage;
}

void checkKnown(const CalibrationStandard& standard) {
    if (!std::isfinite(standard.known))
        refuse(QStringLiteral("%1:已知值不是有限的数。").arg(lineText(standard.line)));
}

std::vector<float> checkedVoltages(const std::vector<CalibrationStandard>& standards) {
    std::vector<float> voltages;
    voltages.reserve(standards.size());
    for (const CalibrationStandard& standard : standards) {
        voltages.push_back(voltageOf(standard));
        checkKnown(standard);
    }
    return voltages;
}

struct Point {
    double x = 0;
    double y = 0;
};

// One branch's least squares, with what its statistics need.
struct LineFit {
    bool throughOrigin = false;
    bool determined = false;  // the x are not all equal (through the origin: not all 0)
    int n = 0;
    double slope = 0;
    double intercept = 0;
    double sse = 0;
    double spread = 0;  // Σx² through the origin, Σ(x − x̄)² with intercept
    double meanX = 0;
    double total = 0;  // R²'s denominator: ΣS² through the origin, Σ(S − S̄)² with intercept
};

LineFit fitThroughOrigin(std::span<const Point> points) {
    LineFit fit;
    fit.throughOrigin = true;
    fit.n = int(points.size());
    double sxy = 0;
    for (const Point& p : points) {
        fit.spread += p.x * p.x;
        sxy += p.x * p.y;
        fit.total += p.y * p.y;
    }
    fit.determined = fit.spread > 0;
    if (!fit.determined)
        return fit;
    fit.slope = sxy / fit.spread;
    for (const Point& p : points) {
        const double e = p.y - fit.slope * p.x;
        fit.sse += e * e;
    }
    return fit;
}

// Centred sums rather than the normal equations' raw ones: the x of a
// branch lie close together (ln A/V over a few hundred millivolts), where
// Σx² − (Σx)²/n would lose most of its digits.
LineFit fitWithIntercept(std::span<const Point> points) {
    LineFit fit;
    fit.n = int(points.size());
    const auto sameX = [&](const Point& p) { return p.x == points.front().x; };
    const auto sameY = [&](const Point& p) { return p.y == points.front().y; };
    fit.determined = !points.empty() && !std::all_of(points.begin(), points.end(), sameX);
    if (!fit.determined)
        return fit;
    double sumX = 0, sumY = 0;
    for (const Point& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    fit.meanX = sumX / fit.n;
    const double meanY = sumY / fit.n;
    double sxy = 0;
    for (const Point& p : points) {
        const double dx = p.x - fit.meanX;
        fit.spread += dx * dx;
        sxy += dx * (p.y - meanY);
        fit.total += (p.y - meanY) * (p.y - meanY);
    }
    // Equal known values make a level line; a mean that is not exact would
    // otherwise leave a slope of rounding dust instead of the 0 it is.
    if (std::all_of(points.begin(), points.end(), sameY)) {
        fit.intercept = points.front().y;
        fit.total = 0;
        return fit;
    }
    fit.slope = sxy / fit.spread;
    fit.intercept = meanY - fit.slope * fit.meanX;
    for (const Point& p : points) {
        const double e = p.y - (fit.slope * p.x + fit.intercept);
        fit.sse += e * e;
    }
    return fit;
}

BranchStatistics statisticsOf(const LineFit& fit, CalibrationBranch branch) {
    BranchStatistics statistics;
    statistics.branch = branch;
    statistics.n = fit.n;
    statistics.slope = fit.slope;
    statistics.r2 = 1 - fit.sse / fit.total;
    if (fit.throughOrigin) {
        statistics.slopeError = std::sqrt(fit.sse / (fit.n - 1) / fit.spread);
        return statistics;
    }
    statistics.intercept = fit.intercept;
    if (fit.n > 2) {
        const double variance = fit.sse / (fit.n - 2);
        statistics.slopeError = std::sqrt(variance / fit.spread);
        statistics.interceptError = std::sqrt(variance * (1.0 / fit.n + fit.meanX * fit.meanX / fit.spread));
    }
    return statistics;
}

// A sediment standard as the fit sees it: x the logarithm the conversion
// will compute for its voltage, s the S the conversion must reach to give
// its known content.
struct Sample {
    std::size_t index = 0;
    float voltage = 0;
    double x = 0;
    double s = 0;
};

std::vector<int> linesOf(const std::vector<CalibrationStandard>& standards, const std::vector<Sample>& samples) {
    std::vector<int> lines;
    for (const Sample& sample : samples)
        lines.push_back(standards[sample.index].line);
    return lines;
}

std::vector<Point> pointsOf(const std::vector<Sample>& samples) {
    std::vector<Point> points;
    points.reserve(samples.size());
    for (const Sample& sample : samples)
        points.push_back({sample.x, sample.s});
    return points;
}

bool sendsUpper(float voltage, float a, float p) {
    SedimentCoefs coefs;
    coefs.A = a;
    coefs.P = p;
    return SedimentConversion(voltage, coefs).upper;
}

float singleOfBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

constexpr std::uint32_t kLeastPositiveBits = 1;
constexpr std::uint32_t kGreatestFiniteBits = 0x7f7fffff;

// The first of the positive singles, in their order, for which holds is
// true, given that it is false up to some single and true from there on;
// one past the greatest finite single when it never is.
std::uint32_t firstHolding(const std::function<bool(float)>& holds) {
    std::uint32_t low = kLeastPositiveBits, high = kGreatestFiniteBits + 1;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (holds(singleOfBits(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// A single P with which the conversion's comparison sends `below` under the
// threshold and `atOrAbove` to it or over it. The midpoint of the two
// ratios V/A does where the singles near the threshold are dense enough;
// otherwise A×P, rounded to single, is monotone in P, so the singles that
// work are one run of them and the one nearest the midpoint is taken. When
// consecutive P make A×P step over every single in between, there is none.
std::optional<float> thresholdBetween(float a, float below, float atOrAbove) {
    const auto works = [&](float p) { return !sendsUpper(below, a, p) && sendsUpper(atOrAbove, a, p); };
    const std::optional<float> middle = toSingle((double(below) + double(atOrAbove)) / (2.0 * double(a)));
    if (middle && *middle > 0 && works(*middle))
        return middle;
    const std::uint32_t first = firstHolding([&](float p) { return !sendsUpper(below, a, p); });
    const std::uint32_t pastLast = firstHolding([&](float p) { return !sendsUpper(atOrAbove, a, p); });
    if (first >= pastLast)
        return std::nullopt;
    const std::uint32_t middleBits = middle ? std::bit_cast<std::uint32_t>(*middle) : first;
    return singleOfBits(std::clamp(middleBits, first, pastLast - 1));
}

// Every split between neighbours by voltage (the order of V/A, A being one
// for all) with two standards or more on each side, the one of the
// smallest total squared error of S that a single P can realise.
float searchThreshold(std::vector<Sample> samples, float a) {
    std::sort(samples.begin(), samples.end(), [](const Sample& left, const Sample& right) {
        return left.voltage != right.voltage ? left.voltage < right.voltage : left.index < right.index;
    });
    const std::vector<Point> points = pointsOf(samples);
    const std::span<const Point> all(points);
    double best = std::numeric_limits<double>::infinity();
    std::optional<float> chosen;
    for (std::size_t lowerCount = 2; lowerCount + 2 <= samples.size(); ++lowerCount) {
        const float below = samples[lowerCount - 1].voltage;
        const float atOrAbove = samples[lowerCount].voltage;
        if (!(below < atOrAbove))
            continue;
        const LineFit lower = fitWithIntercept(all.first(lowerCount));
        const LineFit upper = fitThroughOrigin(all.subspan(lowerCount));
        if (!lower.determined || !upper.determined)
            continue;
        const double sse = lower.sse + upper.sse;
        if (!(sse < best))
            continue;
        if (const std::optional<float> p = thresholdBetween(a, below, atOrAbove)) {
            best = sse;
            chosen = p;
        }
    }
    if (!chosen)
        refuse(
            QStringLiteral("无法搜索阈值 P:需要至少四个电压各不相同的标准,阈值两边各至少两个;"
                           "标准不够时请给定阈值 0,只用一段公式(命令行 --threshold 0)。"));
    return *chosen;
}

QString sideText(CalibrationBranch branch) {
    switch (branch) {
    case CalibrationBranch::Upper:
        return QStringLiteral("阈值之上(V ≥ A×P)");
    case CalibrationBranch::Lower:
        return QStringLiteral("阈值之下(V < A×P)");
    default:
        return QStringLiteral("单段拟合");
    }
}

void checkCount(const std::vector<CalibrationStandard>& standards, const std::vector<Sample>& samples,
                CalibrationBranch branch) {
    if (samples.size() >= 2)
        return;
    if (samples.empty())
        refuse(QStringLiteral("%1没有标准,至少需要 2 个。").arg(sideText(branch)));
    refuse(QStringLiteral("%1只有一个标准(%2),至少需要 2 个。")
               .arg(sideText(branch), lineText(standards[samples.front().index].line)));
}

// The lines a refusal names, spelt out only when there is one: a refit on
// every change in the window should not build texts nobody reads.
using LinesText = std::function<QString()>;

// The saved single of a fitted slope: 0 would make the sensor's voltage
// meaningless to the conversion.
float savedSlope(double slope, const QString& name, const LinesText& lines) {
    const std::optional<float> saved = toSingle(slope);
    if (!saved)
        refuse(QStringLiteral("%1:拟合出的系数 %2 超出单精度范围。").arg(lines(), name));
    if (*saved == 0)
        refuse(QStringLiteral("%1:拟合出的斜率(系数 %2)为 0,这些标准的已知值不随电压变化。").arg(lines(), name));
    return *saved;
}

float savedIntercept(double intercept, const QString& name, const LinesText& lines) {
    const std::optional<float> saved = toSingle(intercept);
    if (!saved)
        refuse(QStringLiteral("%1:拟合出的系数 %2 超出单精度范围。").arg(lines(), name));
    return *saved;
}

// What the saved coefficients make of a standard: the conversion's result
// and the branch it is listed in.
struct Converted {
    double fitted = 0;
    CalibrationBranch branch = CalibrationBranch::Single;
};

// The fitted standards, the residuals' summary and the range.
void listStandards(CalibrationFit& fit, const std::vector<CalibrationStandard>& standards,
                   const std::function<Converted(std::size_t)>& convert) {
    double squares = 0;
    int used = 0;
    bool first = true;
    for (std::size_t i = 0; i < standards.size(); ++i) {
        const CalibrationStandard& standard = standards[i];
        FittedStandard point;
        point.standard = standard;
        const Converted converted = convert(i);
        point.branch = converted.branch;
        point.fitted = converted.fitted;
        point.residual = point.fitted - standard.known;
        if (standard.known != 0)
            point.relativeResidual = point.residual / standard.known;
        fit.points.push_back(point);
        if (!standard.used)
            continue;
        if (!std::isfinite(point.fitted))
            refuse(QStringLiteral("%1:用拟合出的系数换算,结果不是有限的数。").arg(lineText(standard.line)));
        squares += point.residual * point.residual;
        ++used;
        fit.maxResidual = std::max(fit.maxResidual, std::fabs(point.residual));
        // As the user gave it: the conversion's single would show 1463.40002441406 for 1463.4.
        const double voltage = standard.voltage;
        if (first) {
            fit.range = {standard.known, standard.known, voltage, voltage};
            first = false;
        }
        fit.range.knownLow = std::min(fit.range.knownLow, standard.known);
        fit.range.knownHigh = std::max(fit.range.knownHigh, standard.known);
        fit.range.voltageLow = std::min(fit.range.voltageLow, voltage);
        fit.range.voltageHigh = std::max(fit.range.voltageHigh, voltage);
    }
    fit.rmse = std::sqrt(squares / used);
}

}  // namespace

QStringList CalibrationFit::CoefficientNames() const {
    if (kind == MeasurementKind::WaterTemp)
        return {QStringLiteral("K"), QStringLiteral("D")};
    return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
            QStringLiteral("K"), QStringLiteral("P"), QStringLiteral("U")};
}

std::vector<float> CalibrationFit::CoefficientValues() const {
    if (kind == MeasurementKind::WaterTemp)
        return {waterTemp.K, waterTemp.D};
    return {sediment.A, sediment.B, sediment.C, sediment.K, sediment.P, sediment.U};
}

CalibrationFit FitSediment(const std::vector<CalibrationStandard>& standards, const SedimentFitOptions& options) {
    SedimentCoefs coefs;
    const std::optional<float> u = toSingle(options.u);
    if (!u || !(*u > 0))
        refuse(QStringLiteral("系数 U 必须是大于 0 的数。"));
    coefs.U = *u;
    std::optional<float> threshold;
    if (options.threshold) {
        threshold = toSingle(*options.threshold);
        if (!threshold || *threshold < 0)
            refuse(QStringLiteral("阈值 P 必须是不小于 0 的数。"));
    }
    if (options.blank) {
        const std::optional<float> a = toSingle(*options.blank);
        if (!a || !(*a > 0))
            refuse(QStringLiteral("空白电压 A 必须是大于 0 的数。"));
        coefs.A = *a;
    }

    const std::vector<float> voltages = checkedVoltages(standards);
    // Without a given A the used standards of known value 0 are the blank:
    // they give A and, being its mean, are not fitted.
    const auto isBlank = [&](std::size_t i) { return !options.blank && standards[i].used && standards[i].known == 0; };
    if (!options.blank) {
        double sum = 0;
        int count = 0;
        for (std::size_t i = 0; i < standards.size(); ++i) {
            if (isBlank(i)) {
                sum += voltages[i];
                ++count;
            }
        }
        if (count == 0)
            refuse(QStringLiteral("没有给出空白电压 A,也没有可以求出它的标准(使用中、已知值为 0)。"));
        coefs.A = static_cast<float>(sum / count);
    }

    const float m = SedimentConversion(coefs.A, coefs).m;
    if (std::isinf(m))
        refuse(QStringLiteral("系数 U 太大,2650×U 超出单精度范围。"));
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < standards.size(); ++i) {
        const SedimentSteps steps = SedimentConversion(voltages[i], coefs);
        if (!(steps.r > 0) || std::isinf(steps.r))
            refuse(QStringLiteral("%1:A ÷ V 超出单精度范围。").arg(lineText(standards[i].line)));
        if (!standards[i].used || isBlank(i))
            continue;
        const double known = standards[i].known;
        const double denominator = double(m) - 2.65 * known + double(coefs.U) * known;
        if (!(denominator > 0))
            refuse(QStringLiteral("%1:已知值 %2 在 U = %3 时没有对应的 S(m − 2.65×R + U×R 不大于 0)。")
                       .arg(lineText(standards[i].line), NumberText(known), NumberText(coefs.U)));
        samples.push_back({i, voltages[i], steps.L, double(m) * known / denominator});
    }
    if (samples.empty())
        refuse(QStringLiteral("没有使用中的标准可以拟合。"));

    CalibrationFit fit;
    fit.kind = MeasurementKind::Sediment;
    fit.thresholdSearched = !threshold;
    coefs.P = threshold ? *threshold : searchThreshold(samples, coefs.A);

    if (coefs.P == 0) {
        checkCount(standards, samples, CalibrationBranch::Single);
        const std::vector<Point> points = pointsOf(samples);
        const LineFit single = fitThroughOrigin(points);
        const LinesText lines = [&] { return linesText(linesOf(standards, samples)); };
        if (!single.determined)
            refuse(QStringLiteral("%1:电压都等于空白电压 A,ln(A÷V) 全为 0,无法拟合。").arg(lines()));
        coefs.C = savedSlope(single.slope, QStringLiteral("C"), lines);
        coefs.B = coefs.C;
        coefs.K = 0;
        fit.branches.push_back(statisticsOf(single, CalibrationBranch::Single));
    } else {
        std::vector<Sample> upper, lower;
        for (const Sample& sample : samples)
            (sendsUpper(sample.voltage, coefs.A, coefs.P) ? upper : lower).push_back(sample);
        checkCount(standards, upper, CalibrationBranch::Upper);
        checkCount(standards, lower, CalibrationBranch::Lower);
        const LineFit upperFit = fitThroughOrigin(pointsOf(upper));
        const LineFit lowerFit = fitWithIntercept(pointsOf(lower));
        const LinesText upperLines = [&] { return linesText(linesOf(standards, upper)); };
        const LinesText lowerLines = [&] { return linesText(linesOf(standards, lower)); };
        if (!upperFit.determined)
            refuse(QStringLiteral("%1:阈值之上的电压都等于空白电压 A,ln(A÷V) 全为 0,无法拟合。").arg(upperLines()));
        if (!lowerFit.determined)
            refuse(QStringLiteral("%1:阈值之下的电压全部相同,无法拟合。").arg(lowerLines()));
        coefs.C = savedSlope(upperFit.slope, QStringLiteral("C"), upperLines);
        coefs.B = savedSlope(lowerFit.slope, QStringLiteral("B"), lowerLines);
        coefs.K = savedIntercept(lowerFit.intercept, QStringLiteral("K"), lowerLines);
        fit.branches.push_back(statisticsOf(upperFit, CalibrationBranch::Upper));
        fit.branches.push_back(statisticsOf(lowerFit, CalibrationBranch::Lower));
    }
    fit.sediment = coefs;

    // The fitted value is CalcSediment's, the R of the conversion's steps;
    // the branch a standard is listed in is the saved record's verdict, the
    // conversion's own comparison, which the threshold was chosen to make
    // the branch the standard was fitted in.
    listStandards(fit, standards, [&](std::size_t i) {
        const SedimentSteps steps = SedimentConversion(voltages[i], coefs);
        Converted converted{steps.R, steps.upper ? CalibrationBranch::Upper : CalibrationBranch::Lower};
        if (isBlank(i))
            converted.branch = CalibrationBranch::Blank;
        else if (coefs.P == 0)
            converted.branch = CalibrationBranch::Single;
        return converted;
    });
    return fit;
}

CalibrationFit FitWaterTemp(const std::vector<CalibrationStandard>& standards) {
    const std::vector<float> voltages = checkedVoltages(standards);
    std::vector<Point> points;
    std::vector<int> lines;
    for (std::size_t i = 0; i < standards.size(); ++i) {
        if (standards[i].used) {
            points.push_back({voltages[i], standards[i].known});
            lines.push_back(standards[i].line);
        }
    }
    if (points.empty())
        refuse(QStringLiteral("没有使用中的标准可以拟合,至少需要 2 个。"));
    if (points.size() == 1)
        refuse(QStringLiteral("只有一个使用中的标准(%1),至少需要 2 个。").arg(lineText(lines.front())));
    const LineFit line = fitWithIntercept(points);
    if (!line.determined)
        refuse(QStringLiteral("%1:电压全部相同,无法拟合。").arg(linesText(lines)));
    if (line.slope == 0)
        refuse(QStringLiteral("%1:拟合出的斜率为 0,这些标准的已知温度不随电压变化。").arg(linesText(lines)));
    // T = V/D − K is the line T = b·V + a with D = 1/b and K = −a.
    WaterTempCoefs coefs;
    const std::optional<float> d = toSingle(1 / line.slope);
    if (!d || *d == 0)
        refuse(QStringLiteral("%1:拟合出的系数 D 超出单精度范围。").arg(linesText(lines)));
    coefs.D = *d;
    coefs.K = savedIntercept(-line.intercept, QStringLiteral("K"), [&] { return linesText(lines); });

    CalibrationFit fit;
    fit.kind = MeasurementKind::WaterTemp;
    fit.waterTemp = coefs;
    fit.branches.push_back(statisticsOf(line, CalibrationBranch::Single));
    listStandards(fit, standards, [&](std::size_t i) {
        return Converted{double(CalcWaterTemp(voltages[i], coefs)), CalibrationBranch::Single};
    });
    return fit;
}

// The shortest text that reads back to the same single: the record's cell
// then holds what the fit saved, and the grid shows it without the digits
// a double would add (0.8, not 0.800000011920929).
QString SavedCoefficientText(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}

QString BranchName(CalibrationBranch branch) {
    switch (branch) {
    case CalibrationBranch::Upper:
        return QStringLiteral("上");
    case CalibrationBranch::Lower:
        return QStringLiteral("下");
    case CalibrationBranch::Single:
        return QStringLiteral("单");
    case CalibrationBranch::Blank:
        return QStringLiteral("空白");
    }
    return QString();
}
