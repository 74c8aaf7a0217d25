#pragma once

#include <QString>

// Text files in GBK, the ANSI code page of a Chinese system.

// The file's text; "" when it cannot be read.
QString ReadGbkFile(const QString& path);

// Writes the text through a temporary file in the same folder renamed over
// the target, so a failure never leaves half a file. Returns "" on success,
// otherwise why nothing was written (also when GBK cannot hold a character).
QString WriteGbkFile(const QString& path, const QString& text);
