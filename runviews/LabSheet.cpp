/*
 * Turns one logged run into a painting, a function that sends title, fields, two tables and the
 * chart to a SheetPainter in page order, and passes it to WriteSheetPdf or PrintSheet. Both entry
 * points build the RunChart first, and the painting only refers to it and to the entry, so both
 * must live until the painting is done. Missing coefficients come out as an exception, a failed
 * output as text.
 */
#include "runviews/LabSheet.h"

#include "calc/NumberText.h"
#include "runviews/PrintedSheet.h"
#include "runviews/RunChart.h"

namespace {

constexpr double kTableColumn = 85;
constexpr double kReadingsColumn = 120;
// Taller would only stretch the plots; what is left below stays blank.
constexpr double kChartHeight = 280;

QString resultText(MeasurementKind kind, double result) {
    // Water temperatures are singles and printed as such, as the report does.
    return kind == MeasurementKind::Sediment ? NumberText(result) : NumberText(static_cast<float>(result));
}

QString sheetTitle(const LogEntry& entry) {
    return QuantityName(entry.Kind()) + QStringLiteral("测量报告");
}

// The names become the heading and so set the number of columns. Values beyond that would not be
// drawn, but RunChart, made beforehand, has already refused a count that differs from the names.
QList<QStringList> coefficientRows(const LogEntry& entry) {
    QStringList values;
    for (float c : entry.run.measurement.coefficients)
        values << NumberText(c);
    return {entry.CoefficientNames(), values};
}

QList<QStringList> readingRows(const LogEntry& entry) {
    const MeasurementKind kind = entry.Kind();
    const Measurement& m = entry.run.measurement;
    QList<QStringList> rows{{QStringLiteral("序号"), QStringLiteral("电压 (mV)"), QuantityName(kind)}};
    // Stops at the shorter list, so a voltage without a result, or the reverse, gets no line.
    for (std::size_t k = 0; k < m.voltages.size() && k < m.results.size(); ++k)
        rows.append({QString::number(k + 1), NumberText(m.voltages[k]), resultText(kind, m.results[k])});
    rows.append({QStringLiteral("平均值"), NumberText(static_cast<float>(m.voltageAverage)),
                 resultText(kind, m.resultAverage)});
    return rows;
}

SheetPainting paintingOf(const LogEntry& entry, const RunChart& chart) {
    return [&entry, &chart](SheetPainter& page) {
        const QStringList& row = entry.run.row;
        page.Title(sheetTitle(entry));
        page.Fields(
            {{QStringLiteral("测量 ID"), entry.id > 0 ? QString::number(entry.id) : QStringLiteral("未记入测量记录")}});
        page.Fields({{QStringLiteral("时间"), SheetTimeText(entry.time)}});
        page.Fields({{QStringLiteral("用户"), entry.user}, {QStringLiteral("计算机"), entry.computer}});
        page.Fields({{QStringLiteral("来源"), entry.run.source}});
        // Cells are taken by position: 0 the ID, 1 the 类别, 2 the 名称. value() gives an empty text
        // where the row is shorter.
        page.Fields({{QStringLiteral("记录 ID"), row.value(0)},
                     {QStringLiteral("名称"), row.value(2)},
                     {QStringLiteral("类别"), row.value(1)}});
        if (const QString since = SinceRunText(entry); !since.isEmpty())
            page.Fields({{QStringLiteral("记录现状"), since}});
        page.Table(coefficientRows(entry), kTableColumn);
        page.Table(readingRows(entry), kReadingsColumn);
        // With 0 as the least height the chart takes what is left of the page, up to 280 points,
        // and moves to a new one only when the gap above it already passes the bottom edge.
        page.Chart([&chart](QPainter& painter, const QRectF& target) { chart.Render(painter, target); }, kChartHeight,
                   0);
    };
}

}  // namespace

QString WriteLabSheetPdf(const LogEntry& entry, const QString& path) {
    const RunChart chart(entry);  // may throw, before a document is begun
    return WriteSheetPdf(sheetTitle(entry), paintingOf(entry, chart), path);
}

QString PrintLabSheet(const LogEntry& entry, QPrinter& printer) {
    const RunChart chart(entry);
    return PrintSheet(sheetTitle(entry), paintingOf(entry, chart), printer);
}
