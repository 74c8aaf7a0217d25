/*
 * Carries out the program's requests for dialogs, key presses and processes with Qt. The boxes
 * take the active window as their parent and block until answered, and their results are turned
 * into the toolkit's own values. Progress works differently: its dialog stays between calls in
 * progress_, together with the current cancel action, until an empty text removes it.
 */
#include "base/forms/QtToolkit.h"

#include "base/forms/PathInputDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>

namespace {

// A box sizes itself to its text alone; a short text would leave too little
// width for the title bar to show the title ("V… n").
void widenForTitle(QMessageBox& box, const QString& title) {
    constexpr int kTitleBarButtons = 140;  // close, and what the window manager adds, in pixels
    // A quarter is added to the measured title as room for a wider title font: 200 pixels of text
    // ask for 200 * 5 / 4 + 140 = 390.
    const int wanted = box.fontMetrics().horizontalAdvance(title) * 5 / 4 + kTitleBarButtons;
    // The spacer sits in a new row across all columns, with no height, so it widens the box and
    // moves nothing. With any other layout the box keeps its width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

}  // namespace

int QtToolkit::MsgBox(const QString& prompt, int style, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(prompt);
    const bool question = style == YesNoQuestion;
    box.setIcon(question                 ? QMessageBox::Question
                : style == OkInformation ? QMessageBox::Information
                                         : QMessageBox::NoIcon);
    box.setStandardButtons(question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (question)
        box.setDefaultButton(QMessageBox::Yes);
    // Last: setting the icon or the buttons lays the box out anew.
    widenForTitle(box, title);
    const int pressed = box.exec();
    // A box with a single button reports Ok however it was closed.
    if (!question)
        return Ok;
    return pressed == QMessageBox::Yes ? Yes : No;
}

QString QtToolkit::InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                            const QString& browseFilter) {
    if (browseFilter.isEmpty()) {
        bool ok = false;
        const QString text =
            QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Normal, defaultText, &ok);
        // Cancelling and confirming an empty box give the same empty answer, so callers can't tell
        // them apart.
        return ok ? text : QString();
    }
    PathInputDialog dialog(prompt, title, defaultText, browseFilter, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted ? dialog.Text() : QString();
}

QString QtToolkit::OpenFileDialog(const QString& title, const QString& startPath, const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, startPath, filter);
}

Toolkit::SaveAnswer QtToolkit::SaveFileDialog(const QString& presetName, const QString& filter) {
    QFileDialog dialog(QApplication::activeWindow(), QString(), presetName, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Matches a filter with exactly one plain extension: "Text (*.txt)" yields the suffix "txt",
    // while "Images (*.png *.jpg)" yields none, as there the right suffix is open.
    static const QRegularExpression oneExtension(QStringLiteral("^[^(]*\\(\\*\\.(\\w+)\\)$"));
    if (const QRegularExpressionMatch offered = oneExtension.match(filter); offered.hasMatch())
        dialog.setDefaultSuffix(offered.captured(1));
    // On cancel the preset name goes back with false, so the flag, not the name, tells whether to
    // save.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {presetName, false};
    return {dialog.selectedFiles().first(), true};
}

void QtToolkit::Beep() {
    QApplication::beep();
}

void QtToolkit::PostTabKey() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return;
    // Posted rather than sent: the focus moves only after the running handler has returned to the
    // event loop. Qt's event queue takes ownership of both events.
    QCoreApplication::postEvent(focused, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    QCoreApplication::postEvent(focused, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
}

void QtToolkit::RestoreDefaultMousePointer() {
    // Override cursors form a stack and each restore removes one, hence the loop down to the empty
    // stack.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

bool QtToolkit::StartProgram(const QString& program, const QStringList& arguments) {
    // The started program runs on independently; true says only that it started, not how it ended.
    return QProcess::startDetached(program, arguments);
}

void QtToolkit::ShowProgress(const QString& text, const std::function<void()>& cancel) {
    if (text.isEmpty()) {
        progress_.reset();
        cancel_ = {};
        return;
    }
    // Replaced on every call, even while the dialog is reused. The connection made below reads
    // cancel_ when the button is pressed, so the latest step's action runs.
    cancel_ = cancel;
    if (!progress_) {
        progress_ = std::make_unique<QProgressDialog>();
        progress_->setWindowTitle(ApplicationTitle());
        progress_->setCancelButtonText(QStringLiteral("取消"));
        progress_->setRange(0, 0);  // a step whose length is not known beforehand
        // Qt otherwise holds a progress dialog back for a few seconds.
        progress_->setMinimumDuration(0);
        progress_->setWindowModality(Qt::ApplicationModal);
        QObject::connect(progress_.get(), &QProgressDialog::canceled, [this] {
            if (cancel_)
                cancel_();
        });
        progress_->show();
    }
    progress_->setLabelText(text);
}

bool QtToolkit::PrintDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

void QtToolkit::EndProgram() {
    // Leaves without unwinding the stack: destructors of local objects in the callers, main
    // included, do not run.
    std::exit(0);
}
