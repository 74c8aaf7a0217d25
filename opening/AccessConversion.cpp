#include "opening/AccessConversion.h"

#include "base/settings/modIni.h"
#include "base/toolkit/Toolkit.h"
#include "legacy/ConversionNames.h"
#include "legacy/JetFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// The tool installed beside the program; in a build tree built for the
// tests, the one built with it.
QString dbToolPath() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/veradun-dbtool");
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef VERADUN_DBTOOL_BUILT
    if (QFileInfo(QStringLiteral(VERADUN_DBTOOL_BUILT)).isExecutable())
        return QStringLiteral(VERADUN_DBTOOL_BUILT);
#endif
    return QStandardPaths::findExecutable(QStringLiteral("veradun-dbtool"));
}

bool folderTakesNewFiles(const QString& folder) {
    QTemporaryFile probe(folder + QStringLiteral("/.veradun-probe-XXXXXX"));
    return probe.open();
}

struct Outcome {
    bool converted = false;
    QString text;  // the summary, or why not
};

// Runs the import, showing the last line it reported; 取消 ends the tool,
// which then leaves no target behind. The process is followed by its
// signals, in a loop of this window's own until it has ended.
Outcome runImport(const QString& source, const QString& target) {
    QProcess tool;
    QEventLoop running;
    bool ended = false;
    bool cancelled = false;
    QString progress = QStringLiteral("正在转换“%1”…").arg(QFileInfo(source).fileName());
    QByteArray errors;
    const auto cancel = [&] {
        cancelled = true;
        tool.kill();
    };
    const auto end = [&] {
        ended = true;
        running.quit();
    };
    QObject::connect(&tool, &QProcess::readyReadStandardError, [&] {
        errors += tool.readAllStandardError();
        if (const qsizetype last = errors.lastIndexOf('\n'); last > 0)
            progress = QStringLiteral("正在转换:") + QString::fromUtf8(errors.left(last).split('\n').last()).trimmed();
        if (!ended)
            TheToolkit().ShowProgress(progress, cancel);
    });
    QObject::connect(&tool, &QProcess::finished, end);
    QObject::connect(&tool, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end();
    });
    tool.start(dbToolPath(), {QStringLiteral("import"), source, target});
    if (!ended) {
        TheToolkit().ShowProgress(progress, cancel);
        running.exec();
    }
    TheToolkit().ShowProgress(QString(), {});
    if (tool.error() == QProcess::FailedToStart)
        return {false, QStringLiteral("无法启动转换工具 veradun-dbtool:%1").arg(tool.errorString())};
    errors += tool.readAllStandardError();
    if (cancelled) {
        // The tool may have finished just before: what it made is dropped.
        if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
            QFile::remove(target);
            QFile::remove(EmptiedListPath(target));
        }
        return {false, QStringLiteral("转换已取消,没有改动任何文件。")};
    }
    // What ends the tool, 取消 aside, is as a rule the file it reads: it is
    // refused as the tool itself refuses a damaged file.
    if (tool.exitStatus() != QProcess::NormalExit)
        return {false, DamagedFileText(QStringLiteral("读取它的转换工具意外中止,没有改动任何文件。"))};
    if (tool.exitCode() != 0) {
        QString cause = QString::fromUtf8(errors).trimmed().split(QLatin1Char('\n')).last();
        cause.remove(QStringLiteral("错误: "));
        return {false, QStringLiteral("转换没有完成,没有改动任何文件:") + cause};
    }
    return {true, QString::fromUtf8(tool.readAllStandardOutput()).trimmed()};
}

void tell(const QString& text) {
    TheToolkit().MsgBox(text, Toolkit::OkOnly, ApplicationTitle());
}

// The new database takes the old file's name; the original keeps its bytes
// under a name that says what it is.
bool swapIntoPlace(const QString& path, const QString& converted) {
    const QString kept = KeptOriginalName(path);
    if (!QFile::rename(path, kept))
        return false;
    if (QFile::rename(converted, path))
        return true;
    QFile::rename(kept, path);
    return false;
}

// The list of coefficients that were no numbers follows the new database's name.
QString renamedList(QString summary, const QString& converted, const QString& path) {
    if (QFileInfo::exists(EmptiedListPath(converted)) &&
        QFile::rename(EmptiedListPath(converted), EmptiedListPath(path)))
        summary.replace(EmptiedListPath(converted), EmptiedListPath(path));
    return summary;
}

}  // namespace

QString WhyAccessConversionUnavailable() {
    if (!dbToolPath().isEmpty())
        return QString();
    return QStringLiteral(
        "转换它要用的工具 veradun-dbtool 没有找到:请安装 veradun 软件包"
        "(以 root 身份运行 apt-get install veradun),或把 veradun-dbtool 放在程序旁边,"
        "然后重新启动程序。");
}

QString OfferAccessConversion(const QString& path) {
    const QFileInfo info(path);
    const QString keptName = QFileInfo(KeptOriginalName(path)).fileName();
    if (TheToolkit().MsgBox(QStringLiteral("“%1”是旧版程序的 Access 数据库文件,Veradun 不能直接使用它。\n\n"
                                           "要把它转换为 Veradun 的数据库吗?所有记录会复制到一个新的数据库文件,"
                                           "放在原来的位置;原文件改名为“%2”保留,不会被修改。")
                                .arg(path, keptName),
                            Toolkit::YesNoQuestion, ApplicationTitle()) != Toolkit::Yes)
        return path;
    if (folderTakesNewFiles(info.absolutePath())) {
        const QString converted = info.dir().filePath(info.completeBaseName() + QStringLiteral(".veradun-new.mdb"));
        const Outcome outcome = runImport(path, converted);
        if (!outcome.converted) {
            tell(outcome.text);
            return path;
        }
        if (!swapIntoPlace(path, converted)) {
            tell(QStringLiteral("新数据库已建好,但无法放到原文件的位置,程序改用“%1”。").arg(converted));
            return converted;
        }
        tell(renamedList(outcome.text, converted, path) + QStringLiteral("\n原文件保留为“%1”。").arg(keptName));
        return path;
    }
    tell(QStringLiteral("文件夹“%1”不能写入新文件。请选择新数据库的保存位置。").arg(info.absolutePath()));
    const Toolkit::SaveAnswer chosen = TheToolkit().SaveFileDialog(QStringLiteral("Data.mdb"));
    if (!chosen.confirmed || chosen.fileName.isEmpty())
        return path;
    const Outcome outcome = runImport(path, chosen.fileName);
    if (!outcome.converted) {
        tell(outcome.text);
        return path;
    }
    // The Access file stays beside the program, where it would win at the
    // next start: that it was converted is remembered with the new place.
    QString problem = WriteIni(QStringLiteral("DataBaseFilePath"), chosen.fileName);
    if (problem.isEmpty())
        problem = WriteIni(QStringLiteral("ConvertedAccessFile"), path);
    tell(outcome.text + (problem.isEmpty()
                             ? QStringLiteral("\n新数据库在“%1”,程序以后都会使用它。").arg(chosen.fileName)
                             : QStringLiteral("\n新数据库在“%1”,但位置没有记住:%2").arg(chosen.fileName, problem)));
    return chosen.fileName;
}
