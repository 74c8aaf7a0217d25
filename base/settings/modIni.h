#pragma once

#include <QString>
#include <QStringList>

// The settings file UserDefault.ini, section UserDefault unless a caller
// keeps a group of its own in a section of its own,
// text in GBK (the ANSI code page of a Chinese system), or in UTF-8 where an
// editor saved it so with a byte-order mark.

// The program's folder with exactly one trailing separator.
QString AppPath();
// Lets tests stand in for the program's folder; an empty text restores it.
void SetAppPathOverride(const QString& folder);

// Where the settings are kept: UserDefault.ini beside the program where one
// is there already, or where the folder is the user's own and may be
// written (a portable copy, as always); for a program in a system folder
// (/usr, /opt, …) and otherwise, in the user's configuration folder
// ($XDG_CONFIG_HOME/veradun/UserDefault.ini), same format, root included.
QString SettingsFilePath();

// The whole stored value; "" when the file, the section or the key is missing.
QString ReadIni(const QString& KeyName, const QString& FileName = QString());
// Creates the file, section and key as needed; replaces an earlier value
// in place and keeps every other line byte for byte. Written through the
// safe writer, so a crash never leaves half a settings file. Returns "" once
// stored, otherwise why not (the old file is then as it was).
QString WriteIni(const QString& KeyName, const QString& Value, const QString& FileName = QString());

// The same in a section of the caller's choosing. A value cannot hold a
// line break (WriteIniIn refuses it).
QString ReadIniIn(const QString& Section, const QString& KeyName, const QString& FileName = QString());
QString WriteIniIn(const QString& Section, const QString& KeyName, const QString& Value,
                   const QString& FileName = QString());

// A file in the same format that the program only reads, written by hand on
// Linux or Windows (a station's configuration): UTF-8 with or without a
// byte-order mark, or GBK, told apart as CSV files are (bytes that are
// valid UTF-8 are UTF-8). Read once, whole; a missing file has no sections.
class IniFileText {
public:
    explicit IniFileText(const QString& path);
    // The names of its sections, in their order.
    QStringList Sections() const;
    // As ReadIniIn reads it: "" when the section or the key is missing.
    QString Value(const QString& Section, const QString& KeyName) const;

private:
    QStringList text_;
};
