#pragma once

#include "records/DriftSeries.h"

#include <QDialog>

class QChart;

// A record's drift: a tab with its checks' errors over time inside the
// allowed band, and a tab for each coefficient across its versions. The
// series are named "errors", "upper", "lower" and, on a coefficient's tab,
// its name.
class DriftDialog : public QDialog {
    Q_OBJECT
public:
    DriftDialog(const QString& title, const DriftSeries& drift, QWidget* parent = nullptr);
    QChart& ChecksChart() const { return *checks_; }
    // The coefficient's chart; nullptr for a name without one.
    QChart* CoefficientChart(const QString& name) const;

private:
    QChart* checks_;
    std::vector<QChart*> coefficients_;
};
