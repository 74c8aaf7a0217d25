#pragma once

#include <QList>
#include <QPointF>
#include <QString>

class QChart;
class QPainter;
class QRectF;
class QValueAxis;

// What the program's charts are made of, so that a run's chart and a
// calibration's look alike: plain frames, titled axes with a little room
// around the points, series that tests find by their object name.

template <typename Series>
Series* NamedSeries(const QString& objectName, const QString& legend, const QList<QPointF>& points) {
    auto* series = new Series;
    series->setObjectName(objectName);
    series->setName(legend);
    series->append(points);
    return series;
}

QValueAxis* TitledAxis(const QString& title);
// The axis over low to high with a little room on either side, at least a
// thousandth of the values' size: equal values still get a plot of some height.
void FitAxis(QValueAxis& axis, double low, double high);
// Attaches every series to both axes; an axis not fitted beforehand takes
// the series' extent with a little room.
void AddAxes(QChart& chart, QValueAxis* x, QValueAxis* y, bool fitX);
QChart* PlainChart(const QString& title);
// The chart laid out for target's size in the painter's units as if they
// were screen pixels, whatever size its view has or whether it is shown.
void RenderChart(QPainter& painter, QChart& chart, const QRectF& target);
