#include "GbkFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

QString ReadGbkFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QStringDecoder gbk("GBK");
    return gbk(file.readAll());
}

QString WriteGbkFile(const QString& path, const QString& text) {
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk(text);
    if (gbk.hasError())
        return QStringLiteral("其中有不能用 GBK 编码保存的字符。");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
}
