/*
 * Holds the table of standards: the lines as entered and, beside them, what the last fit made of
 * each. lines_ and fitted_ go by the same row, but fitted_ may be shorter, and a row beyond its
 * end simply has no result. Standards() numbers the lines by row, and ShowFit uses those numbers
 * to put the results back. Changes to the lines emit StandardsChanged; ShowFit and ClearFit emit
 * dataChanged alone, so a slot on StandardsChanged can call them without setting itself off.
 */
#include "calibration/StandardsModel.h"

#include "certificates/FitTables.h"

#include <QBrush>
#include <QPalette>

#include <cmath>
#include <numeric>

namespace {

// Relies on the typed columns standing first in the enum, with Spread the last of them.
bool entered(int column) {
    return column <= StandardsModel::Spread;
}

// The text a column of the line holds as entered.
template <typename Line>
auto& enteredText(Line& line, int column) {
    // Returns a reference, const for a const line, so one switch serves both text() and setData().
    // Other columns fall to the spread, so callers check entered() first.
    switch (column) {
    case StandardsModel::Known:
        return line.known;
    case StandardsModel::Voltage:
        return line.voltage;
    case StandardsModel::Readings:
        return line.readings;
    default:
        return line.spread;
    }
}

}  // namespace

StandardsModel::StandardsModel(QObject* parent) : QAbstractTableModel(parent) {}

int StandardsModel::rowCount(const QModelIndex& parent) const {
    // Cells of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(lines_.size());
}

int StandardsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString StandardsModel::text(int row, int column) const {
    if (entered(column))
        return enteredText(lines_[row], column);
    // Lines added after a fit have no entry in fitted_ yet. The reference keeps the temporary
    // optional alive to the end of the function.
    const std::optional<FittedStandard>& fitted = row < int(fitted_.size()) ? fitted_[row] : std::nullopt;
    if (!fitted)
        return QString();
    switch (column) {
    case Branch:
        return BranchName(fitted->branch);
    case Fitted:
        return FittedText(fitted->fitted);
    case Residual:
        return FittedText(fitted->residual);
    default:
        return QString();
    }
}

QVariant StandardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int column = index.column();
    // The check box is this column's whole content; other roles give nothing, so no text appears
    // beside it.
    if (column == Used)
        return role == Qt::CheckStateRole ? QVariant(lines_[index.row()].used ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text(index.row(), column);
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // What the fit made of a line is shown, not edited.
    if (role == Qt::BackgroundRole && !entered(column))
        return QBrush(QPalette().color(QPalette::Window));
    return {};
}

QVariant StandardsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const QStringList headings{QStringLiteral("已知值"),   QStringLiteral("电压 (mV)"),
                                      QStringLiteral("读数次数"), QStringLiteral("标准差 (mV)"),
                                      QStringLiteral("使用"),     QStringLiteral("分段"),
                                      QStringLiteral("计算值"),   QStringLiteral("残差")};
    return headings.value(section);
}

Qt::ItemFlags StandardsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Used)
        return base | Qt::ItemIsUserCheckable;
    return entered(index.column()) ? base | Qt::ItemIsEditable : base;
}

bool StandardsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid())
        return false;
    StandardLine& line = lines_[index.row()];
    const int column = index.column();
    if (column == Used && role == Qt::CheckStateRole)
        line.used = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
    else if (entered(column) && role == Qt::EditRole)
        enteredText(line, column) = value.toString().trimmed();
    else
        return false;
    emit dataChanged(index, index);
    emit StandardsChanged();
    return true;
}

std::vector<CalibrationStandard> StandardsModel::Standards() const {
    std::vector<CalibrationStandard> standards;
    for (std::size_t row = 0; row < lines_.size(); ++row)
        if (!lines_[row].IsBlank())
            standards.push_back(lines_[row].Standard(int(row) + 1));
    return standards;
}

void StandardsModel::AddBlankLines(int count) {
    // The range includes its last row: 2 lines added to 3 take rows 3 to 4. The count must be at
    // least 1, or the range would end before it starts.
    beginInsertRows({}, rowCount(), rowCount() + count - 1);
    lines_.resize(lines_.size() + count);
    endInsertRows();
    emit StandardsChanged();
}

void StandardsModel::RemoveLine(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    lines_.erase(lines_.begin() + row);
    // Removed in step with the line, so that the results below stay beside their own standards.
    if (row < int(fitted_.size()))
        fitted_.erase(fitted_.begin() + row);
    endRemoveRows();
    emit StandardsChanged();
}

void StandardsModel::Append(const std::vector<StandardLine>& lines) {
    int filled = rowCount();
    // Only blank lines at the end give way; those in between stay. Of 5 lines with the last 2
    // blank, 3 are kept, and appending 3 more makes 6.
    while (filled > 0 && lines_[filled - 1].IsBlank())
        --filled;
    beginResetModel();
    lines_.resize(filled);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    fitted_.clear();
    endResetModel();
    emit StandardsChanged();
}

void StandardsModel::TakeReadings(int row, const QVector<float>& voltages) {
    if (row < 0 || row >= rowCount() || voltages.isEmpty())
        return;
    const double n = voltages.size();
    // The start value 0.0 makes the sum run in double; the floats' own type would round at each
    // step.
    const double mean = std::accumulate(voltages.begin(), voltages.end(), 0.0) / n;
    double squares = 0;
    for (const float v : voltages)
        squares += (v - mean) * (v - mean);
    StandardLine& line = lines_[row];
    // The mean as the single the conversion takes it as; the spread as far as it tells anything.
    line.voltage = SavedCoefficientText(static_cast<float>(mean));
    line.readings = QString::number(voltages.size());
    // The sample deviation, dividing by n - 1: for 10, 12 and 14 the mean is 12, the squares add
    // up to 8 and the spread is 2. A single reading would divide by zero, so its spread stays
    // empty.
    line.spread = voltages.size() > 1 ? FittedText(std::sqrt(squares / (n - 1))) : QString();
    emit dataChanged(index(row, Voltage), index(row, Spread));
    emit StandardsChanged();
}

void StandardsModel::ShowFit(const CalibrationFit& fit) {
    std::vector<std::optional<FittedStandard>> fitted(lines_.size());
    // Rows the fit has no point for stay without a result. The range check drops points whose line
    // the table does not have, for example after lines were removed.
    for (const FittedStandard& point : fit.points)
        if (point.standard.line >= 1 && point.standard.line <= int(fitted.size()))
            fitted[point.standard.line - 1] = point;
    setFitted(std::move(fitted));
}

void StandardsModel::ClearFit() {
    setFitted({});
}

void StandardsModel::setFitted(std::vector<std::optional<FittedStandard>> fitted) {
    fitted_ = std::move(fitted);
    // An empty table has no valid index to report. Otherwise the three result columns are
    // refreshed over all rows, which also wipes old results when fitted_ has become empty.
    if (rowCount() > 0)
        emit dataChanged(index(0, Branch), index(rowCount() - 1, Residual));
}
