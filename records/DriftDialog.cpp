/*
 * Draws a finished DriftSeries as one chart per tab: first the checks' errors inside their band,
 * then each coefficient over its versions. The helpers build a chart with its series and axes, and
 * viewOf() puts it into a view that owns it. The dialog keeps plain pointers to the charts for its
 * accessors, valid as long as the views live. All charts are built once, in the constructor.
 */
#include "records/DriftDialog.h"

#include "runviews/ChartParts.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

QChart* checksChart(const DriftSeries& drift) {
    QChart* chart =
        PlainChart(drift.errors.isEmpty() ? QStringLiteral("还没有率定检查") : QStringLiteral("检查误差与允许误差"));
    auto* errors = NamedSeries<QLineSeries>(QStringLiteral("errors"), QStringLiteral("误差"), drift.errors);
    errors->setPointsVisible(true);
    auto* upper = NamedSeries<QLineSeries>(QStringLiteral("upper"), QStringLiteral("+允许误差"), drift.upper);
    auto* lower = NamedSeries<QLineSeries>(QStringLiteral("lower"), QStringLiteral("−允许误差"), drift.lower);
    for (QLineSeries* band : {upper, lower}) {
        QPen pen(QColor(0xc0, 0x00, 0x00));
        pen.setStyle(Qt::DashLine);
        band->setPen(pen);
    }
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("yyyy-MM-dd"));
    x->setTitleText(QStringLiteral("检查时间"));
    QValueAxis* y = TitledAxis(QStringLiteral("误差"));
    // Both start at 0, so the zero line is always within the limits handed on. Errors of 2 and 3
    // with 5 allowed give -5 to 5.
    double low = 0;
    double high = 0;
    for (const QList<QPointF>* points : {&drift.errors, &drift.upper, &drift.lower})
        for (const QPointF& point : *points) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    FitAxis(*y, low, high);
    if (!drift.errors.isEmpty()) {
        // A single check still gets a day either side.
        constexpr qint64 kDay = 24 * 3600 * 1000;
        // Taking the first and last point relies on the checks being ordered oldest first. The
        // points' x is in milliseconds, as kDay is.
        x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(drift.errors.first().x()) - kDay),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(drift.errors.last().x()) + kDay));
    } else {
        // Without a check the axis would count from 1970: the last month instead.
        const QDateTime now = QDateTime::currentDateTime();
        x->setRange(now.addDays(-30), now);
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // attachAxis() needs both the series and the axis in the chart already, so the axes are added
    // before this loop and each series before it is attached.
    for (QLineSeries* series : {upper, lower, errors}) {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }
    return chart;
}

QChart* coefficientChart(const DriftSeries::Coefficient& coefficient) {
    QChart* chart = PlainChart(QStringLiteral("%1 在各版本中的值").arg(coefficient.name));
    auto* series = NamedSeries<QLineSeries>(coefficient.name, coefficient.name, coefficient.values);
    series->setPointsVisible(true);
    chart->addSeries(series);
    // A tick at every version and none between: versions are counted, not measured.
    QValueAxis* x = TitledAxis(QStringLiteral("版本(最后为当前)"));
    // The last point's number, not the count of points, because versions without a value have
    // none. Points at 1, 2 and 4 give 4 and a range of 0.5 to 4.5; without points the range is 0.5
    // to 1.5.
    const double versions = coefficient.values.isEmpty() ? 1 : coefficient.values.last().x();
    x->setRange(0.5, versions + 0.5);
    // Fixed ticks would divide the range starting from its edge at 0.5. Dynamic ones are counted
    // from the anchor: a range of 0.5 to 4.5 gets 1, 2, 3 and 4, whole numbers that suit the label
    // format.
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(1);
    x->setTickInterval(1);
    x->setLabelFormat(QStringLiteral("%d"));
    AddAxes(*chart, x, TitledAxis(coefficient.name), false);
    return chart;
}

// The view takes ownership of the chart and the parent owns the view, so neither is deleted by
// hand.
QChartView* viewOf(QChart* chart, QWidget* parent) {
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

}  // namespace

DriftDialog::DriftDialog(const QString& title, const DriftSeries& drift, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgDrift"));
    setWindowTitle(QStringLiteral("漂移 - %1").arg(title));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabDrift"));
    checks_ = checksChart(drift);
    tabs->addTab(viewOf(checks_, tabs), QStringLiteral("检查误差"));
    for (const DriftSeries::Coefficient& coefficient : drift.coefficients) {
        // The pointer kept here does not own the chart; the view made on the next line does.
        coefficients_.push_back(coefficientChart(coefficient));
        tabs->addTab(viewOf(coefficients_.back(), tabs), coefficient.name);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("cmdClose"));
    // The Close button has the reject role, so pressing it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(720, 480);
}

// Searches by the name of the series, since the chart's title holds more than the coefficient's
// name. The checks' chart is not among those searched.
QChart* DriftDialog::CoefficientChart(const QString& name) const {
    for (QChart* chart : coefficients_)
        for (QAbstractSeries* series : chart->series())
            if (series->objectName() == name)
                return chart;
    return nullptr;
}
