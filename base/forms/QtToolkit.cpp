#include "base/forms/QtToolkit.h"

#include "base/forms/PathInputDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>

#include <cstdlib>

int QtToolkit::MsgBox(const QString& prompt, int style, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(prompt);
    if (style == YesNoQuestion) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? Yes : No;
    }
    box.setIcon(style == OkInformation ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Ok;
}

QString QtToolkit::InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                            const QString& browseFilter) {
    if (browseFilter.isEmpty()) {
        bool ok = false;
        const QString text =
            QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Normal, defaultText, &ok);
        return ok ? text : QString();
    }
    PathInputDialog dialog(prompt, title, defaultText, browseFilter, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted ? dialog.Text() : QString();
}

QString QtToolkit::OpenFileDialog(const QString& title, const QString& startPath, const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, startPath, filter);
}

Toolkit::SaveAnswer QtToolkit::SaveFileDialog(const QString& presetName) {
    const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), presetName);
    if (chosen.isEmpty())
        return {presetName, false};
    return {chosen, true};
}

void QtToolkit::Beep() {
    QApplication::beep();
}

void QtToolkit::PostTabKey() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return;
    QCoreApplication::postEvent(focused, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    QCoreApplication::postEvent(focused, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
}

void QtToolkit::RestoreDefaultMousePointer() {
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

bool QtToolkit::StartProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool QtToolkit::ShowProgress(const QString& text) {
    if (text.isEmpty()) {
        progress_.reset();
        return true;
    }
    if (!progress_) {
        progress_ = std::make_unique<QProgressDialog>();
        progress_->setWindowTitle(ApplicationTitle());
        progress_->setCancelButtonText(QStringLiteral("取消"));
        progress_->setRange(0, 0);  // a step whose length is not known beforehand
        progress_->setMinimumDuration(0);
        progress_->setWindowModality(Qt::ApplicationModal);
        progress_->show();
    }
    progress_->setLabelText(text);
    return !progress_->wasCanceled();
}

bool QtToolkit::PrintDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

void QtToolkit::EndProgram() {
    std::exit(0);
}
