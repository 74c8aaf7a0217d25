/*
 * Declares the Qt implementation of Toolkit, whose only state is the progress display kept from
 * one ShowProgress call to the next.
 */
#pragma once

#include "base/toolkit/Toolkit.h"

#include <QProgressDialog>

#include <memory>

// The toolkit on real Qt dialogs and events.
class QtToolkit final : public Toolkit {
public:
    int MsgBox(const QString& prompt, int style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     const QString& browseFilter) override;
    SaveAnswer SaveFileDialog(const QString& presetName, const QString& filter) override;
    QString OpenFileDialog(const QString& title, const QString& startPath, const QString& filter) override;
    void Beep() override;
    void PostTabKey() override;
    void RestoreDefaultMousePointer() override;
    bool StartProgram(const QString& program, const QStringList& arguments) override;
    void EndProgram() override;
    void ShowProgress(const QString& text, const std::function<void()>& cancel) override;
    bool PrintDialog(QPrinter& printer) override;

private:
    // Null while no progress is shown; built by the first call with a text.
    std::unique_ptr<QProgressDialog> progress_;
    // May be empty, and is then skipped when the user cancels.
    std::function<void()> cancel_;
};
