#pragma once

#include "calc/CalibrationFit.h"
#include "calibration/StandardLine.h"

#include <QAbstractTableModel>
#include <QVector>

#include <optional>
#include <vector>

// The standards' table of the calibration window: a line per standard with
// what was entered (known value, voltage, readings, spread, 使用) and,
// beside it, what the last fit made of it (its branch, fitted value and
// residual), which cannot be edited. Blank lines wait to be filled in and
// take no part.
class StandardsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Known, Voltage, Readings, Spread, Used, Branch, Fitted, Residual, ColumnCount };

    explicit StandardsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const std::vector<StandardLine>& Lines() const { return lines_; }
    // The filled lines as standards, each numbered by its line in the
    // table; throws CalibrationError naming the first it cannot read.
    std::vector<CalibrationStandard> Standards() const;

    void AddBlankLines(int count);
    void RemoveLine(int row);
    // Pasted lines go after the last filled one, in place of the blank
    // lines there.
    void Append(const std::vector<StandardLine>& lines);
    // A line's voltage as the mean of its readings (as a single, which is
    // what the conversion takes), with their number and standard deviation.
    void TakeReadings(int row, const QVector<float>& voltages);

    // What the fit made of each line; cleared when it was refused.
    void ShowFit(const CalibrationFit& fit);
    void ClearFit();

signals:
    // What the technician entered has changed: the fit is to be made again.
    void StandardsChanged();

private:
    QString text(int row, int column) const;
    void setFitted(std::vector<std::optional<FittedStandard>> fitted);

    std::vector<StandardLine> lines_;
    std::vector<std::optional<FittedStandard>> fitted_;  // by row, as long as lines_ or empty
};
