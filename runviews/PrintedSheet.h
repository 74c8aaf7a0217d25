#pragma once

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QDateTime;
class QPagedPaintDevice;
class QPainter;
class QPrinter;

// The A4 sheets the program hands out, a run's lab sheet and a
// calibration's certificate: laid out in points within 15 mm margins, in
// a Chinese font every workstation has, so that the text comes out as text
// in it and is embedded. The PDF and the printer get the same painting.

QPageLayout SheetLayout();
// Sizes in the painter's units, the sheet's points, whatever the device's resolution.
QFont SheetFont(int size, bool bold = false);

// A moment as the sheets print it: the local time with UTC after it.
QString SheetTimeText(const QDateTime& time);

constexpr int kSheetTextSize = 10;

// Paints top-down, keeping the height used so far; what does not fit on
// the page goes on at the top of the next.
class SheetPainter {
public:
    using Field = std::pair<QString, QString>;
    // Draws a chart into a rectangle of the painter's units, laid out as on
    // a screen of that many pixels.
    using ChartPainting = std::function<void(QPainter& painter, const QRectF& target)>;

    SheetPainter(QPainter& painter, QPagedPaintDevice& device, const QSizeF& sheet);

    void Title(const QString& text);
    // Fields side by side, each a label and a value that wraps within its share of the line.
    void Fields(const QList<Field>& line);
    // A centred grid, the first row its heading, in columns of these widths;
    // a table longer than the page goes on over the next, its heading
    // repeated there.
    void Table(const QList<QStringList>& rows, const QList<double>& columns, int textSize = kSheetTextSize);
    // The same in equal columns.
    void Table(const QList<QStringList>& rows, double column);
    // A caption over the table or chart that follows, kept on the page
    // with at least `keep` of it.
    void Caption(const QString& text, double keep);
    // A chart of at most `height` across the sheet's width, on a new page
    // when less than `least` is left on this one.
    void Chart(const ChartPainting& chart, double height, double least);

private:
    double field(const QRectF& place, const Field& f);
    void row(const QStringList& cells, const QList<double>& columns, bool heading, int textSize);
    // The room above a table or a chart, but right under its caption.
    void gap();
    // Starts a new page unless `height` still fits on this one.
    void needRoom(double height);

    QPainter& painter_;
    QPagedPaintDevice& device_;
    QSizeF sheet_;
    double y_ = 0;
    bool captioned_ = false;
};

// Paints the whole sheet. What may fail is made before, so that no
// document is begun for a sheet that cannot be painted.
using SheetPainting = std::function<void(SheetPainter& sheet)>;

// "" once the whole PDF is on disk, otherwise why not, in Chinese; a failed
// write leaves no part of a file and any earlier file at path as it was.
QString WriteSheetPdf(const QString& title, const SheetPainting& paint, const QString& path);

// Sets the printer to A4, lets the user choose through the toolkit's print
// dialog and prints there. "" when printed or cancelled, otherwise why the
// printer could not start, in Chinese.
QString PrintSheet(const QString& title, const SheetPainting& paint, QPrinter& printer);
