#pragma once

#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <functional>

// What a run of one of the project's programs printed, and how it ended
// (-1 when it did not end by itself).
struct ToolRun {
    int exitCode;
    QString out;
    QString err;
    QByteArray outBytes;  // standard output as written, a byte-order mark included
};

// Runs the program and waits with the event loop running, so that a server
// of the test can answer it meanwhile. childSetup runs in the child before
// the program starts (a resource limit, say).
inline ToolRun RunTool(const QString& program, const QStringList& args, const std::function<void()>& childSetup = {}) {
    QProcess tool;
    if (childSetup)
        tool.setChildProcessModifier(childSetup);
    QSignalSpy finished(&tool, &QProcess::finished);
    tool.start(program, args);
    if (!finished.wait(60000)) {
        tool.kill();
        tool.waitForFinished();
    }
    const QByteArray out = tool.readAllStandardOutput();
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, QString::fromUtf8(out),
            QString::fromUtf8(tool.readAllStandardError()), out};
}
