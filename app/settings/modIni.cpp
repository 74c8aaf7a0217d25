/*
 * Reads and changes key=value lines in one section of a settings file. ReadIni and WriteIni both
 * load the file afresh as lines and let findKey locate the key, so no values are cached between
 * calls. WriteIni changes or adds a single entry and writes all lines back, which keeps other
 * sections and comments. The only shared state is the folder override behind AppPath, which
 * decides where the default file lies.
 */
#include "modIni.h"

#include "GbkFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace {

const QString kSection = QStringLiteral("UserDefault");

QString& appPathOverride() {
    // A function-local static is built on first use, so it is ready even if called while other
    // globals are being initialized.
    static QString folder;
    return folder;
}

QString settingsFile(const QString& fileName) {
    return fileName.isEmpty() ? AppPath() + QStringLiteral("UserDefault.ini") : fileName;
}

QStringList readLines(const QString& path) {
    const QString text = ReadGbkFile(path);
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // Accepts both line endings: "a\r\nb\n" splits into "a\r", "b" and an empty rest, and ends up
    // as "a" and "b". Dropping that rest keeps WriteIni, which ends the file with a line break,
    // from adding a blank line each time.
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Text after the bracket is ignored and blanks inside it are trimmed, so "[ UserDefault ] x" gives
// "UserDefault". On false, name is left alone.
bool isSectionLine(const QString& line, QString* name) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) || !trimmed.contains(QLatin1Char(']')))
        return false;
    *name = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
    return true;
}

// Index of the key's line within our section, or -1; sectionEnd is where a new key goes.
struct KeyPlace {
    int sectionLine = -1;
    int keyLine = -1;
    int sectionEnd = -1;
};

KeyPlace findKey(const QStringList& lines, const QString& key) {
    KeyPlace place;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSectionLine(lines[i], &name)) {
            // The next header of whatever name ends the search, so only the first matching section
            // counts.
            if (inSection)
                break;
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            if (inSection) {
                place.sectionLine = i;
                place.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        // Follows the last non-blank line, so a new key goes before the blank lines that separate
        // sections. With "[UserDefault]", "A=1", "", "[B]" it ends as 2, the index of the blank
        // line.
        if (!lines[i].trimmed().isEmpty())
            place.sectionEnd = i + 1;
        const int equals = lines[i].indexOf(QLatin1Char('='));
        // Needs at least one character before the equals sign, and the first of several equal keys
        // wins.
        if (equals > 0 && place.keyLine < 0 &&
            lines[i].left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            place.keyLine = i;
    }
    return place;
}

// Removes one matching pair of quotes and keeps blanks inside them. A lone quote or an unmatched
// pair stays, which the length check ensures.
QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
                              (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        value = value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

QString AppPath() {
    // Without an override this needs the application object to exist, because Qt derives the
    // folder from it.
    QString folder = appPathOverride().isEmpty() ? QCoreApplication::applicationDirPath() : appPathOverride();
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

void SetAppPathOverride(const QString& folder) {
    appPathOverride() = folder;
}

QString ReadIni(const QString& KeyName, const QString& FileName) {
    const QStringList lines = readLines(settingsFile(FileName));
    const KeyPlace place = findKey(lines, KeyName);
    if (place.keyLine < 0)
        return QString();
    const QString& line = lines[place.keyLine];
    // Cuts at the first equals sign only, so "K=a=b" yields "a=b".
    return unquoted(line.mid(line.indexOf(QLatin1Char('=')) + 1));
}

void WriteIni(const QString& KeyName, const QString& Value, const QString& FileName) {
    const QString path = settingsFile(FileName);
    QStringList lines = readLines(path);
    const KeyPlace place = findKey(lines, KeyName);
    const QString entry = KeyName + QLatin1Char('=') + Value;
    if (place.keyLine >= 0) {
        // Replaces the whole line, so the key takes on the caller's spelling and old quotes or
        // blanks around the value go.
        lines[place.keyLine] = entry;
    } else if (place.sectionLine >= 0) {
        // sectionEnd is at most the number of lines, so this also works when the section is the
        // last in the file.
        lines.insert(place.sectionEnd, entry);
    } else {
        lines << QLatin1Char('[') + kSection + QLatin1Char(']') << entry;
    }

    // Unreported, as the settings file always was: a failed write (or a value
    // GBK cannot hold) leaves the old file as it was.
    WriteGbkFile(path, lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
}
