/*
 * Checks what the calibration chart draws by reading its series and axes back by object name and
 * comparing them with values worked out here from the fit. The fits come from generated standards,
 * pass through ShowFit or ShowStandards, and are then compared point by point. The curve is
 * recomputed with the conversion functions, so a chart that drew from other coefficients would
 * fail. A last test paints both charts into an image and only measures how much of each part is
 * covered.
 */
#include "certificates/CalibrationChart.h"
#include "tests/certificates/SampleFits.h"

#include <QChart>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <functional>

// QTest keeps column values in a QVariant, so the type must be declared before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(CalibrationFit)

namespace {

// Gives null both when no series has the name and when the series found is not an XY series.
QXYSeries* seriesNamed(const QChart& chart, const QString& name) {
    for (QAbstractSeries* series : chart.series())
        if (series->objectName() == name)
            return qobject_cast<QXYSeries*>(series);
    return nullptr;
}

// A missing series reads as an empty one, so the isEmpty checks below accept either; a comparison
// with expected points still fails if the series is missing.
QList<QPointF> pointsOf(const QChart& chart, const QString& name) {
    const QXYSeries* series = seriesNamed(chart, name);
    return series ? series->points() : QList<QPointF>{};
}

// Null unless there is exactly one value axis in that direction, so a second axis is not silently
// passed over.
QValueAxis* axisOf(const QChart& chart, Qt::Orientation orientation) {
    const QList<QAbstractAxis*> axes = chart.axes(orientation);
    return axes.size() == 1 ? qobject_cast<QValueAxis*>(axes.first()) : nullptr;
}

// The conversion with the fit's saved coefficients, independent of the chart.
std::function<double(float)> formulaOf(const CalibrationFit& fit) {
    // The coefficients are captured by value, so the returned function does not depend on how long
    // the fit lives.
    if (fit.kind == MeasurementKind::Sediment)
        return [c = fit.sediment](float V) { return CalcSediment(V, c); };
    return [c = fit.waterTemp](float V) { return double(CalcWaterTemp(V, c)); };
}

struct Expected {
    QList<QPointF> used, unused, residuals, unusedResiduals;
    // Start values far outside real voltages, so the first standard replaces both.
    double lowest = 1e300, highest = -1e300;
};

Expected expectedOf(const CalibrationFit& fit) {
    Expected expected;
    for (const FittedStandard& point : fit.points) {
        const CalibrationStandard& s = point.standard;
        (s.used ? expected.used : expected.unused).append({s.voltage, s.known});
        (s.used ? expected.residuals : expected.unusedResiduals).append({s.voltage, point.residual});
        // Unused standards widen the range as well, since the curve has to reach past them too.
        expected.lowest = std::min(expected.lowest, s.voltage);
        expected.highest = std::max(expected.highest, s.voltage);
    }
    return expected;
}

// Share of the pixels in a band of the image that are not white.
double inkIn(const QImage& image, int top, int bottom) {
    // Counts rows from top up to but not including bottom; bottom must be greater than top, or the
    // share divides by zero.
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixelColor(x, y) != Qt::white;
    return double(ink) / (image.width() * (bottom - top));
}

}  // namespace

class TestCalibrationChart : public QObject {
    Q_OBJECT
private slots:
    // The standards as points where they were measured, the unused apart;
    // the curve is the conversion with the saved coefficients across all
    // of them; the threshold stands at A×P; below, every residual.
    void seriesHoldTheStandardsTheCurveAndTheResiduals_data() {
        QTest::addColumn<CalibrationFit>("fit");
        QTest::newRow("sediment, threshold searched, line 4 unused")
            << FitSediment(SedimentStandards(10, 90, 4), SearchedThreshold());
        SedimentFitOptions single = SearchedThreshold();
        single.threshold = 0;
        // Six standards from 1500 to 1800 mV all lie below 1920 mV, so they belong to a single
        // branch.
        QTest::newRow("sediment in one branch") << FitSediment(SedimentStandards(6, 60), single);
        QTest::newRow("water temperature, line 2 unused") << FitWaterTemp(WaterTempStandards(7, 2));
    }
    void seriesHoldTheStandardsTheCurveAndTheResiduals() {
        QFETCH(CalibrationFit, fit);
        CalibrationChart chart;
        chart.ShowFit(fit);
        const Expected expected = expectedOf(fit);
        const QChart& curve = chart.CurveChart();
        const QChart& residuals = chart.ResidualChart();

        QCOMPARE(pointsOf(curve, "standards"), expected.used);
        QCOMPARE(pointsOf(curve, "unused"), expected.unused);
        QCOMPARE(pointsOf(residuals, "residuals"), expected.residuals);
        QCOMPARE(pointsOf(residuals, "unusedResiduals"), expected.unusedResiduals);

        const QList<QPointF> line = pointsOf(curve, "curve");
        QVERIFY(line.size() > 100);
        const std::function<double(float)> formula = formulaOf(fit);
        // The conversion takes a float, so y is recomputed from x rounded to float. QCOMPARE
        // allows doubles a relative difference of only about 1e-12, so a curve computed from an
        // unrounded x could fail.
        for (const QPointF& point : line)
            QCOMPARE(point.y(), formula(float(point.x())));
        // Equal neighbours in x pass; only a step backwards fails.
        QVERIFY(std::is_sorted(line.begin(), line.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
        QVERIFY(line.first().x() < expected.lowest && line.last().x() > expected.highest);

        const QList<QPointF> threshold = pointsOf(curve, "threshold");
        if (fit.kind == MeasurementKind::Sediment && fit.sediment.P != 0) {
            // The product is rounded to float before it is widened again, because the branches are
            // chosen on float voltages; the later float(t) then loses nothing.
            const double t = float(fit.sediment.A * fit.sediment.P);
            QCOMPARE(threshold.size(), 2);
            QCOMPARE(threshold[0].x(), t);
            QCOMPARE(threshold[1].x(), t);
            // The step between the branches is drawn at the threshold itself.
            QVERIFY(line.contains(QPointF(t, formula(float(t)))));
            // The last float below the threshold must be a point as well. Near 1920 floats lie
            // about 0.0001 apart, so the jump looks vertical instead of slanting across a whole
            // sampling step.
            QVERIFY(line.contains(QPointF(std::nextafter(float(t), 0.0f), formula(std::nextafter(float(t), 0.0f)))));
        } else {
            QVERIFY(threshold.isEmpty());
        }

        // Both charts read on the same voltages.
        QCOMPARE(axisOf(residuals, Qt::Horizontal)->min(), axisOf(curve, Qt::Horizontal)->min());
        QCOMPARE(axisOf(residuals, Qt::Horizontal)->max(), axisOf(curve, Qt::Horizontal)->max());
        QCOMPARE(axisOf(residuals, Qt::Horizontal)->tickCount(), axisOf(curve, Qt::Horizontal)->tickCount());
    }

    // A refused fit leaves the standards to look at, and nothing fitted.
    void standardsAloneShowNoCurve() {
        CalibrationChart chart;
        // Shown first so that there is a curve and residuals for ShowStandards to clear.
        chart.ShowFit(FitWaterTemp(WaterTempStandards(5)));
        std::vector<CalibrationStandard> standards = WaterTempStandards(3, 3);
        standards[1].voltage = -1;  // a voltage the fit refuses still leaves the others drawn
        chart.ShowStandards(MeasurementKind::Sediment, standards);
        // Of the three standards, the one at 2400 mV is used and the one at 2450 mV is not; the
        // one set to -1 appears in neither series.
        QCOMPARE(pointsOf(chart.CurveChart(), "standards"), QList<QPointF>{QPointF(2400, standards[0].known)});
        QCOMPARE(pointsOf(chart.CurveChart(), "unused"), QList<QPointF>{QPointF(2450, standards[2].known)});
        for (const char* name : {"curve", "threshold"})
            QVERIFY(pointsOf(chart.CurveChart(), name).isEmpty());
        for (const char* name : {"residuals", "unusedResiduals"})
            QVERIFY(pointsOf(chart.ResidualChart(), name).isEmpty());
    }

    // Rendered for the certificate, each chart in its share of the height,
    // the widget unshown.
    void renderPaintsBothChartsOneAboveTheOther() {
        CalibrationChart chart;
        chart.ShowFit(FitSediment(SedimentStandards(10, 90), SearchedThreshold()));
        QImage image(600, 600, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and inkIn counts whatever is not white.
        image.fill(Qt::white);
        QPainter painter(&image);
        chart.Render(painter, QRectF(0, 0, 600, 600));
        painter.end();
        // The two bands leave out rows 380 to 419, so the exact place where the charts meet does
        // not matter. One percent of the upper band is 2160 pixels, of the lower 960.
        QVERIFY(inkIn(image, 20, 380) > 0.01);
        QVERIFY(inkIn(image, 420, 580) > 0.01);
    }
};

// The chart is a widget, so this needs the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestCalibrationChart)
#include "tst_calibrationchart.moc"
