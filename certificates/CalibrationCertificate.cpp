/*
 * Lays a calibration certificate out as a sheet and sends it to a PDF or a printer. Both ways load
 * the fit into a chart first and then hand over the same painting function, so file and paper get
 * the same content in the same order. A saved calibration becomes a certificate in a separate
 * step.
 */
#include "certificates/CalibrationCertificate.h"

#include "certificates/CalibrationChart.h"
#include "certificates/FitTables.h"
#include "runviews/PrintedSheet.h"
#include "runviews/RunChart.h"

#include <QPainter>

namespace {

constexpr double kCoefficientColumn = 80;
// The standards' columns: line, known, voltage, readings, spread, used,
// branch, fitted, residual, relative residual; together the sheet's width.
const QList<double> kStandardColumns{28, 56, 60, 46, 56, 30, 30, 64, 64, 66};
// One width for each of BranchTable's six columns, in its order: a column added there needs a
// width here. They add up to 490, against 500 for the standards.
const QList<double> kBranchColumns{40, 44, 176, 80, 80, 70};
constexpr int kStandardsTextSize = 9;
// The two charts want this much of the height, and are put on a page of
// their own rather than squeezed below this.
constexpr double kChartHeight = 420;
constexpr double kLeastChartHeight = 300;

QString titleOf(const CalibrationCertificate& certificate) {
    return QuantityName(certificate.fit.kind) + QStringLiteral("传感器率定证书");
}

QString orNone(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Only ids above 0 are printed. A 0, for a fit not saved or no record, gives the caller's own
// wording instead.
QString idText(qint64 id, const QString& none) {
    return id > 0 ? QString::number(id) : none;
}

// The returned function holds references, not copies: certificate and chart must both outlive its
// last call.
SheetPainting paintingOf(const CalibrationCertificate& certificate, const CalibrationChart& chart) {
    return [&certificate, &chart](SheetPainter& page) {
        const CalibrationFit& fit = certificate.fit;
        page.Title(titleOf(certificate));
        page.Fields({{QStringLiteral("时间"), SheetTimeText(certificate.time)}});
        page.Fields({{QStringLiteral("率定 ID"), idText(certificate.calibrationId, QStringLiteral("未保存"))},
                     {QStringLiteral("用户"), orNone(certificate.user)},
                     {QStringLiteral("计算机"), orNone(certificate.computer)}});
        page.Fields({{QStringLiteral("表"), certificate.table},
                     {QStringLiteral("记录 ID"), idText(certificate.recordId, QStringLiteral("—"))},
                     {QStringLiteral("类别"), orNone(certificate.category)},
                     {QStringLiteral("名称"), orNone(certificate.name)}});
        page.Fields({{QStringLiteral("原因"), orNone(certificate.reason)}});
        // An empty note leaves its row out, where the other optional texts show a dash.
        if (!certificate.note.isEmpty())
            page.Fields({{QStringLiteral("说明"), certificate.note}});
        page.Caption(QStringLiteral("系数(按保存的值)"), 36);
        page.Table(CoefficientTable(fit), kCoefficientColumn);
        page.Caption(QStringLiteral("拟合统计"), 36);
        page.Table(BranchTable(fit), kBranchColumns);
        for (const SummaryLine& line : FitSummary(fit))
            page.Fields(line);
        page.Caption(QStringLiteral("标准"), 36);
        page.Table(StandardsTable(fit), kStandardColumns, kStandardsTextSize);
        page.Caption(QStringLiteral("率定曲线与残差"), kLeastChartHeight);
        page.Chart([&chart](QPainter& painter, const QRectF& target) { chart.Render(painter, target); }, kChartHeight,
                   kLeastChartHeight);
    };
}

}  // namespace

// The chart is never shown on screen; Render lays it out for the page. It needs its fit before
// painting, since it is constructed without any standards.
QString WriteCertificatePdf(const CalibrationCertificate& certificate, const QString& path) {
    CalibrationChart chart;
    chart.ShowFit(certificate.fit);
    return WriteSheetPdf(titleOf(certificate), paintingOf(certificate, chart), path);
}

QString PrintCertificate(const CalibrationCertificate& certificate, QPrinter& printer) {
    CalibrationChart chart;
    chart.ShowFit(certificate.fit);
    return PrintSheet(titleOf(certificate), paintingOf(certificate, chart), printer);
}

// Filled by position in the order of the struct's fields. Many neighbours are strings, so a swap
// would go unnoticed by the compiler.
CalibrationCertificate CertificateOfSaved(const SavedCalibration& saved) {
    return {RefittedCalibration(saved),
            saved.table,
            saved.recordId,
            saved.category,
            saved.name,
            saved.id,
            saved.time,
            saved.user,
            saved.computer,
            saved.reason,
            saved.note};
}
