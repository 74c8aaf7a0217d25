#pragma once

#include <QString>

// The settings file UserDefault.ini beside the program, section UserDefault,
// text in GBK (the ANSI code page of a Chinese system).

// The program's folder with exactly one trailing separator.
QString AppPath();
// Lets tests stand in for the program's folder; an empty text restores it.
void SetAppPathOverride(const QString& folder);

// The whole stored value; "" when the file, the section or the key is missing.
QString ReadIni(const QString& KeyName, const QString& FileName = QString());
// Creates the file, section and key as needed; replaces an earlier value
// in place. Written through a temporary file renamed over the old one, so a
// crash never leaves half a settings file. Failures go unreported.
void WriteIni(const QString& KeyName, const QString& Value, const QString& FileName = QString());
