/*
 * Encodes text completely before any file is touched, so unencodable text leaves the old file
 * alone.
 */
#include "base/settings/GbkFile.h"

#include "base/settings/SafeFile.h"

#include <QStringEncoder>

bool EncodeGbk(const QString& text, QByteArray* bytes) {
    QStringEncoder gbk("GBK");
    *bytes = gbk(text);
    // Valid only after the assignment above, which runs the conversion.
    return !gbk.hasError();
}

QString NotGbkProblem() {
    return QStringLiteral("其中有不能用 GBK 编码保存的字符。");
}

QString WriteGbkFile(const QString& path, const QString& text) {
    QByteArray bytes;
    if (!EncodeGbk(text, &bytes))
        return NotGbkProblem();
    return WriteFileSafely(path, bytes);
}
