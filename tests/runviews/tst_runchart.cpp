/*
 * Builds a RunChart from sample log entries and reads its two charts back through their series,
 * found by object name. Points are compared with the run's stored measurement, and the curve also
 * with the formula worked out anew from the record's cells. The same five entries serve the
 * readings, curve and axes tests. The last tests paint the charts into an image, once without
 * showing the widget and once while it is on screen.
 */
#include "calc/CalibrationFormulas.h"
#include "runviews/RunChart.h"
#include "tests/runviews/SampleEntries.h"

#include <QChart>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>

#include <cmath>
#include <functional>

Q_DECLARE_METATYPE(LogEntry)

namespace {

// Gives null both for a missing name and for a series that is not a QXYSeries, so callers verify
// the pointer before using it.
QXYSeries* seriesNamed(const QChart& chart, const QString& name) {
    for (QAbstractSeries* series : chart.series())
        if (series->objectName() == name)
            return qobject_cast<QXYSeries*>(series);
    return nullptr;
}

// Exactly one axis is accepted per direction; none, two or one of another type gives null, which
// the caller's QVERIFY reports.
QValueAxis* axisOf(const QChart& chart, Qt::Orientation orientation) {
    const QList<QAbstractAxis*> axes = chart.axes(orientation);
    return axes.size() == 1 ? qobject_cast<QValueAxis*>(axes.first()) : nullptr;
}

// The formula as the record's cells give it, independent of how the run
// kept its coefficients.
std::function<double(float)> formulaOfRow(const LogEntry& entry) {
    // A missing or unreadable cell becomes 0. The coefficients are captured by value, so the
    // returned function stays valid after this one has ended, while the row is referenced only
    // during the call.
    const QStringList& row = entry.run.row;
    const auto at = [&row](int position) { return row.value(position).toFloat(); };
    if (entry.Kind() == MeasurementKind::Sediment) {
        const SedimentCoefs c{at(3), at(4), at(5), at(6), at(7), at(8)};
        return [c](float V) { return CalcSediment(V, c); };
    }
    WaterTempCoefs c;
    c.K = at(3);
    c.D = at(4);
    return [c](float V) { return static_cast<double>(CalcWaterTemp(V, c)); };
}

void addEntries() {
    QTest::addColumn<LogEntry>("entry");
    QTest::newRow("sediment across the threshold")
        << SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1800, 30));
    QTest::newRow("sediment near 0 mV") << SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1, 1));
    // A step of 0 leaves no distance between lowest and highest reading, yet the curve must still
    // reach beyond them on both sides.
    QTest::newRow("sediment, ten equal readings")
        << SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(2000, 0));
    QTest::newRow("water temperature") << SampleEntry(Schema::WaterTempRecords(), kWaterRow, TenVoltages(2450, 10));
    // Beyond about 3403 mV the single V / D overflows: the curve stops there.
    QTest::newRow("water temperature up to the single's range")
        << SampleEntry(Schema::WaterTempRecords(), {"4", "河道", "极限", "3.3e38", "1e-35"}, TenVoltages(3300, 10));
}

}  // namespace

class TestRunChart : public QObject {
    Q_OBJECT
private slots:
    void readingsAndAverageAreTheRun_data() { addEntries(); }
    void readingsAndAverageAreTheRun() {
        QFETCH(LogEntry, entry);
        const Measurement& m = entry.run.measurement;
        const RunChart chart(entry);

        const QXYSeries* readings = seriesNamed(chart.ReadingsChart(), "readings");
        QVERIFY(readings);
        QCOMPARE(readings->count(), 10);
        // Readings are numbered from 1 on the x axis, while the results are indexed from 0.
        for (int k = 0; k < 10; ++k)
            QCOMPARE(readings->at(k), QPointF(k + 1, m.results[k]));

        const QXYSeries* average = seriesNamed(chart.ReadingsChart(), "average");
        QVERIFY(average);
        // Two points are enough for a level line from the first reading to the tenth.
        QCOMPARE(average->points(), (QList<QPointF>{{1, m.resultAverage}, {10, m.resultAverage}}));
    }

    void curveIsTheFormulaAroundTheReadings_data() { addEntries(); }
    void curveIsTheFormulaAroundTheReadings() {
        QFETCH(LogEntry, entry);
        const Measurement& m = entry.run.measurement;
        const auto formula = formulaOfRow(entry);
        const RunChart chart(entry);

        const QXYSeries* curve = seriesNamed(chart.CurveChart(), "curve");
        QVERIFY(curve);
        // Keeps the loop below from passing on a nearly empty curve, and makes the first and last
        // points below exist.
        QVERIFY(curve->count() > 50);
        for (const QPointF& p : curve->points()) {
            const float V = static_cast<float>(p.x());
            // Converting to float and back must change nothing. An x of 1800.1 would fail: as a
            // float it is about 1800.09998, so the point would show a voltage the formula never
            // received.
            QCOMPARE(p.x(), static_cast<double>(V));  // the voltage the formula took
            // Checked before the comparison, since QCOMPARE takes two equal infinities as a match
            // and the formula would overflow at the same voltage.
            QVERIFY2(std::isfinite(p.y()), qPrintable(QString("no result at %1 mV").arg(p.x())));
            QCOMPARE(p.y(), formula(V));
            if (entry.Kind() == MeasurementKind::Sediment)
                QVERIFY(p.x() > 0);
        }
        const auto [lowest, highest] = std::minmax_element(m.voltages.begin(), m.voltages.end());
        QVERIFY(curve->at(0).x() < *lowest);
        // For the row near the single's limit this leaves a narrow gap: the readings end at 3390
        // mV, and the curve must go past that yet stop before about 3403 mV, where V / D exceeds
        // roughly 3.4028e38.
        QVERIFY(curve->at(curve->count() - 1).x() > *highest);

        const QXYSeries* onCurve = seriesNamed(chart.CurveChart(), "curveReadings");
        QVERIFY(onCurve);
        QCOMPARE(onCurve->count(), 10);
        for (int k = 0; k < 10; ++k)
            QCOMPARE(onCurve->at(k), QPointF(m.voltages[k], m.results[k]));
    }

    void axesAreTitledAndHoldEveryPoint_data() { addEntries(); }
    void axesAreTitledAndHoldEveryPoint() {
        QFETCH(LogEntry, entry);
        const RunChart chart(entry);
        const QString quantity = entry.Kind() == MeasurementKind::Sediment ? "含沙量" : "水温";
        // The struct holds references, because a QChart cannot be copied.
        const struct {
            const QChart& chart;
            QString x;
        } charts[] = {{chart.ReadingsChart(), "序号"}, {chart.CurveChart(), "电压 (mV)"}};
        for (const auto& [c, xTitle] : charts) {
            const QValueAxis* x = axisOf(c, Qt::Horizontal);
            const QValueAxis* y = axisOf(c, Qt::Vertical);
            QVERIFY(x && y);
            QCOMPARE(x->titleText(), xTitle);
            QCOMPARE(y->titleText(), quantity);
            for (QAbstractSeries* series : c.series()) {
                // A series must be attached to both axes; otherwise the limits checked below would
                // say nothing about where its points are drawn.
                QCOMPARE(series->attachedAxes().size(), 2);
                for (const QPointF& p : qobject_cast<QXYSeries*>(series)->points()) {
                    QVERIFY2(x->min() <= p.x() && p.x() <= x->max(), qPrintable(series->objectName()));
                    QVERIFY2(y->min() <= p.y() && p.y() <= y->max(), qPrintable(series->objectName()));
                }
            }
        }
    }

    void entryWithoutItsCoefficientsIsRefused() {
        LogEntry entry = SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1800, 30));
        // One coefficient less is enough for a refusal. Row, voltages and results stay complete,
        // so the exception can be put down to the coefficients.
        entry.run.measurement.coefficients.pop_back();
        QVERIFY_THROWS_EXCEPTION(MeasurementError, RunChart{entry});
    }

    void rendersBothChartsIntoAPainterUnshown() {
        const RunChart chart(SampleEntry(Schema::WaterTempRecords(), kWaterRow, TenVoltages(2450, 10)));
        QImage image(900, 300, QImage::Format_RGB32);
        // A new QImage has undefined pixels; the white ground is what the count below measures
        // against.
        image.fill(Qt::white);
        QPainter painter(&image);
        chart.Render(painter, QRectF(0, 0, 900, 300));
        painter.end();

        // The halves cover x from 0 to 439 and from 460 to 899. The strip between them is left
        // out, so that a chart reaching slightly over the middle does not count for its neighbour.
        for (const QRect half : {QRect(0, 0, 440, 300), QRect(460, 0, 440, 300)}) {
            int inked = 0;
            for (int y = half.top(); y <= half.bottom(); y += 2)
                for (int x = half.left(); x <= half.right(); x += 2)
                    inked += image.pixel(x, y) != qRgb(255, 255, 255);
            // Every second pixel in both directions gives 220 × 150 = 33000 samples per half, so
            // 500 is about 1.5 percent: more than stray marks, less than a drawn chart needs.
            QVERIFY2(inked > 500, qPrintable(QString("%1 inked pixels").arg(inked)));
        }
    }

    // Rendering lays the charts out for the target, not for the window.
    void renderingLeavesTheShownChartsAsTheyWere() {
        RunChart chart(SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1800, 30)));
        chart.resize(1000, 400);
        chart.show();
        // The geometry is read only once the window is exposed, when the layout for 1000 × 400 has
        // been applied.
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QRectF readingsShown = chart.ReadingsChart().geometry();
        const QRectF curveShown = chart.CurveChart().geometry();
        // Wider than the 300 pixels of the whole target below, so a layout left over from
        // rendering could not go unnoticed.
        QVERIFY(readingsShown.width() > 400);

        QImage image(300, 200, QImage::Format_RGB32);
        QPainter painter(&image);
        chart.Render(painter, QRectF(0, 0, 300, 200));
        painter.end();

        QCOMPARE(chart.ReadingsChart().geometry(), readingsShown);
        QCOMPARE(chart.CurveChart().geometry(), curveShown);
    }
};

QTEST_MAIN(TestRunChart)
#include "tst_runchart.moc"
