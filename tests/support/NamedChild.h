#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <initializer_list>

// The control of that object name and type inside a window; a test that
// asks for one the window lacks stops at once with its name, rather than
// crashing on a null pointer further on.
template <typename T>
T* NamedChild(const QObject* window, const QString& name) {
    T* found = window->findChild<T*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// Which of the named controls a window shows, in the order asked.
inline QStringList VisibleOf(const QWidget* window, std::initializer_list<const char*> names) {
    QStringList shown;
    for (const char* name : names)
        if (NamedChild<QWidget>(window, QString::fromLatin1(name))->isVisibleTo(window))
            shown << QString::fromLatin1(name);
    return shown;
}
