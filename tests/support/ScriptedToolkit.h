#pragma once

#include "base/toolkit/Toolkit.h"

#include <QList>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The toolkit for tests: records every call with its arguments and hands out
// queued answers. A dialog nobody queued an answer for fails the running test
// with the dialog's text and returns at once (OK, No, Cancel), so a test never hangs.
class ScriptedToolkit final : public Toolkit {
public:
    struct Call {
        QString kind;  // "MsgBox", "InputBox", "SaveFileDialog", "Beep", "PostTabKey", ...
        QStringList args;
    };

    ScriptedToolkit() { InstallToolkit(this); }
    ~ScriptedToolkit() override { InstallToolkit(nullptr); }

    QList<Call> calls;
    QList<int> msgBoxAnswers;
    QStringList inputBoxAnswers;
    QList<SaveAnswer> saveAnswers;
    QStringList openAnswers;
    std::function<void()> onPostTab;  // GUI tests deliver the Tab for real

    int MsgBox(const QString& prompt, int style, const QString& title) override {
        calls.append({QStringLiteral("MsgBox"), {prompt, QString::number(style), title}});
        if (msgBoxAnswers.isEmpty())
            return unexpected(QStringLiteral("message box \"%1\" (title \"%2\")").arg(prompt, title),
                              style == YesNoQuestion ? No : Ok);
        return msgBoxAnswers.takeFirst();
    }
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     const QString& browseFilter) override {
        calls.append({QStringLiteral("InputBox"), {prompt, title, defaultText, browseFilter}});
        if (inputBoxAnswers.isEmpty())
            return unexpected(QStringLiteral("input box \"%1\"").arg(prompt), QString());
        return inputBoxAnswers.takeFirst();
    }
    // Its arguments: the preset name, then the filter where one is given.
    SaveAnswer SaveFileDialog(const QString& presetName, const QString& filter) override {
        calls.append({QStringLiteral("SaveFileDialog"),
                      filter.isEmpty() ? QStringList{presetName} : QStringList{presetName, filter}});
        if (saveAnswers.isEmpty())
            return unexpected(QStringLiteral("save dialog preset \"%1\"").arg(presetName),
                              SaveAnswer{presetName, false});
        return saveAnswers.takeFirst();
    }
    QString OpenFileDialog(const QString& title, const QString& startPath, const QString& filter) override {
        calls.append({QStringLiteral("OpenFileDialog"), {title, startPath, filter}});
        if (openAnswers.isEmpty())
            return unexpected(QStringLiteral("open dialog \"%1\"").arg(title), QString());
        return openAnswers.takeFirst();
    }
    void Beep() override { calls.append({QStringLiteral("Beep"), {}}); }
    void PostTabKey() override {
        calls.append({QStringLiteral("PostTabKey"), {}});
        if (onPostTab)
            onPostTab();
    }
    void RestoreDefaultMousePointer() override { calls.append({QStringLiteral("RestoreDefaultMousePointer"), {}}); }
    bool StartProgram(const QString& program, const QStringList& arguments) override {
        calls.append({QStringLiteral("StartProgram"), QStringList{program} + arguments});
        return true;
    }
    void EndProgram() override { calls.append({QStringLiteral("EndProgram"), {}}); }
    // 取消 is pressed, once the event loop is back, when the window first
    // shows; a window closed meanwhile has no button to press.
    void ShowProgress(const QString& text, const std::function<void()>& cancel) override {
        calls.append({QStringLiteral("ShowProgress"), {text}});
        progress_->cancel = text.isEmpty() ? std::function<void()>() : cancel;
        if (cancelProgress && !text.isEmpty() && !cancelPressed_) {
            cancelPressed_ = true;
            QTimer::singleShot(0, [progress = progress_] {
                if (progress->cancel)
                    progress->cancel();
            });
        }
    }
    bool cancelProgress = false;  // the user presses 取消 at the first progress
    // The printer is left as the caller set it up: confirming prints there.
    bool PrintDialog(QPrinter&) override {
        calls.append({QStringLiteral("PrintDialog"), {}});
        if (printAnswers.isEmpty())
            return unexpected(QStringLiteral("print dialog"), false);
        return printAnswers.takeFirst();
    }
    QList<bool> printAnswers;  // true: 打印, false: 取消

    QList<Call> callsOf(const QString& kind) const {
        QList<Call> found;
        for (const Call& call : calls)
            if (call.kind == kind)
                found << call;
        return found;
    }
    int count(const QString& kind) const { return static_cast<int>(callsOf(kind).size()); }
    // The texts of the message boxes shown, in order.
    QStringList messages() const {
        QStringList texts;
        for (const Call& call : callsOf(QStringLiteral("MsgBox")))
            texts << call.args[0];
        return texts;
    }
    void clear() { calls.clear(); }

private:
    struct Progress {
        std::function<void()> cancel;  // of the window shown; none once closed
    };
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
    bool cancelPressed_ = false;
    template <typename T>
    T unexpected(const QString& what, T answer) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected ") + what), __FILE__, __LINE__);
        return answer;
    }
};
