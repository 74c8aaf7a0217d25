#pragma once

#include <QString>

// Saves a report's text as a GBK file, replacing the file whole or not at
// all; "" once written, otherwise why not, in Chinese.
QString WriteReportFile(const QString& path, const QString& text);
