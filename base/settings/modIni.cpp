#include "base/settings/modIni.h"

#include "base/settings/GbkFile.h"
#include "base/settings/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDefaultSection = QStringLiteral("UserDefault");

QString& appPathOverride() {
    static QString folder;
    return folder;
}

QString settingsFile(const QString& fileName) {
    return fileName.isEmpty() ? SettingsFilePath() : fileName;
}

// The file as lines of bytes, each with its text for finding the key. Lines
// are kept as bytes so that a rewrite leaves every other line exactly as it
// was, also where it holds bytes that are not text in the file's encoding.
struct SettingsLines {
    bool utf8 = false;  // saved by an editor as UTF-8 with a byte-order mark
    QList<QByteArray> raw;
    QStringList text;

    QString decode(const QByteArray& line) const {
        if (utf8)
            return QString::fromUtf8(line);
        QStringDecoder gbk("GBK");
        return gbk(line);
    }
    // The line's bytes; empty and false when the encoding cannot hold the text.
    bool encode(const QString& line, QByteArray* bytes) const {
        if (utf8) {
            *bytes = line.toUtf8();
            return true;
        }
        return EncodeGbk(line, bytes);
    }
};

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

// How a file without a byte-order mark is read: as GBK, the settings file
// the older program shares (where a short GBK text may happen to be valid
// UTF-8 and must not be rewritten as such); or, for a file only read,
// as UTF-8 where its bytes are, as the CSV reader tells them apart.
enum class Unmarked { Gbk, Utf8WhereValid };

SettingsLines readLines(const QString& path, Unmarked unmarked = Unmarked::Gbk) {
    SettingsLines lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(kUtf8Mark)) {
        lines.utf8 = true;
        bytes.remove(0, kUtf8Mark.size());
    } else if (unmarked == Unmarked::Utf8WhereValid) {
        lines.utf8 = isUtf8(bytes);
    }
    if (bytes.isEmpty())
        return lines;
    lines.raw = bytes.split('\n');
    for (QByteArray& line : lines.raw)
        if (line.endsWith('\r'))
            line.chop(1);
    if (lines.raw.last().isEmpty())
        lines.raw.removeLast();
    for (const QByteArray& line : lines.raw)
        lines.text << lines.decode(line);
    return lines;
}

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

KeyPlace findKey(const QStringList& lines, const QString& section, const QString& key) {
    KeyPlace place;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSectionLine(lines[i], &name)) {
            if (inSection)
                break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) {
                place.sectionLine = i;
                place.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            place.sectionEnd = i + 1;
        const int equals = lines[i].indexOf(QLatin1Char('='));
        if (equals > 0 && place.keyLine < 0 && lines[i].left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            place.keyLine = i;
    }
    return place;
}

QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
                              (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        value = value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

QString AppPath() {
    QString folder = appPathOverride().isEmpty() ? QCoreApplication::applicationDirPath() : appPathOverride();
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

namespace {

// A folder the system's packages install into: a program there is shared by
// every user, root included, and writes nothing beside itself, even where
// root may write (access() says yes to root everywhere).
bool isSystemFolder(const QString& folder) {
    for (const char* prefix : {"/usr/", "/bin/", "/sbin/", "/opt/", "/snap/"})
        if (folder.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

bool ownedAndWritable(const QString& folder) {
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    return ::stat(path.constData(), &info) == 0 && info.st_uid == ::geteuid() && ::access(path.constData(), W_OK) == 0;
}

}  // namespace

QString SettingsFilePath() {
    const QString folder = AppPath();
    const QString beside = folder + QStringLiteral("UserDefault.ini");
    // A portable copy keeps its own file, or makes one in a folder of its user's.
    if (!isSystemFolder(folder) && (QFileInfo::exists(beside) || ownedAndWritable(folder)))
        return beside;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/veradun/UserDefault.ini");
}

void SetAppPathOverride(const QString& folder) {
    appPathOverride() = folder;
}

QString ReadIni(const QString& KeyName, const QString& FileName) {
    return ReadIniIn(kDefaultSection, KeyName, FileName);
}

QString WriteIni(const QString& KeyName, const QString& Value, const QString& FileName) {
    return WriteIniIn(kDefaultSection, KeyName, Value, FileName);
}

namespace {
QString valueIn(const QStringList& text, const QString& Section, const QString& KeyName) {
    const KeyPlace place = findKey(text, Section, KeyName);
    if (place.keyLine < 0)
        return QString();
    const QString& line = text[place.keyLine];
    return unquoted(line.mid(line.indexOf(QLatin1Char('=')) + 1));
}
}  // namespace

QString ReadIniIn(const QString& Section, const QString& KeyName, const QString& FileName) {
    return valueIn(readLines(settingsFile(FileName)).text, Section, KeyName);
}

IniFileText::IniFileText(const QString& path) : text_(readLines(path, Unmarked::Utf8WhereValid).text) {}

QStringList IniFileText::Sections() const {
    QStringList sections;
    QString name;
    for (const QString& line : text_)
        if (isSectionLine(line, &name))
            sections << name;
    return sections;
}

QString IniFileText::Value(const QString& Section, const QString& KeyName) const {
    return valueIn(text_, Section, KeyName);
}

QString WriteIniIn(const QString& Section, const QString& KeyName, const QString& Value, const QString& FileName) {
    // A line break would end the value early and turn the rest into
    // lines of their own: another key, or another section.
    if (Value.contains(QLatin1Char('\n')) || Value.contains(QLatin1Char('\r')))
        return QStringLiteral("设置的值中含有换行,设置文件的一行存不下。");
    const QString path = settingsFile(FileName);
    if (FileName.isEmpty()) {
        // The user's configuration folder, on first use.
        if (const QString problem = MakeFolders(QFileInfo(path).absolutePath()); !problem.isEmpty())
            return problem;
    }
    SettingsLines lines = readLines(path);
    const KeyPlace place = findKey(lines.text, Section, KeyName);
    QByteArray entry;
    QByteArray sectionLine;
    if (!lines.encode(KeyName + QLatin1Char('=') + Value, &entry) ||
        !lines.encode(QLatin1Char('[') + Section + QLatin1Char(']'), &sectionLine))
        return NotGbkProblem();
    if (place.keyLine >= 0) {
        lines.raw[place.keyLine] = entry;
    } else if (place.sectionLine >= 0) {
        lines.raw.insert(place.sectionEnd, entry);
    } else {
        if (!lines.raw.isEmpty() && !lines.raw.last().trimmed().isEmpty())
            lines.raw << QByteArray();
        lines.raw << sectionLine << entry;
    }
    QByteArray bytes = lines.utf8 ? kUtf8Mark : QByteArray();
    for (const QByteArray& line : lines.raw)
        bytes += line + "\r\n";
    return WriteFileSafely(path, bytes);
}
