#pragma once

#include <QString>

// Writes a text file in GBK, the ANSI code page of a Chinese system, through
// the safe writer: the old content or the new, never half a file. Returns ""
// on success, otherwise why nothing was written (also when GBK cannot hold
// a character).
QString WriteGbkFile(const QString& path, const QString& text);
