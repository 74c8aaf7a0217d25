/*
 * Draws a logged run as two charts side by side: the results by reading number with their average,
 * and the calibration curve with the readings on it. The curve is computed afresh from the run's
 * own coefficients over a stretch around its voltages, while the markers are the logged results.
 * The constructor computes the curve before it makes a view, since that step throws
 * MeasurementError when coefficients are missing. Render paints the same two charts into a given
 * rectangle for the printed sheet.
 */
#include "runviews/RunChart.h"

#include "calc/CalibrationFormulas.h"
#include "runviews/ChartParts.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Both ends are included, so the curve has up to 101 points.
constexpr int kCurveIntervals = 100;
// The curve reaches beyond the readings by half their spread, and by at
// least a fiftieth of the largest voltage (1 mV near zero), so that ten
// equal readings still sit on a stretch of curve.
constexpr double kSpreadMargin = 0.5;
constexpr double kVoltageMargin = 0.02;
constexpr double kLeastMargin = 1;

using Formula = std::function<double(float)>;

Formula formulaOf(const LogEntry& entry) {
    const std::vector<float>& c = entry.run.measurement.coefficients;
    // The count must match before c is indexed below, up to c[5] for sediment and c[1] for water
    // temperature.
    if (c.size() != static_cast<std::size_t>(entry.CoefficientNames().size()))
        throw MeasurementError(QStringLiteral("测量记录缺少系数,无法画出率定曲线。"));
    if (entry.Kind() == MeasurementKind::Sediment) {
        const SedimentCoefs s{c[0], c[1], c[2], c[3], c[4], c[5]};
        return [s](float V) { return CalcSediment(V, s); };
    }
    const WaterTempCoefs w{c[0], c[1]};
    return [w](float V) { return static_cast<double>(CalcWaterTemp(V, w)); };
}

struct VoltageSpan {
    double low = 0;
    double high = 0;
};

VoltageSpan curveSpan(MeasurementKind kind, const std::vector<float>& voltages) {
    // Both iterators are dereferenced, so voltages must not be empty; curvePoints returns earlier
    // in that case.
    const auto [lowest, highest] = std::minmax_element(voltages.begin(), voltages.end());
    // Readings from 100 to 120 mV give the largest of 10, 2.4 and 1, so the curve runs from 90 to
    // 130. Ten readings of 100 give the largest of 0, 2 and 1, so it runs from 98 to 102.
    const double margin = std::max({kSpreadMargin * (*highest - *lowest),
                                    kVoltageMargin * std::max(std::abs(*lowest), std::abs(*highest)), kLeastMargin});
    // For sediment readings from 1 to 9 mV the margin is 4 and low would be -3; the floor of half
    // the lowest reading raises it to 0.5.
    VoltageSpan span{*lowest - margin, *highest + margin};
    // The sediment formula takes the logarithm of A / V, which has no value at 0 mV.
    if (kind == MeasurementKind::Sediment && *lowest > 0)
        span.low = std::max(span.low, *lowest / 2.0);
    return span;
}

QList<QPointF> curvePoints(const LogEntry& entry) {
    const std::vector<float>& voltages = entry.run.measurement.voltages;
    // Asked for before the check for voltages, so that missing coefficients throw even for a run
    // without readings.
    const Formula formula = formulaOf(entry);
    if (voltages.empty())
        return {};
    const VoltageSpan span = curveSpan(entry.Kind(), voltages);
    QList<QPointF> points;
    for (int i = 0; i <= kCurveIntervals; ++i) {
        // The formula takes a single, so the point stands where that single is.
        const float V = static_cast<float>(span.low + (span.high - span.low) * i / kCurveIntervals);
        const double result = formula(V);
        // Where a step leaves the number range, the curve has no point.
        if (std::isfinite(result))
            points.append({V, result});
    }
    return points;
}

QList<QPointF> resultsByNumber(const Measurement& m) {
    QList<QPointF> points;
    for (std::size_t k = 0; k < m.results.size(); ++k)
        points.append({static_cast<double>(k + 1), m.results[k]});
    return points;
}

QList<QPointF> resultsByVoltage(const Measurement& m) {
    QList<QPointF> points;
    // A marker needs both its voltage and its result, so the shorter list sets the end.
    for (std::size_t k = 0; k < m.results.size() && k < m.voltages.size(); ++k)
        points.append({m.voltages[k], m.results[k]});
    return points;
}

QValueAxis* readingNumberAxis(int readings) {
    QValueAxis* axis = TitledAxis(QStringLiteral("序号"));
    // Half a step on either side keeps the first and last points off the frame. Ten readings give
    // 0.5 to 10.5, with ticks at 1, 2 and so on to 10, counted from the anchor and not from the
    // edge.
    axis->setRange(0.5, readings + 0.5);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(1);
    axis->setTickInterval(1);
    axis->setLabelFormat(QStringLiteral("%d"));
    return axis;
}

QChart* readingsChart(const LogEntry& entry) {
    const Measurement& m = entry.run.measurement;
    const QList<QPointF> readings = resultsByNumber(m);
    QChart* chart = PlainChart(QStringLiteral("十次读数"));
    auto* line = NamedSeries<QLineSeries>(QStringLiteral("readings"), QStringLiteral("读数"), readings);
    line->setPointsVisible(true);
    chart->addSeries(line);
    // A level line needs only its two ends, at the first and last reading numbers.
    const QList<QPointF> average{{1, m.resultAverage}, {static_cast<double>(readings.size()), m.resultAverage}};
    auto* level = NamedSeries<QLineSeries>(QStringLiteral("average"), QStringLiteral("平均值"), average);
    level->setPen(QPen(Qt::darkRed, 1.5, Qt::DashLine));
    chart->addSeries(level);
    // The false keeps the range set by readingNumberAxis; fitting would widen it and round its
    // ends.
    AddAxes(*chart, readingNumberAxis(static_cast<int>(readings.size())), TitledAxis(QuantityName(entry.Kind())),
            false);
    return chart;
}

QChart* curveChart(const LogEntry& entry, const QList<QPointF>& curve) {
    QChart* chart = PlainChart(QStringLiteral("率定曲线"));
    auto* line = NamedSeries<QLineSeries>(QStringLiteral("curve"), QStringLiteral("曲线"), curve);
    line->setPen(QPen(QColor(70, 130, 180), 1.5));
    chart->addSeries(line);
    // Markers that stand out from the curve they sit on.
    auto* readings = NamedSeries<QScatterSeries>(QStringLiteral("curveReadings"), QStringLiteral("读数"),
                                                 resultsByVoltage(entry.run.measurement));
    readings->setMarkerSize(8);
    readings->setColor(QColor(230, 120, 0));
    readings->setBorderColor(Qt::white);
    chart->addSeries(readings);
    // Comes after both series, because AddAxes measures and attaches only those already in the
    // chart.
    AddAxes(*chart, TitledAxis(QStringLiteral("电压 (mV)")), TitledAxis(QuantityName(entry.Kind())), true);
    return chart;
}

}  // namespace

QString QuantityName(MeasurementKind kind) {
    return kind == MeasurementKind::Sediment ? QStringLiteral("含沙量") : QStringLiteral("水温");
}

RunChart::RunChart(const LogEntry& entry, QWidget* parent) : QWidget(parent) {
    const QList<QPointF> curve = curvePoints(entry);  // may throw: nothing made yet
    // Each view owns its chart and this widget owns the views, so nothing is deleted by hand.
    readings_ = new QChartView(readingsChart(entry), this);
    curve_ = new QChartView(curveChart(entry, curve), this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(readings_);
    layout->addWidget(curve_);
}

QChart& RunChart::ReadingsChart() const {
    return *readings_->chart();
}

QChart& RunChart::CurveChart() const {
    return *curve_->chart();
}

void RunChart::Render(QPainter& painter, const QRectF& target) const {
    // A target 680 wide gets a gap of 13.6 and two charts of 333.2, the second starting at 346.8.
    const double gap = target.width() / 50;
    const QSizeF half((target.width() - gap) / 2, target.height());
    // RenderChart resizes the chart for the painting and then restores its geometry, so a window
    // on screen keeps its layout.
    RenderChart(painter, ReadingsChart(), QRectF(target.topLeft(), half));
    RenderChart(painter, CurveChart(), QRectF(QPointF(target.left() + half.width() + gap, target.top()), half));
}
