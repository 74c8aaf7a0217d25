#include "runviews/LabSheet.h"

#include "base/settings/SafeFile.h"
#include "base/toolkit/Toolkit.h"
#include "calc/NumberText.h"
#include "runviews/RunChart.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <utility>

namespace {

// A font every workstation has (the package depends on it), so that the
// Chinese comes out as text in it and is embedded, not left to a fallback.
const QString kFontFamily = QStringLiteral("WenQuanYi Zen Hei");
constexpr double kMarginMm = 15;
// The sheet is laid out in points; these are its sizes.
constexpr int kTitleSize = 20;
constexpr int kTextSize = 10;
constexpr double kRow = 18;
constexpr double kGap = 12;
constexpr double kLabelWidth = 52;
constexpr double kTableColumn = 85;
constexpr double kReadingsColumn = 120;
// Taller would only stretch the plots; what is left below stays blank.
constexpr double kChartHeight = 280;
// The chart is laid out as on a screen of 96 pixels to the inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;

using Field = std::pair<QString, QString>;

QPageLayout sheetLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

QFont sheetFont(int size, bool bold = false) {
    QFont font(kFontFamily);
    // Sizes in the painter's units, the sheet's points, whatever the device's resolution.
    font.setPixelSize(size);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString resultText(MeasurementKind kind, double result) {
    // Water temperatures are singles and printed as such, as the report does.
    return kind == MeasurementKind::Sediment ? NumberText(result) : NumberText(static_cast<float>(result));
}

QString sheetTitle(const LogEntry& entry) {
    return QuantityName(entry.Kind()) + QStringLiteral("测量报告");
}

QString timeText(const QDateTime& time) {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return time.toLocalTime().toString(format) + QStringLiteral("(UTC ") + time.toUTC().toString(format) +
           QStringLiteral(")");
}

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
    for (std::size_t k = 0; k < m.voltages.size() && k < m.results.size(); ++k)
        rows.append({QString::number(k + 1), NumberText(m.voltages[k]), resultText(kind, m.results[k])});
    rows.append({QStringLiteral("平均值"), NumberText(static_cast<float>(m.voltageAverage)),
                 resultText(kind, m.resultAverage)});
    return rows;
}

// Paints top-down, keeping the height used so far.
class SheetPainter {
public:
    SheetPainter(QPainter& painter, const QSizeF& sheet) : painter_(painter), sheet_(sheet) {}

    void title(const QString& text) {
        painter_.setFont(sheetFont(kTitleSize, true));
        const QRectF line(0, y_, sheet_.width(), kTitleSize * 1.8);
        painter_.drawText(line, Qt::AlignCenter, text);
        y_ = line.bottom() + 4;
        painter_.drawLine(QPointF(0, y_), QPointF(sheet_.width(), y_));
        y_ += kGap / 2;
    }

    // Fields side by side, each a label and a value that wraps within its share of the line.
    void fields(const QList<Field>& line) {
        const double share = sheet_.width() / line.size();
        double height = kRow;
        for (int i = 0; i < line.size(); ++i)
            height = std::max(height, field(QRectF(i * share, y_, share, kRow), line[i]));
        y_ += height;
    }

    // A centred grid of equal columns, the first row its heading.
    void table(const QList<QStringList>& rows, double column) {
        y_ += kGap;
        for (int r = 0; r < rows.size(); ++r) {
            painter_.setFont(sheetFont(kTextSize, r == 0));
            const double left = (sheet_.width() - column * rows[r].size()) / 2;
            for (int c = 0; c < rows[r].size(); ++c)
                cell(QRectF(left + c * column, y_, column, kRow), rows[r][c], r == 0);
            y_ += kRow;
        }
    }

    void chart(const RunChart& chart) {
        y_ += kGap;
        const QSizeF size(sheet_.width(), std::min(kChartHeight, sheet_.height() - y_));
        painter_.save();
        painter_.translate(0, y_);
        painter_.scale(kPointsPerPixel, kPointsPerPixel);
        chart.Render(painter_, QRectF(QPointF(), size / kPointsPerPixel));
        painter_.restore();
        y_ += size.height();
    }

private:
    double field(const QRectF& place, const Field& f) {
        painter_.setFont(sheetFont(kTextSize, true));
        painter_.drawText(QRectF(place.left(), place.top(), kLabelWidth, kRow), Qt::AlignLeft | Qt::AlignVCenter,
                          f.first);
        painter_.setFont(sheetFont(kTextSize));
        const QRectF value(place.left() + kLabelWidth, place.top(), place.width() - kLabelWidth, kRow);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere;
        const QRectF needed = painter_.boundingRect(value, flags, f.second);
        painter_.drawText(value.adjusted(0, 0, 0, std::max(0.0, needed.height() - kRow)), flags, f.second);
        return std::max(kRow, needed.height());
    }

    void cell(const QRectF& place, const QString& text, bool heading) {
        if (heading)
            painter_.fillRect(place, QColor(232, 232, 232));
        painter_.drawRect(place);
        painter_.drawText(place, Qt::AlignCenter, text);
    }

    QPainter& painter_;
    QSizeF sheet_;
    double y_ = 0;
};

void paintSheet(const LogEntry& entry, const RunChart& chart, QPainter& painter, const QPaintDevice& device) {
    const QSizeF sheet = sheetLayout().paintRect(QPageLayout::Point).size();
    // A page of another size than A4, chosen in the print dialog, gets the sheet scaled to fit.
    const double scale = std::min(device.width() / sheet.width(), device.height() / sheet.height());
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 0.6));

    const QStringList& row = entry.run.row;
    SheetPainter page(painter, sheet);
    page.title(sheetTitle(entry));
    page.fields({{QStringLiteral("时间"), timeText(entry.time)}});
    page.fields({{QStringLiteral("用户"), entry.user}, {QStringLiteral("计算机"), entry.computer}});
    page.fields({{QStringLiteral("来源"), entry.run.source}});
    page.fields({{QStringLiteral("记录 ID"), row.value(0)},
                 {QStringLiteral("名称"), row.value(2)},
                 {QStringLiteral("类别"), row.value(1)}});
    page.table(coefficientRows(entry), kTableColumn);
    page.table(readingRows(entry), kReadingsColumn);
    page.chart(chart);
}

// False when the device would not start a page.
bool printSheet(const LogEntry& entry, QPagedPaintDevice& device) {
    const RunChart chart(entry);  // may throw, before a document is begun
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    paintSheet(entry, chart, painter, device);
    return painter.end();
}

}  // namespace

QString WriteLabSheetPdf(const LogEntry& entry, const QString& path) {
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setPageLayout(sheetLayout());
    writer.setTitle(sheetTitle(entry));
    writer.setCreator(ApplicationTitle());
    if (!printSheet(entry, writer))
        return QStringLiteral("无法生成 PDF 文件。");
    return WriteFileSafely(path, pdf.data());
}

QString PrintLabSheet(const LogEntry& entry, QPrinter& printer) {
    printer.setPageLayout(sheetLayout());
    printer.setDocName(sheetTitle(entry));
    if (!TheToolkit().PrintDialog(printer))
        return QString();
    if (!printSheet(entry, printer))
        return QStringLiteral("打印机无法开始打印,请检查打印机是否可用。");
    return QString();
}
