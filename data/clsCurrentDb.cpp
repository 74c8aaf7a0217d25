#include "data/clsCurrentDb.h"

#include "base/forms/UserRight.h"
#include "base/settings/modIni.h"
#include "base/toolkit/Toolkit.h"
#include "data/LegacyConversion.h"
#include "data/ServerLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

bool FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// A shared Data.mdb on a file server, as this platform writes such a path:
// a network share mounted under /mnt.
QString DefaultSuggestion() {
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\fileserver\\share\\Data.mdb");
#else
    return QStringLiteral("/mnt/fileserver/share/Data.mdb");
#endif
}

std::unique_ptr<clsCurrentDb>& sharedInstance() {
    static std::unique_ptr<clsCurrentDb> instance;
    return instance;
}

bool constructing = false;

}  // namespace

namespace {

// Asks until an existing file is named, and remembers it. An empty answer
// ends the program.
QString AskDbPath(QString path) {
    for (;;) {
        if (path.isEmpty())
            path = DefaultSuggestion();
        path = TheToolkit()
                   .InputBox(QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"), QStringLiteral("-"), path,
                             QStringLiteral("数据库文件 (*.mdb);;所有文件 (*)"))
                   .trimmed();
        if (path.isEmpty()) {
            TheToolkit().EndProgram();
            throw DbError(QStringLiteral("没有给出数据库文件的位置,程序结束。"));
        }
        if (FileExists(path))
            break;
    }
    // The database is found for this run either way; the user hears why the
    // question will come again at the next start.
    if (const QString problem = WriteIni(QStringLiteral("DataBaseFilePath"), path); !problem.isEmpty())
        TheToolkit().MsgBox(QStringLiteral("数据库文件的位置没有记住,下次启动时还会询问:设置文件“%1”无法写入。%2")
                                .arg(SettingsFilePath(), problem),
                            Toolkit::OkOnly, ApplicationTitle());
    return path;
}

}  // namespace

QString GetDbPath() {
    const QString beside = AppPath() + QStringLiteral("Data.mdb");
    if (FileExists(beside))
        return beside;
    const QString stored = ReadIni(QStringLiteral("DataBaseFilePath"));
    if (FileExists(stored))
        return stored;
    return AskDbPath(QString());
}

clsCurrentDb::clsCurrentDb() {
    try {
        open(ConvertedIfAccess(GetDbPath()));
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
        try {
            connection_.Open(Connection::ConnectionStringFor(path), QString(), QString(), Connection::AsyncOption);
        } catch (const DbError&) {
            // told below, as a failure of an opening that ran in the background is
        }
        while (connection_.State() == Connection::Connecting)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (connection_.State() == Connection::Opened) {
            askRights(path);
            return;
        }
        // The failure names the file itself.
        const int answer =
            TheToolkit().MsgBox(connection_.OpenError() + QStringLiteral("\n\n是否选择另一个数据库文件?"),
                                Toolkit::YesNoQuestion, ApplicationTitle());
        if (answer != Toolkit::Yes)
            return;
        path = ConvertedIfAccess(AskDbPath(path));
    }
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
    if (told || uri.isEmpty() || !TravelsInClear(uri))
        return;
    told = true;
    TheToolkit().MsgBox(
        QStringLiteral("连接文件“%1”所指的数据库服务器不在本机,连接没有要求加密:"
                       "登录密码和全部系数会以明文在网络上传输,途中可能被人读取或篡改。\n"
                       "请在连接地址中加上 sslmode=verify-full 和 sslrootcert=服务器根证书文件,"
                       "例如 postgresql://服务器/数据库?sslmode=verify-full&sslrootcert=/路径/root.crt。")
            .arg(QDir::toNativeSeparators(path)),
        Toolkit::OkOnly, ApplicationTitle());
}

// Asked only of a database that opened. A server that cannot be asked
// leaves every button to the user; the server refuses what it must anyway.
void clsCurrentDb::askRights(const QString& path) {
    if (connection_.State() != Connection::Opened)
        return;
    rights_ = RightsOfDatabase(path);
    UserRight() = rights_.writeCategories ? QStringLiteral("1") : QStringLiteral("0");
    if (!rights_.editRecords && ServerUriOf(path).isEmpty())
        TheToolkit().MsgBox(QStringLiteral("数据库文件“%1”或它所在的文件夹不允许写入,只能查看记录,不能修改。")
                                .arg(QDir::toNativeSeparators(path)),
                            Toolkit::OkInformation, ApplicationTitle());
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
