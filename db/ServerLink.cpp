#include "db/ServerLink.h"

#include "db/DbError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <libpq-fe.h>

#include <algorithm>

namespace {

// A link is a line or two; only this much of a file is ever read, so a
// device or a huge file named as the database costs nothing.
constexpr qint64 kLongestLink = 4 * 1024;

// The value libpq would use for a keyword: the string's own, else its
// default (the environment's, or the built-in one).
QString settingOf(const PQconninfoOption* given, const PQconninfoOption* defaults, const char* keyword) {
    for (const PQconninfoOption* option = given; option && option->keyword; ++option)
        if (qstrcmp(option->keyword, keyword) == 0 && option->val && *option->val)
            return QString::fromUtf8(option->val);
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option)
        if (qstrcmp(option->keyword, keyword) == 0 && option->val)
            return QString::fromUtf8(option->val);
    return QString();
}

// No host at all is the local socket; a path (or an abstract socket name)
// is one too.
bool isThisMachine(const QString& host) {
    const QString name = host.trimmed();
    return name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('@')) ||
           name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || name == QLatin1String("::1") ||
           name.startsWith(QLatin1String("127."));
}

}  // namespace

bool TravelsInClear(const QString& connection) {
    char* error = nullptr;
    PQconninfoOption* given = PQconninfoParse(connection.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!given)
        return false;  // libpq cannot read it: nothing is sent at all
    PQconninfoOption* defaults = PQconndefaults();
    const QString sslMode = settingOf(given, defaults, "sslmode");
    QStringList hosts = settingOf(given, defaults, "host").split(QLatin1Char(','));
    hosts += settingOf(given, defaults, "hostaddr").split(QLatin1Char(','));
    PQconninfoFree(given);
    PQconninfoFree(defaults);
    static const QStringList encrypted{QStringLiteral("require"), QStringLiteral("verify-ca"),
                                       QStringLiteral("verify-full")};
    if (encrypted.contains(sslMode))
        return false;
    return !std::ranges::all_of(hosts, isThisMachine);
}

bool CarriesPassword(const QString& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options)
        return false;
    bool carries = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (qstrcmp(option->keyword, "password") == 0 && option->val && *option->val)
            carries = true;
    }
    PQconninfoFree(options);
    return carries;
}

QString ServerAddressOf(const QString& target) {
    return IsServerUri(target) ? target : ServerUriOf(target);
}

QString ServerUriOf(const QString& path) {
    // A FIFO would block the read and a device would never end: only a
    // regular file can be a link.
    if (!QFileInfo(path).isFile())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return ServerUriOfText(file.read(kLongestLink + 1), path);
}

QString ServerUriOfText(const QByteArray& start, const QString& path) {
    if (start.startsWith("SQLite format 3"))
        return QString();
    for (const QString& line : QString::fromUtf8(start.left(kLongestLink)).split(QLatin1Char('\n'))) {
        const QString uri = line.trimmed();
        if (uri.isEmpty())
            continue;
        if (!IsServerUri(uri))
            return QString();
        if (start.size() > kLongestLink)
            throw DbError(QStringLiteral("数据库连接文件“%1”太大。连接文件只有一行:服务器的连接地址,"
                                         "如 postgresql://服务器/数据库。")
                              .arg(path));
        // A password written into a shared file would be readable by everyone
        // who can read the folder.
        if (CarriesPassword(uri))
            throw DbError(DbCause::PasswordInAddress,
                          QStringLiteral("数据库连接文件“%1”中写有密码。密码不能写在共享的连接文件里,"
                                         "请删去它,改用 ~/.pgpass 密码文件或 PGPASSWORD 环境变量。")
                              .arg(path));
        return uri;
    }
    return QString();
}

bool IsServerUri(const QString& target) {
    return target.startsWith(QLatin1String("postgresql://")) || target.startsWith(QLatin1String("postgres://"));
}
