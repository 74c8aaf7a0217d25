#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// What one of poppler's tools (pdftotext, pdfinfo, pdffonts) prints about a
// file; fails the running test when it cannot read it.
inline QString PopplerOutput(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QTest::qFail(qPrintable(tool + ": " + QString::fromUtf8(process.readAllStandardError())), __FILE__, __LINE__);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}
