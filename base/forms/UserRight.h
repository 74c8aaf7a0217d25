#pragma once

#include <QString>

// The application-wide delete right, read as a number: only exactly 1 lets a
// delete through. The program has one local user, who may delete; a later
// sign-in can set another value.
inline QString& UserRight() {
    static QString value = QStringLiteral("1");
    return value;
}
