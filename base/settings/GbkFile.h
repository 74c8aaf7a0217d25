#pragma once

#include <QByteArray>
#include <QString>

// Text in GBK, the ANSI code page of a Chinese system.

// False when GBK cannot hold some character of the text.
bool EncodeGbk(const QString& text, QByteArray* bytes);
// Why such a text was not saved.
QString NotGbkProblem();

// Writes a text file in GBK through the safe writer: the old content or the
// new, never half a file. Returns "" on success, otherwise why nothing was
// written (also when GBK cannot hold a character).
QString WriteGbkFile(const QString& path, const QString& text);
