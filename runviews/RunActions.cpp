/*
 * Carries out what a user asks of a run: its chart in a window, its sheet as a PDF or on paper.
 * The sheet actions only supply names and a function to ExportSheetPdf and PrintSheetOnPrinter,
 * which call it inside Attempt. Failure thus has two ways out, an exception through Attempt and a
 * returned text through ShowWindowMsg.
 */
#include "runviews/RunActions.h"

#include "base/toolkit/Toolkit.h"
#include "runviews/LabSheet.h"
#include "runviews/RunChart.h"
#include "ui/Attempt.h"
#include "ui/modFunction.h"

#include <QPrinter>

void ShowRunChart(const LogEntry& entry, QWidget* parent) {
    Attempt([&] {
        auto* chart = new RunChart(entry, parent);
        chart->setObjectName(QStringLiteral("frmRunChart"));
        // A widget with a parent would otherwise be placed inside it. The window deletes itself on
        // closing, as no pointer to it is kept here.
        chart->setWindowFlag(Qt::Window);
        chart->setAttribute(Qt::WA_DeleteOnClose);
        chart->setWindowTitle(QStringLiteral("图表 - %1 %2").arg(entry.run.row.value(2), QuantityName(entry.Kind())));
        chart->resize(900, 420);
        chart->show();
    });
}

void SaveRunSheetPdf(const LogEntry& entry) {
    ExportSheetPdf(QStringLiteral("测量报告.pdf"), QStringLiteral("报告"),
                   [&entry](const QString& path) { return WriteLabSheetPdf(entry, path); });
}

void PrintRunSheet(const LogEntry& entry) {
    PrintSheetOnPrinter(QStringLiteral("报告"), [&entry](QPrinter& printer) { return PrintLabSheet(entry, printer); });
}

void ExportSheetPdf(const QString& presetName, const QString& what,
                    const std::function<QString(const QString&)>& write) {
    const Toolkit::SaveAnswer answer = TheToolkit().SaveFileDialog(presetName, QStringLiteral("PDF 文件 (*.pdf)"));
    if (!answer.confirmed)
        return;
    QString problem;
    if (!Attempt([&] { problem = write(answer.fileName); }))
        return;
    if (!problem.isEmpty())
        ShowWindowMsg(QStringLiteral("%1没有导出到“%2”:%3").arg(what, answer.fileName, problem));
}

void PrintSheetOnPrinter(const QString& what, const std::function<QString(QPrinter&)>& print) {
    QPrinter printer;
    QString problem;
    // The lab sheet's print dialog opens within this call; cancelling it returns an empty text and
    // so shows no message.
    if (!Attempt([&] { problem = print(printer); }))
        return;
    if (!problem.isEmpty())
        ShowWindowMsg(QStringLiteral("%1没有打印:%2").arg(what, problem));
}
