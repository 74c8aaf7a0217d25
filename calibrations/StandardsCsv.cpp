/*
 * Turns the bytes of a CSV file into calibration standards in file order. The first row becomes
 * the trimmed header, which must hold both required columns before any data row is read. Then a
 * short-lived StandardLine converts a row by looking its fields up by column name, while a running
 * count supplies the editor line for messages. The first bad field throws, so the caller gets the
 * whole list or none of it.
 */
#include "calibrations/StandardsCsv.h"

#include "csv/Csv.h"
#include "recordset/ValueText.h"

#include <optional>

namespace {

const QString kKnown = QStringLiteral("已知值");
const QString kVoltage = QStringLiteral("电压");
const QString kReadings = QStringLiteral("读数次数");
const QString kSpread = QStringLiteral("电压标准差");
const QString kUsed = QStringLiteral("使用");

// A line break inside a quoted field starts a new line for an editor,
// though not a new row.
int linesOf(const QStringList& row) {
    int lines = 1;
    for (const QString& field : row)
        lines += static_cast<int>(field.count(QLatin1Char('\n')));
    return lines;
}

// Holds references to the header and the row, so both must outlive it; it is built and used within
// one expression.
class StandardLine {
public:
    StandardLine(const QStringList& header, const QStringList& row, int line)
        : header_(header), row_(row), line_(line) {}

    CalibrationStandard standard() const {
        CalibrationStandard standard;
        standard.line = line_;
        standard.known = required(kKnown);
        standard.voltage = required(kVoltage);
        if (const std::optional<double> readings = number(kReadings)) {
            // The cast drops any fraction, so 3.5 becomes 3, differs and is refused, while 3.0 and
            // 0 pass.
            if (*readings < 0 || *readings != static_cast<int>(*readings))
                refuse(QStringLiteral("%1“%2”不是读数的次数。").arg(kReadings, Abbreviated(field(kReadings))));
            standard.readings = static_cast<int>(*readings);
        }
        standard.spread = number(kSpread);
        standard.used = used();
        return standard;
    }

private:
    // An absent column and a row too short to reach it both read as empty text, which is how
    // optional columns may be left out. Of two columns with the same name the first counts.
    QString field(const QString& column) const {
        const qsizetype at = header_.indexOf(column);
        return at < 0 ? QString() : row_.value(at).trimmed();
    }
    [[noreturn]] void refuse(const QString& why) const {
        throw CsvError(QStringLiteral("第 %1 行:%2").arg(line_).arg(why));
    }
    // Rethrows the parser's complaint with the line and column added, which CsvNumber is not
    // given.
    std::optional<double> number(const QString& column) const {
        try {
            return CsvNumber(field(column));
        } catch (const CsvError& error) {
            refuse(column + QStringLiteral(":") + error.Description());
        }
    }
    double required(const QString& column) const {
        const std::optional<double> value = number(column);
        if (!value)
            refuse(QStringLiteral("缺少%1。").arg(column));
        return *value;
    }
    bool used() const {
        const QString text = field(kUsed);
        if (text.isEmpty() || text == QStringLiteral("是"))
            return true;
        if (text == QStringLiteral("否"))
            return false;
        refuse(QStringLiteral("%1只能是“是”或“否”,不能是“%2”。").arg(kUsed, Abbreviated(text)));
    }

    const QStringList& header_;
    const QStringList& row_;
    int line_;
};

bool blank(const QStringList& row) {
    for (const QString& field : row)
        if (!field.trimmed().isEmpty())
            return false;
    return true;
}

}  // namespace

std::vector<CalibrationStandard> ReadStandardsCsv(const QByteArray& bytes) {
    const CsvRows rows = ReadCsv(bytes).rows;
    if (rows.empty())
        throw CsvError(QStringLiteral("文件是空的:第一行应当是列名(%1、%2)。").arg(kKnown, kVoltage));
    QStringList header;
    for (const QString& name : rows.front())
        header << name.trimmed();
    for (const QString& column : {kKnown, kVoltage})
        if (!header.contains(column))
            throw CsvError(
                QStringLiteral("第 1 行:没有“%1”列。第一行应当是列名,至少有 %2 和 %3。").arg(column, kKnown, kVoltage));
    std::vector<CalibrationStandard> standards;
    int line = linesOf(rows.front()) + 1;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!blank(rows[i]))
            standards.push_back(StandardLine(header, rows[i], line).standard());
        // Blank rows are skipped as standards but still counted here, or later line numbers would
        // fall short.
        line += linesOf(rows[i]);
    }
    return standards;
}
