/*
 * Turns pasted text into standard lines in one pass. ParsePastedStandards cuts the text into rows
 * and cells, lets the first row that is not blank choose the column positions, and hands every
 * other filled row to lineOf, which builds the line or throws. A throw refuses that row alone: its
 * text is collected and the rows after it are still read.
 */
#include "calibration/StandardsPaste.h"

#include <QRegularExpression>

#include <array>
#include <optional>
#include <utility>

namespace {

enum Column { Known, Voltage, Readings, Spread, Used, ColumnCount };

const std::array<QString, ColumnCount> kNames{QStringLiteral("已知值"), QStringLiteral("电压"),
                                              QStringLiteral("读数次数"), QStringLiteral("电压标准差"),
                                              QStringLiteral("使用")};

// Where each column's cell stands in a line; none for a column not given.
using Positions = std::array<std::optional<qsizetype>, ColumnCount>;

Positions inOrder() {
    Positions positions;
    for (int column = 0; column < ColumnCount; ++column)
        positions[column] = column;
    return positions;
}

// The positions a header line names, when it names the two that must be there.
std::optional<Positions> fromHeader(const QStringList& cells) {
    // Unknown names are passed over, and a name given twice keeps its last place. The cells 电压,
    // 备注, 已知值 give Voltage 0 and Known 2, and the other columns stay empty.
    Positions positions;
    for (qsizetype i = 0; i < cells.size(); ++i)
        for (int column = 0; column < ColumnCount; ++column)
            if (cells[i].trimmed() == kNames[column])
                positions[column] = i;
    if (!positions[Known] || !positions[Voltage])
        return std::nullopt;
    return positions;
}

// QStringList::value gives an empty text past the end, so a row may stop short of its last
// columns.
QString cellAt(const QStringList& cells, const std::optional<qsizetype>& position) {
    return position ? cells.value(*position).trimmed() : QString();
}

// The line, or why not.
StandardLine lineOf(const QStringList& cells, const Positions& positions, bool byHeader, int number) {
    if (!byHeader && cells.size() > ColumnCount)
        throw CalibrationError(
            QStringLiteral("第 %1 行:有 %2 列,最多 %3 列(已知值、电压、读数次数、电压标准差、使用)。")
                .arg(number)
                .arg(cells.size())
                .arg(int(ColumnCount)));
    StandardLine line{cellAt(cells, positions[Known]), cellAt(cells, positions[Voltage]),
                      cellAt(cells, positions[Readings]), cellAt(cells, positions[Spread]), true};
    const QString used = cellAt(cells, positions[Used]);
    // An empty or absent 使用 leaves the line used.
    if (used == QStringLiteral("否"))
        line.used = false;
    else if (!used.isEmpty() && used != QStringLiteral("是"))
        throw CalibrationError(QStringLiteral("第 %1 行:使用“%2”应为“是”或“否”。").arg(number).arg(used));
    // Read once here, so that a line the fit could not read is named now.
    line.Standard(number);
    return line;
}

}  // namespace

PastedStandards ParsePastedStandards(const QString& text) {
    PastedStandards pasted;
    // The pair \r\n stands first, so that a Windows line end is not taken for two, which would
    // shift the line numbers below.
    const QStringList rows = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    Positions positions = inOrder();
    bool byHeader = false;
    bool first = true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char('\t'));
        if (rows[i].trimmed().isEmpty())
            continue;
        // Blank rows before it do not use up the first row's chance to be a header.
        if (std::exchange(first, false)) {
            if (const std::optional<Positions> named = fromHeader(cells)) {
                positions = *named;
                byHeader = true;
                continue;
            }
        }
        try {
            pasted.lines.push_back(lineOf(cells, positions, byHeader, int(i + 1)));
        } catch (const CalibrationError& refused) {
            pasted.refused << refused.Description();
        }
    }
    return pasted;
}
