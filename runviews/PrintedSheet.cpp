/*
 * Paints titles, fields, tables and charts on a paged device, with the same code behind PDF and
 * printer. paintOn scales the painter so that one unit is a point of the A4 sheet, then gives the
 * caller's painting a SheetPainter. Its y_ is the running height: the parts draw there and move it
 * down, and needRoom starts a page and sets it back to 0. Parts must therefore be called in the
 * order they appear, a Caption directly before its table or chart. A PDF is finished in memory
 * before WriteFileSafely gets it.
 */
#include "runviews/PrintedSheet.h"

#include "base/settings/SafeFile.h"
#include "base/toolkit/Toolkit.h"

#include <QBuffer>
#include <QDateTime>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <numeric>

namespace {

const QString kFontFamily = QStringLiteral("WenQuanYi Zen Hei");
constexpr double kMarginMm = 15;
// The sheet is laid out in points; these are its sizes.
constexpr int kTitleSize = 20;
constexpr double kRow = 18;
constexpr double kGap = 12;
constexpr double kLabelWidth = 60;  // room for five characters in bold and a little gap
// Charts are laid out as on a screen of 96 pixels to the inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;
const QColor kHeadingShade(232, 232, 232);

// False when the device would not start a page.
bool paintOn(QPagedPaintDevice& device, const SheetPainting& paint) {
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const QSizeF sheet = SheetLayout().paintRect(QPageLayout::Point).size();
    // A page of another size than A4, chosen in the print dialog, gets the sheet scaled to fit.
    const double scale = std::min(device.width() / sheet.width(), device.height() / sheet.height());
    // On an A4 page at 1200 dots to the inch the scale is 1200 / 72, about 16.7. On other sizes
    // the smaller ratio wins, which keeps the proportions and leaves blank room in the other
    // direction.
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 0.6));
    SheetPainter page(painter, device, sheet);
    paint(page);
    // Ending the painter closes the document, so the PDF's bytes are complete when the caller
    // reads them.
    return painter.end();
}

}  // namespace

QPageLayout SheetLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

QFont SheetFont(int size, bool bold) {
    QFont font(kFontFamily);
    // A pixel size counts in the painter's units, here points. A point size would be converted by
    // the device's resolution and then scaled once more.
    font.setPixelSize(size);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString SheetTimeText(const QDateTime& time) {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return time.toLocalTime().toString(format) + QStringLiteral("(UTC ") + time.toUTC().toString(format) +
           QStringLiteral(")");
}

// Painter and device are held by reference and must outlive this object.
SheetPainter::SheetPainter(QPainter& painter, QPagedPaintDevice& device, const QSizeF& sheet)
    : painter_(painter), device_(device), sheet_(sheet) {}

void SheetPainter::Title(const QString& text) {
    painter_.setFont(SheetFont(kTitleSize, true));
    // From y_ = 0 the text gets 36 points, the rule stands at 40 and the next part starts at 46.
    const QRectF line(0, y_, sheet_.width(), kTitleSize * 1.8);
    painter_.drawText(line, Qt::AlignCenter, text);
    y_ = line.bottom() + 4;
    painter_.drawLine(QPointF(0, y_), QPointF(sheet_.width(), y_));
    y_ += kGap / 2;
}

void SheetPainter::Fields(const QList<Field>& line) {
    const double share = sheet_.width() / line.size();
    needRoom(kRow);
    // The tallest field decides, so the next line starts below every wrapped value.
    double height = kRow;
    for (int i = 0; i < line.size(); ++i)
        height = std::max(height, field(QRectF(i * share, y_, share, kRow), line[i]));
    y_ += height;
}

double SheetPainter::field(const QRectF& place, const Field& f) {
    painter_.setFont(SheetFont(kSheetTextSize, true));
    painter_.drawText(QRectF(place.left(), place.top(), kLabelWidth, kRow), Qt::AlignLeft | Qt::AlignVCenter, f.first);
    painter_.setFont(SheetFont(kSheetTextSize));
    const QRectF value(place.left() + kLabelWidth, place.top(), place.width() - kLabelWidth, kRow);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere;
    // Measured in a box of one row, then drawn in one grown by the excess: a value 30 points high
    // gets 18 + 12. Left at 18, the vertically centred text would rise above its line.
    const QRectF needed = painter_.boundingRect(value, flags, f.second);
    painter_.drawText(value.adjusted(0, 0, 0, std::max(0.0, needed.height() - kRow)), flags, f.second);
    return std::max(kRow, needed.height());
}

void SheetPainter::Table(const QList<QStringList>& rows, const QList<double>& columns, int textSize) {
    gap();
    // The heading and a first line stay together.
    needRoom(std::min<double>(2, rows.size()) * kRow);
    for (int r = 0; r < rows.size(); ++r) {
        // needRoom makes the same comparison, so the page turns and the heading is drawn again
        // before the row. About 757 points hold 42 rows, 41 of them below a repeated heading.
        if (r > 0 && y_ + kRow > sheet_.height()) {
            needRoom(kRow);
            row(rows.first(), columns, true, textSize);
        }
        row(rows[r], columns, r == 0, textSize);
    }
}

void SheetPainter::Table(const QList<QStringList>& rows, double column) {
    // value(0) gives an empty list when there are no rows, hence no columns.
    Table(rows, QList<double>(rows.value(0).size(), column));
}

void SheetPainter::row(const QStringList& cells, const QList<double>& columns, bool heading, int textSize) {
    painter_.setFont(SheetFont(textSize, heading));
    // Three columns of 120 on a sheet 510 wide start at (510 - 360) / 2 = 75.
    double left = (sheet_.width() - std::accumulate(columns.begin(), columns.end(), 0.0)) / 2;
    for (int c = 0; c < cells.size() && c < columns.size(); ++c) {
        const QRectF place(left, y_, columns[c], kRow);
        if (heading)
            painter_.fillRect(place, kHeadingShade);
        painter_.drawRect(place);
        painter_.drawText(place, Qt::AlignCenter, cells[c]);
        left += columns[c];
    }
    y_ += kRow;
}

void SheetPainter::Caption(const QString& text, double keep) {
    // Added before the room is checked, so the gap is dropped when the page turns and the caption
    // stands at the very top.
    y_ += kGap;
    needRoom(kRow + keep);
    painter_.setFont(SheetFont(kSheetTextSize + 1, true));
    painter_.drawText(QRectF(0, y_, sheet_.width(), kRow), Qt::AlignLeft | Qt::AlignVCenter, text);
    y_ += kRow;
    captioned_ = true;
}

void SheetPainter::gap() {
    if (!captioned_)
        y_ += kGap;
    // Cleared whether it was set or not, so a caption closes up only with the one part after it.
    captioned_ = false;
}

void SheetPainter::Chart(const ChartPainting& chart, double height, double least) {
    gap();
    needRoom(least);
    const QSizeF size(sheet_.width(), std::min(height, sheet_.height() - y_));
    painter_.save();
    painter_.translate(0, y_);
    painter_.scale(kPointsPerPixel, kPointsPerPixel);
    // A width of 510 points is handed over as 680 pixels, which the scale of 0.75 brings back to
    // 510.
    chart(painter_, QRectF(QPointF(), size / kPointsPerPixel));
    painter_.restore();
    y_ += size.height();
}

void SheetPainter::needRoom(double height) {
    // At the top of a page another one would offer no more room, so a part taller than the sheet
    // is drawn where it is.
    if (y_ == 0 || y_ + height <= sheet_.height())
        return;
    device_.newPage();
    y_ = 0;
}

QString WriteSheetPdf(const QString& title, const SheetPainting& paint, const QString& path) {
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setPageLayout(SheetLayout());
    writer.setTitle(title);
    writer.setCreator(ApplicationTitle());
    if (!paintOn(writer, paint))
        return QStringLiteral("无法生成 PDF 文件。");
    return WriteFileSafely(path, pdf.data());
}

QString PrintSheet(const QString& title, const SheetPainting& paint, QPrinter& printer) {
    // Set before the dialog, so that A4 is what the user starts from; paintOn fits the sheet to
    // another size chosen there.
    printer.setPageLayout(SheetLayout());
    printer.setDocName(title);
    if (!TheToolkit().PrintDialog(printer))
        return QString();
    if (!paintOn(printer, paint))
        return QStringLiteral("打印机无法开始打印,请检查打印机是否可用。");
    return QString();
}
