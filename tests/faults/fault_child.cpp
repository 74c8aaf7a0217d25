// The writing side of the kill tests: writes in a loop and reports each
// write once it is complete, until it is killed.
#include "base/settings/GbkFile.h"
#include "base/settings/modIni.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/faults/FaultWork.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>

namespace {

void report(char kind, qint64 step) {
    const QByteArray line = kind + (" " + QByteArray::number(step) + "\n");
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.constData(), line.size());
}

// Each batch sets A of every original record to the step and adds one record:
// committed whole or not at all.
int batchWrites(const QString& database, qint64 step) {
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(database));
    KeepCoefficientHistory(connection);
    Recordset records;
    records.Open(QStringLiteral("select * from 泥沙"), connection, 1, Recordset::adLockBatchOptimistic);
    for (;; ++step) {
        ForEachRecord(records, [&] {
            if (records.Fields(QStringLiteral("类别")).Text() != QStringLiteral("批"))
                records.Fields(QStringLiteral("A")).SetValue(double(step));
            return true;
        });
        records.AddNew();
        records.Fields(QStringLiteral("类别")).SetValue(QStringLiteral("批"));
        records.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("n%1").arg(step));
        records.UpdateBatch();
        report('B', step);
    }
}

int fileSaves(const QString& folder, qint64 step) {
    const QDir dir(folder);
    for (;; ++step) {
        if (!WriteGbkFile(dir.filePath(QStringLiteral("log.txt")), ReportTextOf(step)).isEmpty())
            return 2;
        report('L', step);
        if (!WriteIni(QStringLiteral("DataBaseFilePath"), SettingsValueOf(step),
                      dir.filePath(QStringLiteral("UserDefault.ini")))
                 .isEmpty())
            return 2;
        report('I', step);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 1;
    const qint64 step = args[3].toLongLong();
    try {
        if (args[1] == QLatin1String("batch"))
            return batchWrites(args[2], step);
        if (args[1] == QLatin1String("save"))
            return fileSaves(args[2], step);
    } catch (...) {
        return 3;
    }
    return 1;
}
