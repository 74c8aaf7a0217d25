#pragma once

#include <QObject>
#include <QString>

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
