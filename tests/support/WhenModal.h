#pragma once

#include <QApplication>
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
