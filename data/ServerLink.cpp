#include "data/ServerLink.h"

#include "data/DbError.h"
#include "data/Schema.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr qint64 kLongestLink = 64 * 1024;  // a link is a line or two; anything longer is a database

}  // namespace

QString ServerUriOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLongestLink)
        return QString();
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("SQLite format 3"))
        return QString();
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString uri = line.trimmed();
        if (uri.isEmpty())
            continue;
        if (!IsServerUri(uri))
            return QString();
        // A password written into a shared file would be readable by everyone
        // who can read the folder.
        static const QRegularExpression password(QStringLiteral("^postgres(?:ql)?://[^/@?]*:[^/@?]*@|[?&]password="));
        if (password.match(uri).hasMatch())
            throw DbError(QStringLiteral("数据库连接文件“%1”中写有密码。密码不能写在共享的连接文件里,"
                                         "请删去它,改用 ~/.pgpass 密码文件或 PGPASSWORD 环境变量。")
                              .arg(path));
        return uri;
    }
    return QString();
}
