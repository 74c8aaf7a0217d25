#pragma once

#include <QString>

// The application-wide delete right of the category windows, read as a
// number: only exactly 1 lets a delete through. The database sets it when
// it opens: on a server from the user's role (veradun_admin may delete),
// on a file the user may not write to 0. Header only, with nothing but a
// QString, so that the database floor can set it without widgets.
inline QString& UserRight() {
    static QString value = QStringLiteral("1");
    return value;
}
