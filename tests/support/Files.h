#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A file's bytes, or "<missing>" when it cannot be read (so a comparison
// that fails says why).
inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates or replaces a file with these bytes; false when that fails.
inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file of these bytes in the test's folder, by its path; a file the test
// cannot write stops it there.
inline QString FileIn(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    if (!WriteFile(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A link file naming the server at uri, as the program follows it; false
// when it cannot be written.
inline bool WriteLinkFile(const QString& path, const QString& uri) {
    return WriteFile(path, uri.toUtf8() + "\n");
}
