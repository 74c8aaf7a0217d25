#include "runviews/ChartParts.h"

#include <QChart>
#include <QGraphicsScene>
#include <QPainter>
#include <QPolygonF>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <cmath>

namespace {

// Room between the outermost point and the plot's edge, as a share of the
// extent, and at least a thousandth of the values' size.
constexpr double kAxisRoom = 0.05;
constexpr double kLeastAxisRoom = 0.001;

QRectF extentOf(const QChart& chart) {
    QPolygonF all;
    for (QAbstractSeries* series : chart.series())
        all << QPolygonF(static_cast<QXYSeries*>(series)->points());
    return all.boundingRect();
}

}  // namespace

QValueAxis* TitledAxis(const QString& title) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%g"));  // the nice tick values without trailing zeros
    return axis;
}

void FitAxis(QValueAxis& axis, double low, double high) {
    const double room =
        std::max(kAxisRoom * (high - low), kLeastAxisRoom * std::max({std::abs(low), std::abs(high), 1.0}));
    axis.setRange(low - room, high + room);
    axis.applyNiceNumbers();
}

void AddAxes(QChart& chart, QValueAxis* x, QValueAxis* y, bool fitX) {
    const QRectF extent = extentOf(chart);
    if (fitX)
        FitAxis(*x, extent.left(), extent.right());
    FitAxis(*y, extent.top(), extent.bottom());
    chart.addAxis(x, Qt::AlignBottom);
    chart.addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* series : chart.series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
}

QChart* PlainChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));  // the plot, not the frame, gets the room
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

void RenderChart(QPainter& painter, QChart& chart, const QRectF& target) {
    const QRectF shown = chart.geometry();
    chart.setGeometry(QRectF(shown.topLeft(), target.size()));
    chart.scene()->render(&painter, target, chart.sceneBoundingRect());
    chart.setGeometry(shown);
}
