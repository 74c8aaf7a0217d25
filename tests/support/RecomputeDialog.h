#pragma once

#include "calc/MeasurementRun.h"
#include "calc/NumberText.h"
#include "tests/support/Bits.h"
#include "tests/support/NamedChild.h"

#include <QTabWidget>
#include <QTableWidget>

// The dialog of a run recomputed with other coefficients, as a user works
// it, and what its comparison must show.

// The row of the record (历史ID for a version) chosen on its page; false
// when the page lists no such row.
inline bool ChooseCoefficients(QWidget* dialog, bool version, const QString& id) {
    NamedChild<QTabWidget>(dialog, "tabSource")->setCurrentIndex(version ? 1 : 0);
    auto* grid = NamedChild<QTableWidget>(dialog, version ? "grdVersions" : "grdRecords");
    for (int row = 0; row < grid->rowCount(); ++row)
        if (grid->item(row, 0)->text() == id) {
            grid->setCurrentCell(row, 1);
            return true;
        }
    return false;
}

// The conversion's own run of the original voltages with the coefficient
// cells given (ID, 类别, 名称, A … U or K D, as texts).
inline Measurement ConvertedAgain(MeasurementKind kind, const QStringList& cells, const std::vector<float>& voltages) {
    return MeasureFromVoltages(
        kind, [&](int position) { return cells.value(position); }, voltages);
}

// Where the comparison differs from the original and the expected run,
// reading by reading, then the averages: each number's bits behind the
// text, and the text as the report prints it. Empty when it shows them.
inline QString ComparisonMismatch(QWidget* dialog, MeasurementKind kind, const Measurement& original,
                                  const Measurement& expected) {
    const auto text = [kind](double result) {
        return kind == MeasurementKind::Sediment ? NumberText(result) : NumberText(static_cast<float>(result));
    };
    auto* grid = NamedChild<QTableWidget>(dialog, "grdComparison");
    if (grid->rowCount() != 11 || grid->columnCount() != 5)
        return QStringLiteral("%1 rows, %2 columns").arg(grid->rowCount()).arg(grid->columnCount());
    for (int row = 0; row < 11; ++row) {
        const bool average = row == 10;
        const double voltage = average ? expected.voltageAverage : expected.voltages[row];
        const double before = average ? original.resultAverage : original.results[row];
        const double after = average ? expected.resultAverage : expected.results[row];
        const double numbers[] = {voltage, before, after, after - before};
        const QString texts[] = {NumberText(static_cast<float>(voltage)), text(before), text(after),
                                 text(after - before)};
        if (grid->item(row, 0)->text() != (average ? QStringLiteral("平均值") : QString::number(row + 1)))
            return QStringLiteral("row %1 is labelled %2").arg(row).arg(grid->item(row, 0)->text());
        for (int column = 1; column < 5; ++column) {
            const QTableWidgetItem* item = grid->item(row, column);
            if (BitsOf(item->data(Qt::UserRole).toDouble()) != BitsOf(numbers[column - 1]) ||
                item->text() != texts[column - 1])
                return QStringLiteral("row %1 column %2: %3 (%4), expected %5 (%6)")
                    .arg(row)
                    .arg(column)
                    .arg(item->text())
                    .arg(item->data(Qt::UserRole).toDouble(), 0, 'g', 17)
                    .arg(texts[column - 1])
                    .arg(numbers[column - 1], 0, 'g', 17);
        }
    }
    return QString();
}
