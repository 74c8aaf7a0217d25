#include "opening/OpeningDialogue.h"

#include "base/toolkit/Toolkit.h"
#include "opening/AccessConversion.h"

#include <QEventLoop>

QString OpeningDialogue::AskPath(const QString& prompt, const QString& suggestion) {
    return TheToolkit().InputBox(prompt, QStringLiteral("-"), suggestion,
                                 QStringLiteral("数据库文件 (*.mdb);;所有文件 (*)"));
}

// Without the tool nothing could come of the offer; the opening's failure
// says what is missing instead.
QString OpeningDialogue::OfferConversion(const QString& path) {
    return WhyNoConversion().isEmpty() ? OfferAccessConversion(path) : path;
}

QString OpeningDialogue::WhyNoConversion() {
    return WhyAccessConversionUnavailable();
}

bool OpeningDialogue::Confirm(const QString& question) {
    return TheToolkit().MsgBox(question, Toolkit::YesNoQuestion, ApplicationTitle()) == Toolkit::Yes;
}

void OpeningDialogue::Warn(const QString& text) {
    TheToolkit().MsgBox(text, Toolkit::OkOnly, ApplicationTitle());
}

void OpeningDialogue::Inform(const QString& text) {
    TheToolkit().MsgBox(text, Toolkit::OkInformation, ApplicationTitle());
}

// What is waited for comes as an event itself (the queued opening), so the
// loop sleeps between events rather than spinning.
void OpeningDialogue::KeepResponsiveUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void OpeningDialogue::EndProgram() {
    TheToolkit().EndProgram();
}
