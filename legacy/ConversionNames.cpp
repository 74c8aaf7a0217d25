/*
 * Builds both names from the given path, keeping its folder and base name.
 */
#include "legacy/ConversionNames.h"

#include <QDir>
#include <QFileInfo>

QString EmptiedListPath(const QString& database) {
    const QFileInfo info(database);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".未转换的系数.csv"));
}

QString KeptOriginalName(const QString& path) {
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(".access"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // data.mdb gives data.access.mdb; if that is taken, data.access-2.mdb, then -3.
    QString name = stem + suffix;
    // exists() follows links, so a dangling link is seen as taken only through isSymLink().
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = stem + QStringLiteral("-%1").arg(n) + suffix;
    return name;
}
