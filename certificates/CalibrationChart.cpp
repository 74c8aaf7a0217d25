#include "certificates/CalibrationChart.h"

#include "calc/CalibrationFormulas.h"
#include "runviews/ChartParts.h"
#include "runviews/RunChart.h"

#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr int kCurveIntervals = 200;
// The curve reaches a little beyond the outermost standards, by at least 1 mV.
constexpr double kVoltageMargin = 0.05;
constexpr double kLeastMargin = 1;
// The residuals get a third of the height: they are read against the curve above.
constexpr int kCurveShare = 2;
constexpr int kResidualShare = 1;
const QColor kUsedColour(230, 120, 0);
const QColor kUnusedColour(150, 150, 150);

struct Span {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void take(double value) {
        if (!std::isfinite(value))
            return;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    bool empty() const { return low > high; }
};

struct Marks {
    QList<QPointF> used;
    QList<QPointF> unused;
};

// Standards whose voltage the conversion cannot take are not drawn.
bool drawable(MeasurementKind kind, double voltage) {
    return std::isfinite(voltage) && (kind == MeasurementKind::WaterTemp || voltage > 0);
}

Marks standardMarks(MeasurementKind kind, const std::vector<CalibrationStandard>& standards) {
    Marks marks;
    for (const CalibrationStandard& standard : standards)
        if (drawable(kind, standard.voltage) && std::isfinite(standard.known))
            (standard.used ? marks.used : marks.unused).append({standard.voltage, standard.known});
    return marks;
}

Marks residualMarks(const CalibrationFit& fit) {
    Marks marks;
    for (const FittedStandard& point : fit.points)
        if (std::isfinite(point.residual))
            (point.standard.used ? marks.used : marks.unused).append({point.standard.voltage, point.residual});
    return marks;
}

std::function<double(float)> formulaOf(const CalibrationFit& fit) {
    if (fit.kind == MeasurementKind::Sediment)
        return [coefs = fit.sediment](float V) { return CalcSediment(V, coefs); };
    return [coefs = fit.waterTemp](float V) { return double(CalcWaterTemp(V, coefs)); };
}

// The sediment threshold A×P as the conversion compares with it; none
// without a threshold.
std::optional<float> thresholdOf(const CalibrationFit& fit) {
    if (fit.kind != MeasurementKind::Sediment || fit.sediment.P == 0)
        return std::nullopt;
    return SedimentConversion(fit.sediment.A, fit.sediment).t;
}

Span curveSpan(const CalibrationFit& fit) {
    Span span;
    for (const FittedStandard& point : fit.points)
        if (drawable(fit.kind, point.standard.voltage))
            span.take(point.standard.voltage);
    if (const std::optional<float> t = thresholdOf(fit))
        span.take(*t);
    if (span.empty())
        return span;
    const double margin = std::max(kVoltageMargin * (span.high - span.low), kLeastMargin);
    const double lowest = span.low;
    span.low -= margin;
    span.high += margin;
    // The sediment formula takes the logarithm of A / V, which has no value at 0 mV.
    if (fit.kind == MeasurementKind::Sediment)
        span.low = std::max(span.low, lowest / 2);
    return span;
}

QList<QPointF> curvePoints(const CalibrationFit& fit, const Span& span) {
    std::vector<float> voltages;
    for (int i = 0; i <= kCurveIntervals; ++i)
        voltages.push_back(static_cast<float>(span.low + (span.high - span.low) * i / kCurveIntervals));
    // The branches meet at the threshold with a step: the curve shows it
    // straight up, from the last single below to the threshold itself.
    if (const std::optional<float> t = thresholdOf(fit)) {
        voltages.push_back(std::nextafter(*t, 0.0f));
        voltages.push_back(*t);
    }
    std::sort(voltages.begin(), voltages.end());
    const std::function<double(float)> formula = formulaOf(fit);
    QList<QPointF> points;
    for (const float V : voltages) {
        const double value = formula(V);
        if (std::isfinite(value))
            points.append({V, value});
    }
    return points;
}

QScatterSeries* marksSeries(const char* name, const QString& legend, const QList<QPointF>& points, bool used) {
    auto* series = NamedSeries<QScatterSeries>(QLatin1String(name), legend, points);
    series->setMarkerSize(used ? 9 : 8);
    series->setColor(used ? kUsedColour : QColor(Qt::white));
    series->setBorderColor(used ? QColor(Qt::white) : kUnusedColour);
    return series;
}

void addMarks(QChart& chart, const Marks& marks, const char* used, const char* unused) {
    chart.addSeries(marksSeries(used, QStringLiteral("标准"), marks.used, true));
    QScatterSeries* left = marksSeries(unused, QStringLiteral("未使用"), marks.unused, false);
    chart.addSeries(left);
    // The legend names what there is to see.
    for (QLegendMarker* marker : chart.legend()->markers(left))
        marker->setVisible(!marks.unused.isEmpty());
}

QChart* curveChart(MeasurementKind kind, const Marks& marks, const QList<QPointF>& curve,
                   const std::optional<float>& threshold) {
    QChart* chart = PlainChart(QStringLiteral("率定曲线"));
    auto* line = NamedSeries<QLineSeries>(QStringLiteral("curve"), QStringLiteral("拟合曲线"), curve);
    line->setPen(QPen(QColor(70, 130, 180), 1.5));
    chart->addSeries(line);
    addMarks(*chart, marks, "standards", "unused");
    if (threshold) {
        // From the lowest to the highest value shown, so that it stretches no axis.
        Span values;
        for (const QList<QPointF>* points : {&curve, &marks.used, &marks.unused})
            for (const QPointF& point : *points)
                values.take(point.y());
        const QList<QPointF> mark =
            values.empty() ? QList<QPointF>{} : QList<QPointF>{{*threshold, values.low}, {*threshold, values.high}};
        auto* level = NamedSeries<QLineSeries>(QStringLiteral("threshold"), QStringLiteral("阈值 A×P"), mark);
        level->setPen(QPen(Qt::darkRed, 1.2, Qt::DashLine));
        chart->addSeries(level);
    }
    AddAxes(*chart, TitledAxis(QStringLiteral("电压 (mV)")), TitledAxis(QuantityName(kind)), true);
    return chart;
}

// The same scale, ticks and all, so that a residual stands below its standard.
QValueAxis* axisLike(const QChart& chart, Qt::Orientation orientation, const QString& title) {
    QValueAxis* axis = TitledAxis(title);
    if (const auto* shown = qobject_cast<QValueAxis*>(chart.axes(orientation).value(0))) {
        axis->setRange(shown->min(), shown->max());
        axis->setTickCount(shown->tickCount());
    }
    return axis;
}

// Read against the chart above, on its voltages and with its markers: the
// plot gets the height that a legend and the voltage axis's title would take.
QChart* residualChart(const QChart& above, const Marks& marks) {
    QChart* chart = PlainChart(QStringLiteral("残差(计算值 − 已知值)"));
    chart->legend()->hide();
    addMarks(*chart, marks, "residuals", "unusedResiduals");
    QValueAxis* x = axisLike(above, Qt::Horizontal, QString());
    auto* zero = NamedSeries<QLineSeries>(QStringLiteral("zero"), QString(), {{x->min(), 0}, {x->max(), 0}});
    zero->setPen(QPen(Qt::gray, 1));
    chart->addSeries(zero);
    // Few ticks: the plot is low, and a label that has no room is elided.
    QValueAxis* y = TitledAxis(QStringLiteral("残差"));
    y->setTickCount(3);
    AddAxes(*chart, x, y, false);
    return chart;
}

QChartView* chartView(QWidget* parent, const char* name) {
    auto* view = new QChartView(parent);
    view->setObjectName(QLatin1String(name));
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

}  // namespace

CalibrationChart::CalibrationChart(QWidget* parent) : QWidget(parent) {
    curve_ = chartView(this, "chvCurve");
    residuals_ = chartView(this, "chvResiduals");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(curve_, kCurveShare);
    layout->addWidget(residuals_, kResidualShare);
    ShowStandards(MeasurementKind::Sediment, {});
}

CalibrationChart::~CalibrationChart() = default;

void CalibrationChart::ShowFit(const CalibrationFit& fit) {
    std::vector<CalibrationStandard> standards;
    for (const FittedStandard& point : fit.points)
        standards.push_back(point.standard);
    QChart* curve =
        curveChart(fit.kind, standardMarks(fit.kind, standards), curvePoints(fit, curveSpan(fit)), thresholdOf(fit));
    show(curve, residualChart(*curve, residualMarks(fit)));
}

void CalibrationChart::ShowStandards(MeasurementKind kind, const std::vector<CalibrationStandard>& standards) {
    QChart* curve = curveChart(kind, standardMarks(kind, standards), {}, std::nullopt);
    show(curve, residualChart(*curve, {}));
}

void CalibrationChart::show(QChart* curve, QChart* residuals) {
    // A view lets go of the chart it showed without deleting it.
    for (auto [view, chart] : {std::pair{curve_, curve}, std::pair{residuals_, residuals}}) {
        QChart* before = view->chart();
        view->setChart(chart);
        delete before;
    }
}

QChart& CalibrationChart::CurveChart() const {
    return *curve_->chart();
}

QChart& CalibrationChart::ResidualChart() const {
    return *residuals_->chart();
}

void CalibrationChart::Render(QPainter& painter, const QRectF& target) const {
    const double gap = target.height() / 50;
    const double share = (target.height() - gap) / (kCurveShare + kResidualShare);
    const QRectF above(target.topLeft(), QSizeF(target.width(), share * kCurveShare));
    RenderChart(painter, CurveChart(), above);
    RenderChart(painter, ResidualChart(),
                QRectF(QPointF(target.left(), above.bottom() + gap), QSizeF(target.width(), share * kResidualShare)));
}
