#include "currentdb/clsCurrentDb.h"

#include "base/settings/modIni.h"
#include "base/toolkit/UserRight.h"
#include "currentdb/OpeningHost.h"
#include "db/ServerLink.h"
#include "history/HistoryRecorder.h"
#include "legacy/JetFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool SameFile(const QString& one, const QString& other) {
    return !one.isEmpty() && QFileInfo(one).canonicalFilePath() == QFileInfo(other).canonicalFilePath();
}

// A shared Data.mdb on a file server, as this platform writes such a path:
// a network share mounted under /mnt. Where there is none but the home
// folder holds the database the README has a new user make, that one is
// what the user is looking for.
QString defaultSuggestion() {
#ifdef Q_OS_WIN
    const QString shared = QStringLiteral("\\\\fileserver\\share\\Data.mdb");
#else
    const QString shared = QStringLiteral("/mnt/fileserver/share/Data.mdb");
#endif
    const QString home = QDir::home().filePath(QStringLiteral("Data.mdb"));
    return !FileExists(shared) && FileExists(home) ? home : shared;
}

// A shell would have turned "~/Data.mdb" into the home folder's file; a
// user typing it into the box means the same.
QString withHomeExpanded(const QString& path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::home().filePath(path.mid(2));
    return path;
}

// Why a typed path names no database file, for the question asked again.
QString whyNoFile(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("“%1”是一个文件夹,请给出其中的数据库文件。").arg(path);
    if (!info.absoluteDir().exists())
        return QStringLiteral("文件夹“%1”不存在。").arg(QDir::toNativeSeparators(info.absolutePath()));
    return QStringLiteral("文件“%1”不存在。").arg(path);
}

QString& pathForThisRun() {
    static QString path;
    return path;
}

std::unique_ptr<clsCurrentDb>& sharedInstance() {
    static std::unique_ptr<clsCurrentDb> instance;
    return instance;
}

bool constructing = false;

// The host that asks; a DbError where there is none, so that the opening
// fails as a declined question does.
OpeningHost& askingHost() {
    OpeningHost* host = TheOpeningHost();
    if (!host)
        throw DbError(QStringLiteral("没有找到数据库文件,也无法询问它的位置。"));
    return *host;
}

// Asks until an existing file is named, and remembers it. An empty answer
// ends the program.
QString askDbPath(QString path) {
    OpeningHost& host = askingHost();
    const QString prompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
    QString reason;
    for (;;) {
        if (path.isEmpty())
            path = defaultSuggestion();
        path = withHomeExpanded(
            host.AskPath(reason.isEmpty() ? prompt : prompt + QLatin1Char('\n') + reason, path).trimmed());
        if (path.isEmpty()) {
            host.EndProgram();
            throw DbError(QStringLiteral("没有给出数据库文件的位置,程序结束。"));
        }
        if (FileExists(path))
            break;
        reason = whyNoFile(path);
    }
    // The database is found for this run either way; the user hears why the
    // question will come again at the next start.
    if (const QString problem = WriteIni(QStringLiteral("DataBaseFilePath"), path); !problem.isEmpty())
        host.Warn(QStringLiteral("数据库文件的位置没有记住,下次启动时还会询问:设置文件“%1”无法写入。%2")
                      .arg(SettingsFilePath(), problem));
    return path;
}

// The older program's Access file is converted where the user wants it:
// the new database is opened instead.
QString convertedIfAccess(const QString& path) {
    OpeningHost* host = TheOpeningHost();
    return host && IsAccessDatabase(path) ? host->OfferConversion(path) : path;
}

}  // namespace

void OpenDatabaseForThisRun(const QString& path) {
    pathForThisRun() = path.isEmpty() ? QString() : QFileInfo(withHomeExpanded(path)).absoluteFilePath();
}

QString GetDbPath() {
    if (const QString& given = pathForThisRun(); !given.isEmpty()) {
        if (FileExists(given))
            return given;
        if (OpeningHost* host = TheOpeningHost())
            host->Warn(whyNoFile(given) + QStringLiteral("程序改用平常的数据库。"));
    }
    const QString beside = AppPath() + QStringLiteral("Data.mdb");
    const QString stored = ReadIni(QStringLiteral("DataBaseFilePath"));
    // An Access file beside the program that the user has had converted to
    // another place stays beside it; the conversion's promise is that the
    // new database is used from then on.
    const bool besideConvertedAway = FileExists(stored) && IsAccessDatabase(beside) &&
                                     SameFile(ReadIni(QStringLiteral("ConvertedAccessFile")), beside);
    if (FileExists(beside) && !besideConvertedAway)
        return beside;
    if (FileExists(stored))
        return stored;
    return askDbPath(QString());
}

clsCurrentDb::clsCurrentDb() {
    KeepCoefficientHistory(connection_);
    try {
        open(convertedIfAccess(GetDbPath()));
    } catch (...) {
        // A failed start leaves the connection closed; the first query says why.
    }
}

// A file that is there but no database (or unreadable, or damaged) would
// fail at every start alike: the user may name another one instead, which
// is then remembered; declined, the first query says why.
void clsCurrentDb::open(QString path) {
    for (;;) {
        warnIfInClear(path);
        connect(path);
        if (connection_.State() == Connection::Opened) {
            askRights(path);
            return;
        }
        // The failure names the file itself; an Access file left as it was
        // is no damaged database, and where it could not even be offered
        // for conversion the user hears what is missing.
        OpeningHost* host = TheOpeningHost();
        if (!host)
            return;
        QString failure = connection_.OpenError();
        if (IsAccessDatabase(path)) {
            failure = QStringLiteral("“%1”是旧版程序的 Access 数据库文件,没有转换,Veradun 不能直接使用它。")
                          .arg(QDir::toNativeSeparators(path));
            if (const QString why = host->WhyNoConversion(); !why.isEmpty())
                failure += QLatin1Char('\n') + why;
        }
        if (!host->Confirm(failure + QStringLiteral("\n\n是否选择另一个数据库文件?")))
            return;
        path = convertedIfAccess(askDbPath(path));
    }
}

// In the background where a host keeps the windows going meanwhile; a
// failure is told by the caller, as one of an opening that ran in the
// background is.
void clsCurrentDb::connect(const QString& path) {
    OpeningHost* host = TheOpeningHost();
    try {
        connection_.Open(Connection::ConnectionStringFor(path), QString(), QString(),
                         host ? Connection::AsyncOption : 0);
    } catch (const DbError&) {
        return;
    }
    if (host)
        host->KeepResponsiveUntil([this] { return connection_.State() != Connection::Connecting; });
}

// Told before connecting, since the login goes over the same wire; once in
// a run, however often the database is opened.
void clsCurrentDb::warnIfInClear(const QString& path) {
    static bool told = false;
    QString uri;
    try {
        uri = ServerUriOf(path);
    } catch (const DbError&) {
        return;  // the opening says what is wrong with the link
    }
    OpeningHost* host = TheOpeningHost();
    if (told || !host || uri.isEmpty() || !TravelsInClear(uri))
        return;
    told = true;
    host->Warn(QStringLiteral("连接文件“%1”所指的数据库服务器不在本机,连接没有要求加密:"
                              "登录密码和全部系数会以明文在网络上传输,途中可能被人读取或篡改。\n"
                              "请在连接地址中加上 sslmode=verify-full 和 sslrootcert=服务器根证书文件,"
                              "例如 postgresql://服务器/数据库?sslmode=verify-full&sslrootcert=/路径/root.crt。")
                   .arg(QDir::toNativeSeparators(path)));
}

// Asked only of a database that opened. A server that cannot be asked
// leaves every button to the user; the server refuses what it must anyway.
void clsCurrentDb::askRights(const QString& path) {
    if (connection_.State() != Connection::Opened)
        return;
    rights_ = RightsOfDatabase(path);
    UserRight() = rights_.writeCategories ? QStringLiteral("1") : QStringLiteral("0");
    if (OpeningHost* host = TheOpeningHost(); host && !rights_.editRecords && ServerUriOf(path).isEmpty())
        host->Inform(QStringLiteral("数据库文件“%1”或它所在的文件夹不允许写入,只能查看记录,不能修改。")
                         .arg(QDir::toNativeSeparators(path)));
}

clsCurrentDb::~clsCurrentDb() {
    if (connection_.State() != Connection::Closed)
        connection_.Close();
}

std::unique_ptr<Recordset> clsCurrentDb::OpenRecordset(const QString& strSql, int CursorType, int LockType,
                                                       const QVariantList& parameters) {
    QString text = strSql.trimmed();
    text.remove(QLatin1Char(';'));
    auto recordset = std::make_unique<Recordset>();
    recordset->Open(text, connection_, CursorType, LockType, parameters);
    return recordset;
}

std::unique_ptr<Recordset> clsCurrentDb::OpenXMl(const QString& sFileName) {
    return CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM ") + QuotedIdentifier(sFileName),
                                     Recordset::adOpenKeyset, Recordset::adLockOptimistic);
}

std::unique_ptr<Recordset> clsCurrentDb::ExeSql(const QString& sSql) {
    return connection_.Execute(sSql);
}

clsCurrentDb& CurrentDb() {
    auto& instance = sharedInstance();
    if (!instance) {
        if (constructing)
            throw DbError(QStringLiteral("数据库正在连接,请稍候再试。"));
        constructing = true;
        try {
            instance = std::make_unique<clsCurrentDb>();
        } catch (...) {
            constructing = false;
            throw;
        }
        constructing = false;
    }
    return *instance;
}

bool CurrentDbExists() {
    return sharedInstance() != nullptr;
}

void ReleaseCurrentDb() {
    sharedInstance().reset();
}
