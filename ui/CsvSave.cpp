/*
 * Asks for a file name, builds the CSV and writes it, showing a message if either step fails.
 */
#include "ui/CsvSave.h"

#include "base/settings/SafeFile.h"
#include "base/toolkit/Toolkit.h"
#include "ui/Attempt.h"
#include "ui/modFunction.h"

void SaveCsvFile(const QString& presetName, const std::function<CsvRows()>& rows) {
    const Toolkit::SaveAnswer answer = TheToolkit().SaveFileDialog(presetName);
    if (!answer.confirmed)
        return;
    QByteArray csv;
    // The rows are asked for only after the user confirmed; a failure leaves the file untouched.
    if (!Attempt([&] { csv = CsvBytes(rows()); }))
        return;
    if (const QString problem = WriteFileSafely(answer.fileName, csv); !problem.isEmpty())
        ShowWindowMsg(QStringLiteral("CSV 没有保存到“%1”:%2").arg(answer.fileName, problem));
}
