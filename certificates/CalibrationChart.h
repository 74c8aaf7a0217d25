#pragma once

#include "calc/CalibrationFit.h"

#include <QWidget>

#include <vector>

class QChart;
class QChartView;
class QPainter;
class QRectF;

// A calibration drawn as two charts on the same voltages, one above the
// other: the standards with the curve the saved coefficients give, over
// the standards' voltages, and the threshold A×P marked; below it every
// standard's residual. Standards not used are drawn apart, so that one
// left out still shows where it lies. The series are named "standards",
// "unused", "curve", "threshold" above and "residuals", "unusedResiduals",
// "zero" below.
class CalibrationChart : public QWidget {
    Q_OBJECT
public:
    explicit CalibrationChart(QWidget* parent = nullptr);
    ~CalibrationChart() override;

    void ShowFit(const CalibrationFit& fit);
    // The standards alone, for a fit that was refused: no curve, no residuals.
    void ShowStandards(MeasurementKind kind, const std::vector<CalibrationStandard>& standards);

    QChart& CurveChart() const;
    QChart& ResidualChart() const;

    // Both charts, one above the other, in target, laid out for target's
    // size in the painter's units as if they were screen pixels, whatever
    // size the widget has or whether it is shown at all.
    void Render(QPainter& painter, const QRectF& target) const;

private:
    void show(QChart* curve, QChart* residuals);

    QChartView* curve_ = nullptr;
    QChartView* residuals_ = nullptr;
};
