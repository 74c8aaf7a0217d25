/*
 * Converts text to GBK and passes the bytes to the safe writer only if every character could be
 * encoded.
 */
#include "GbkFile.h"

#include "SafeFile.h"

#include <QStringEncoder>

QString WriteGbkFile(const QString& path, const QString& text) {
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk(text);
    if (gbk.hasError())
        return QStringLiteral("其中有不能用 GBK 编码保存的字符。");
    return WriteFileSafely(path, bytes);
}
