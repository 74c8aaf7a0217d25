#pragma once

#include "calc/MeasurementRun.h"
#include "runlog/MeasurementLog.h"

#include <QWidget>

class QChart;
class QChartView;
class QPainter;
class QRectF;

// What a run of this kind measures, as axis titles and column headings name it.
QString QuantityName(MeasurementKind kind);

// One run drawn twice: its ten results against the reading number with
// their average, and beside it the record's calibration curve, from the
// run's own coefficients, with the ten readings on it. The series are named
// "readings", "average", "curve" and "curveReadings".
class RunChart : public QWidget {
    Q_OBJECT
public:
    // Throws MeasurementError when the entry lacks some of its coefficients.
    explicit RunChart(const LogEntry& entry, QWidget* parent = nullptr);

    QChart& ReadingsChart() const;
    QChart& CurveChart() const;

    // Both charts side by side in target, laid out for target's size in the
    // painter's units as if they were screen pixels, whatever size the
    // widget has or whether it is shown at all.
    void Render(QPainter& painter, const QRectF& target) const;

private:
    QChartView* readings_ = nullptr;
    QChartView* curve_ = nullptr;
};
