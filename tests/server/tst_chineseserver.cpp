#include "db/PgDatabase.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The cluster CTest starts as a lab that works in Chinese has it (initdb
// in the zh_CN.UTF-8 locale, lc_messages Chinese); this test runs in that
// locale too, so libpq's words are Chinese as well.
QString folder() {
    return qEnvironmentVariable("VERADUN_TEST_ZH");
}

QString port() {
    return QString::fromUtf8(FileBytes(folder() + "/port")).trimmed();
}

QString socketUri(const QString& database, const QString& user) {
    return QStringLiteral("postgresql:///%1?host=%2/socket&port=%3&user=%4").arg(database, folder(), port(), user);
}

// A TCP port on 127.0.0.1 that nothing listens on: taken, then let go.
int unusedPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("cannot bind on 127.0.0.1");
    close(probe);
    return ntohs(address.sin_port);
}

void runFixture(const QString& action) {
    QProcess fixture;
    fixture.start("bash", {PG_FIXTURE, action, folder()});
    if (!fixture.waitForFinished(60000) || fixture.exitCode() != 0)
        qFatal("pg-fixture.sh %s failed: %s", qPrintable(action), fixture.readAllStandardError().constData());
}

// The engine's text on the line after the cause: libpq's and the server's.
bool engineTextIsChinese(const QString& description) {
    const QString engine = description.mid(description.indexOf('\n') + 1);
    return std::any_of(engine.cbegin(), engine.cend(),
                       [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

const QByteArray kPassword = "tech-password";

}  // namespace

// What a connection that fails comes down to, told the same when everything
// the engines say is in Chinese: the cause never hangs on their words.
class TestChineseServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!folder().isEmpty(), "VERADUN_TEST_ZH is not set");
        QVERIFY(QDir().mkpath(folder() + "/no-server"));
        // No password from the account's own file: each case sets its own.
        qputenv("PGPASSFILE", "/nonexistent/veradun-test-pgpass");
        qunsetenv("PGPASSWORD");
        qputenv("PGPASSWORD", kPassword);
        PgDatabase db(socketUri("veradun", "tech"));
        qunsetenv("PGPASSWORD");
        // Otherwise the test would prove nothing about a Chinese server.
        QCOMPARE(db.query("SHOW lc_messages").value(0, 0).toString(), QString("zh_CN.UTF-8"));
        QCOMPARE(qEnvironmentVariable("LC_ALL"), QString("zh_CN.UTF-8"));
    }

    void aFailedConnectionSaysItsCause_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QByteArray>("password");  // PGPASSWORD; empty: none
        QTest::addColumn<DbCause>("cause");
        QTest::newRow("wrong password") << socketUri("veradun", "tech") << QByteArray("wrong") << DbCause::LoginRefused;
        QTest::newRow("no password found") << socketUri("veradun", "tech") << QByteArray() << DbCause::PasswordNeeded;
        QTest::newRow("wrong password over TCP")
            << QStringLiteral("postgresql://tech@127.0.0.1:%1/veradun?sslmode=disable").arg(port())
            << QByteArray("wrong") << DbCause::LoginRefused;
        QTest::newRow("no such database")
            << socketUri("no_such_db", "veradun") << QByteArray() << DbCause::DatabaseMissing;
        QTest::newRow("no such database, with a password")
            << socketUri("no_such_db", "tech") << kPassword << DbCause::DatabaseMissing;
        QTest::newRow("a user pg_hba.conf does not let in")
            << socketUri("veradun", "nobody_here") << QByteArray() << DbCause::LoginRefused;
        QTest::newRow("TLS demanded, the server has none")
            << QStringLiteral("postgresql://tech@127.0.0.1:%1/veradun?sslmode=require").arg(port()) << kPassword
            << DbCause::TlsUnsupported;
        QTest::newRow("a socket folder without a server")
            << QStringLiteral("postgresql:///veradun?host=%1/no-server&user=tech").arg(folder()) << kPassword
            << DbCause::ServerUnreachable;
        QTest::newRow("nothing listening on the port")
            << QStringLiteral("postgresql://tech@127.0.0.1:%1/veradun").arg(unusedPort()) << kPassword
            << DbCause::ServerUnreachable;
        QTest::newRow("a host name that does not resolve")
            << QStringLiteral("postgresql://tech@veradun-no-such-host.invalid/veradun") << kPassword
            << DbCause::HostUnknown;
    }
    void aFailedConnectionSaysItsCause() {
        QFETCH(QString, uri);
        QFETCH(QByteArray, password);
        QFETCH(DbCause, cause);
        if (password.isEmpty())
            qunsetenv("PGPASSWORD");
        else
            qputenv("PGPASSWORD", password);
        try {
            PgDatabase db(uri);
            QFAIL("connected");
        } catch (const DbError& error) {
            QCOMPARE(error.Cause(), cause);
            QVERIFY2(error.Description().startsWith(CauseText(cause)), qPrintable(error.Description()));
            QVERIFY2(engineTextIsChinese(error.Description()), qPrintable(error.Description()));
        }
        qunsetenv("PGPASSWORD");
    }

    // A connection the stopped server ended is made anew by the next
    // action; while the server is down, that says why it could not.
    void aStoppedServerIsToldWhenReconnecting() {
        qputenv("PGPASSWORD", kPassword);
        PgDatabase db(socketUri("veradun", "tech"));
        runFixture("halt");
        QVERIFY(db.connectionLost());
        try {
            db.reconnect();
            QFAIL("reconnected to a stopped server");
        } catch (const DbError& error) {
            QCOMPARE(error.Cause(), DbCause::ServerUnreachable);
            QVERIFY2(error.Description().startsWith("与数据库服务器的连接已断开,重新连接没有成功。" +
                                                    CauseText(DbCause::ServerUnreachable)),
                     qPrintable(error.Description()));
        }
        runFixture("resume");
        db.reconnect();
        QCOMPARE(db.query("SELECT 42").value(0, 0).toInt(), 42);
        qunsetenv("PGPASSWORD");
    }
};

QTEST_GUILESS_MAIN(TestChineseServer)
#include "tst_chineseserver.moc"
