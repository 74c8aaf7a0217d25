#pragma once

#include <QString>
#include <QVariant>

// A cell's value as the grids and the history show it: numbers in the
// calculation's number texts, NULL as an empty text.
QString DisplayText(const QVariant& value);

// A text of a file or a database as a message or a preview shows it: the
// characters that would act unseen (BEL, ESC, a line break, a direction
// mark) written as \x07, \u202E, so that a terminal does not ring or
// move and a line stays one line.
QString VisibleText(const QString& text);
// A text as a message quotes it: shown so, at most 40 characters, then "…".
QString Abbreviated(const QString& text);

// Whether the bytes are UTF-8 as a server's text column takes it.
bool IsValidUtf8(const QByteArray& bytes);
