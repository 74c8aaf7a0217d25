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
        chart->setWindowFlag(Qt::Window);
        chart->setAttribute(Qt::WA_DeleteOnClose);
        chart->setWindowTitle(QStringLiteral("图表 - %1 %2").arg(entry.run.row.value(2), QuantityName(entry.Kind())));
        chart->resize(900, 420);
        chart->show();
    });
}

void SaveRunSheetPdf(const LogEntry& entry) {
    const Toolkit::SaveAnswer answer = TheToolkit().SaveFileDialog(QStringLiteral("测量报告.pdf"));
    if (!answer.confirmed)
        return;
    QString problem;
    if (!Attempt([&] { problem = WriteLabSheetPdf(entry, answer.fileName); }))
        return;
    if (!problem.isEmpty())
        ShowWindowMsg(QStringLiteral("报告没有导出到“%1”:%2").arg(answer.fileName, problem));
}

void PrintRunSheet(const LogEntry& entry) {
    QPrinter printer;
    QString problem;
    if (!Attempt([&] { problem = PrintLabSheet(entry, printer); }))
        return;
    if (!problem.isEmpty())
        ShowWindowMsg(QStringLiteral("报告没有打印:%1").arg(problem));
}
