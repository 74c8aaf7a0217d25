#pragma once

#include "tests/support/NamedChild.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Runs a check once a modal window is up (opening it may spin the event loop
// before the window's own loop starts, so a plain zero timer could come too early).
inline void WhenModal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start();
}

// Once the modal window is up, check looks at it and then the button named
// is pressed; a failed check closes it instead, so that the test goes on to
// report the failure rather than wait. seen tells that the window came.
inline void AnswerModal(const std::function<void(QWidget*)>& check, const QString& press, bool& seen) {
    WhenModal([check, press, &seen](QWidget* dialog) {
        seen = true;
        check(dialog);  // a failed check returns early: the window is closed all the same
        if (QTest::currentTestFailed())
            static_cast<QDialog*>(dialog)->reject();
        else
            NamedChild<QPushButton>(dialog, press)->click();
    });
}
