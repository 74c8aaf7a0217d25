#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Only named, never used here: the interface stays on Qt Core, and only the
// Qt toolkit, which shows the dialog, and the code that prints link Qt
// Print Support.
class QPrinter;

// The application's title: the main window's caption and the title of the
// messages a window raises itself.
inline QString ApplicationTitle() {
    return QStringLiteral("Veradun");
}

// Everything the windows ask of the desktop that a test must not meet as a
// real modal dialog or a real side effect. The program installs the Qt
// implementation; tests install a scripted one.
class Toolkit {
public:
    // Message box style values and the codes of the buttons pressed.
    enum Style { OkOnly = 0, YesNoQuestion = 36, OkInformation = 64 };
    enum Answer { Ok = 1, Yes = 6, No = 7 };

    struct SaveAnswer {
        QString fileName;  // as the dialog leaves it: unchanged on cancel
        bool confirmed = false;
    };

    virtual ~Toolkit() = default;

    virtual int MsgBox(const QString& prompt, int style, const QString& title) = 0;
    // Cancel gives "". With a file filter the box has a "浏览…" button that
    // chooses a file (through OpenFileDialog) into the box.
    virtual QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                             const QString& browseFilter) = 0;
    // filter: the files it offers, as "PDF 文件 (*.pdf)"; a name typed
    // without an extension then gets the one offered.
    virtual SaveAnswer SaveFileDialog(const QString& presetName, const QString& filter = QString()) = 0;
    // An existing file chosen by the user; Cancel gives "".
    virtual QString OpenFileDialog(const QString& title, const QString& startPath, const QString& filter) = 0;
    virtual void Beep() = 0;
    // The Tab arrives at the focused window after the current handler returns.
    virtual void PostTabKey() = 0;
    virtual void RestoreDefaultMousePointer() = 0;
    // Starts another program in a normal, focused window; false when it could not be started.
    virtual bool StartProgram(const QString& program, const QStringList& arguments) = 0;
    // A window that says how far a long step has come, shown at once and
    // left open: the step goes on in the event loop. 取消 calls cancel; the
    // text "" closes the window.
    virtual void ShowProgress(const QString& text, const std::function<void()>& cancel) = 0;
    // The print dialog on a printer the caller owns and has set up; the
    // user's choices go into it. False when the user cancels.
    virtual bool PrintDialog(QPrinter& printer) = 0;
    // Ends the program at once, without a message. A test double returns,
    // so callers must not go on as if nothing had happened.
    virtual void EndProgram() = 0;
};

// The toolkit in force. Never null once the program or a test has installed one.
Toolkit& TheToolkit();
void InstallToolkit(Toolkit* toolkit);
