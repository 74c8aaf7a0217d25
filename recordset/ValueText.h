#pragma once

#include <QString>
#include <QVariant>

// A cell's value as the grids and the history show it: numbers in the
// calculation's number texts, NULL as an empty text.
QString DisplayText(const QVariant& value);

// A text as a message quotes it: at most 40 characters, then "…".
QString Abbreviated(const QString& text);

// Whether the bytes are UTF-8 as a server's text column takes it.
bool IsValidUtf8(const QByteArray& bytes);
