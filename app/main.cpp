#include "app/AppIdentity.h"
#include "app/FormCatalog.h"
#include "app/mdiFrm.h"
#include "base/forms/QtToolkit.h"
#include "currentdb/OpeningHost.h"
#include "currentdb/clsCurrentDb.h"
#include "opening/OpeningDialogue.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTextStream>
#include <QTranslator>

#include <exception>
#include <new>

namespace {

// Without a display Qt aborts with a core dump; a technician starting the
// program over a plain terminal deserves a sentence instead.
bool displayAvailable() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// A failure no window caught ends the program with a sentence, on the
// terminal and in a message box where one can still be shown, instead of
// an abort in English.
int failed(const QString& text) {
    QTextStream(stderr) << text << "\n";
    try {
        TheToolkit().MsgBox(text, Toolkit::OkOnly, ApplicationTitle());
    } catch (const std::exception&) {
        // No box without memory: the terminal has the sentence.
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        QTextStream(stderr) << "Veradun 需要图形界面,但没有找到可用的显示器(DISPLAY 未设置)。\n"
                               "Veradun needs a graphical display, but none was found (DISPLAY is not set).\n";
        return 1;
    }
    QApplication app(argc, argv);
    ApplyApplicationIdentity();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The dialogs' own buttons (确定, 取消, 是, 否) speak the interface's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QtToolkit toolkit;
    InstallToolkit(&toolkit);
    try {
        OpeningDialogue opening;
        InstallOpeningHost(&opening);
        // A database double-clicked in the file manager, or named in a terminal.
        if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1)
            OpenDatabaseForThisRun(arguments.at(1));
        mdiFrm frame;
        RegisterForms(frame);
        frame.show();
        return app.exec();
    } catch (const std::bad_alloc&) {
        return failed(QStringLiteral("内存不足,Veradun 不能继续运行,已退出。请关闭其他程序后再启动。"));
    } catch (const std::exception& error) {
        return failed(QStringLiteral("Veradun 内部出错,已退出。\n") + QString::fromUtf8(error.what()));
    }
}
