#pragma once

#include <QTest>
#include <QWidget>

// Types any text, Chinese included, as key presses (QTest::keyClicks only knows ASCII).
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}
