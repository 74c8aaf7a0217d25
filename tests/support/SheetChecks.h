#pragma once

#include "tests/support/ScriptedToolkit.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// What every printed sheet (a run's lab sheet, a calibration certificate)
// owes its user, whatever it shows.

// Written into a folder that is not there: refused in Chinese, nothing made.
inline void CheckPdfRefusedInMissingFolder(const QTemporaryDir& dir, const QString& file,
                                           const std::function<QString(const QString& path)>& write) {
    const QString path = dir.filePath(QStringLiteral("无此文件夹/") + file);
    const QString reason = write(path);
    QVERIFY(reason.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QDir(dir.filePath(QStringLiteral("无此文件夹"))).exists());
}

// Printed through the toolkit's print dialog, on a printer that writes a
// PDF: cancelled, nothing is printed; confirmed, the file is there. The
// path of what was printed, for the caller to look into.
inline QString CheckPrintedThroughDialog(const QTemporaryDir& dir, bool confirmed,
                                         const std::function<QString(QPrinter&)>& print) {
    ScriptedToolkit toolkit;
    toolkit.printAnswers << confirmed;
    const QString path = dir.filePath(QStringLiteral("printed-") + QTest::currentDataTag() + QStringLiteral(".pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    [&] { QCOMPARE(print(printer), QString()); }();
    [&] { QCOMPARE(toolkit.count(QStringLiteral("PrintDialog")), 1); }();
    [&] { QCOMPARE(QFile::exists(path), confirmed); }();
    return path;
}
