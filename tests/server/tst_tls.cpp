/*
 * Runs links to a PostgreSQL server over TLS and checks what each sslmode and root certificate
 * leads to: a connection, or a DbError with a particular cause and message. The helpers at the top
 * build URIs from the folder named in the environment, and initTestCase uses them to make the
 * database tls_links, which the connecting tests share. Most tests write such a URI into a link
 * file and open that, as the program would. WithoutTls plays a server that declines encryption,
 * and TravelsInClear is tried on plain strings without connecting. The last test follows the
 * warning through CurrentDb, with scripted answers in place of message boxes.
 */
#include "base/settings/modIni.h"
#include "currentdb/clsCurrentDb.h"
#include "db/ServerLink.h"
#include "opening/OpeningDialogue.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// The TLS cluster CTest starts: its folder holds the port and the
// certificates the fixture made.
QString tlsFolder() {
    // Empty when the variable is unset. initTestCase checks for that first, and Qt Test runs no
    // test function once initTestCase has failed.
    return qEnvironmentVariable("VERADUN_TEST_TLS");
}

// Joins the path without looking for the file, so a test can also name a certificate that is not
// there.
QString certificate(const QString& name) {
    return tlsFolder() + "/tls/" + name;
}

// Trimmed because a line end after the number would otherwise land in the middle of the URI.
QString port() {
    return QString::fromUtf8(FileBytes(tlsFolder() + "/port")).trimmed();
}

// The cluster's own socket, for setting up and ending sessions.
QString adminUri() {
    // The authority part is left empty and the host given as a parameter: libpq takes a host
    // beginning with a slash as a socket folder. The path goes in unescaped, so it must hold no
    // character with a meaning in a URI, such as & or %.
    return "postgresql:///veradun?host=" + tlsFolder() + "/socket&port=" + port() + "&user=veradun";
}

// A URI to the test's database over TCP, naming the server by host.
QString tlsUri(const QString& host, const QString& parameters) {
    // The three values go to a single arg call, which replaces all places in one pass; with
    // chained calls a %1 inside an inserted value would be replaced too.
    return QStringLiteral("postgresql://veradun@%1:%2/tls_links?%3").arg(host, port(), parameters);
}

// With verify-full libpq checks both that the authority signed the certificate and that the
// certificate carries the host named here.
QString verified(const QString& host, const QString& authority = "ca.crt") {
    return tlsUri(host, "sslmode=verify-full&sslrootcert=" + certificate(authority));
}

// A server on TCP 127.0.0.1 that, asked for TLS, says it has none (as a
// server with ssl=off answers), then hangs up.
class WithoutTls {
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns: the connection waits in the backlog until accept takes it.
    WithoutTls() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the zeroed address is 0, which lets the system choose a free one;
        // getsockname then writes the chosen port back into the same structure.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        // Serves a single connection and ends. The thread holds this and reads listener_, so the
        // object must stay where it is until the destructor has joined it.
        thread_ = std::thread([this] {
            const int client = accept(listener_, nullptr, nullptr);
            // PostgreSQL's request for TLS is eight bytes, a length and a code. The single byte N
            // is the answer that the server will not encrypt.
            char request[8];
            if (client >= 0 && read(client, request, sizeof request) == sizeof request)
                (void)!write(client, "N", 1);
            if (client >= 0)
                close(client);
        });
    }
    // The order matters: shutdown wakes an accept that no client ever reached, join waits for the
    // thread, and only then is the descriptor closed, so the thread never uses a closed or reused
    // number. A std::thread destroyed while still joinable would end the process.
    ~WithoutTls() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

// Links to a server that speaks TLS, with the certificate checked by libpq
// as the link asks, and the warning for a link whose traffic anyone on the
// way could read.
class TestTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!tlsFolder().isEmpty(), "VERADUN_TEST_TLS is not set");
        // Connects to the database veradun, since PostgreSQL cannot drop the database a session is
        // in. Dropping and creating are sent separately because neither may run in a transaction
        // block, and several statements in one string form one.
        PgDatabase admin(adminUri());
        admin.exec("DROP DATABASE IF EXISTS tls_links");
        admin.exec("CREATE DATABASE tls_links");
        // Filling the database over a verified link means that a fixture whose certificates do not
        // fit fails here, before any test.
        DbPreparation::Init(verified("127.0.0.1"), true);
    }

    // Opened as the program opens a database: by a link file. The cause is
    // told without libpq's words, which follow the user's language.
    void certificatesAreCheckedAsTheLinkAsks_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("cause");  // "" when the connection is made
        // Compared only when a cause is given; rows that connect carry Other as a filler.
        QTest::addColumn<DbCause>("found");
        QTest::newRow("verified, by address") << verified("127.0.0.1") << "" << DbCause::Other;
        QTest::newRow("verified, by name") << verified("localhost") << "" << DbCause::Other;
        QTest::newRow("signed by another authority")
            << verified("127.0.0.1", "other-ca.crt")
            << "服务器的证书不可信:它不是由连接文件中 sslrootcert 所指的根证书签发的" << DbCause::CertificateUntrusted;
        QTest::newRow("another authority, verify-ca")
            << tlsUri("127.0.0.1", "sslmode=verify-ca&sslrootcert=" + certificate("other-ca.crt"))
            << "服务器的证书不可信" << DbCause::CertificateUntrusted;
        // hostaddr gives the address to connect to, while host remains the name checked against
        // the certificate. No lookup of db.lab.example is needed.
        QTest::newRow("a name the certificate does not carry")
            << tlsUri("db.lab.example", "hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=" + certificate("ca.crt"))
            << "服务器的证书与主机名不符" << DbCause::CertificateHostMismatch;
        // Both checks would fail here; the signature is judged during the handshake, before the
        // name is compared, so the untrusted authority is what gets reported.
        QTest::newRow("another name and another authority")
            << tlsUri("db.lab.example",
                      "hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=" + certificate("other-ca.crt"))
            << "服务器的证书不可信" << DbCause::CertificateUntrusted;
        // The same mismatched name as above, but verify-ca checks only the signature, so the
        // connection is made.
        QTest::newRow("verify-ca leaves the name unchecked")
            << tlsUri("db.lab.example", "hostaddr=127.0.0.1&sslmode=verify-ca&sslrootcert=" + certificate("ca.crt"))
            << "" << DbCause::Other;
        QTest::newRow("no root certificate there")
            << verified("127.0.0.1", "no-such.crt") << "无法读取连接文件中 sslrootcert 所指的根证书文件"
            << DbCause::RootCertificateUnreadable;
        // The path exists but cannot be read as a certificate, and must give the same cause as a
        // missing file.
        QTest::newRow("a root certificate that is a folder")
            << tlsUri("127.0.0.1", "sslmode=verify-full&sslrootcert=" + tlsFolder() + "/tls")
            << "无法读取连接文件中 sslrootcert 所指的根证书文件" << DbCause::RootCertificateUnreadable;
    }
    void certificatesAreCheckedAsTheLinkAsks() {
        QFETCH(QString, uri);
        QFETCH(QString, cause);
        QFETCH(DbCause, found);
        QTemporaryDir dir;
        const QString link = dir.filePath("Data.mdb");
        QVERIFY(WriteLinkFile(link, uri));
        // The link file must give the URI back unchanged, or the cases below would test some other
        // link.
        QCOMPARE(ServerUriOf(link), uri);
        Connection connection;
        try {
            connection.Open(Connection::ConnectionStringFor(link));
            QVERIFY2(cause.isEmpty(), "connected in spite of the certificate");
        } catch (const DbError& error) {
            // A row that expected a connection fails here with the error's own text.
            QVERIFY2(!cause.isEmpty(), qPrintable(error.Description()));
            QCOMPARE(error.Cause(), found);
            QVERIFY2(error.Description().startsWith(cause), qPrintable(error.Description()));
            // The program's explanation comes first, and the part marked PostgreSQL: must still
            // follow it somewhere in the text.
            QVERIFY2(error.Description().contains("PostgreSQL:"), qPrintable(error.Description()));
            QCOMPARE(connection.State(), int(Connection::Closed));
            return;
        }
        // Asks the server about its own session, so encryption is confirmed from the other end and
        // not inferred from the link.
        Recordset encrypted;
        encrypted.Open("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()", connection);
        QCOMPARE(encrypted.Fields(0).Value().toBool(), true);
    }

    // libpq's reset makes the new connection as the link says: verified again.
    void aVerifiedLinkHealsAfterALoss() {
        QTemporaryDir dir;
        const QString link = dir.filePath("Data.mdb");
        QVERIFY(WriteLinkFile(link, verified("localhost")));
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(link));
        const QString sql = "SELECT pid, ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
        Recordset session;
        session.Open(sql, connection);
        const qlonglong before = session.Fields(0).Value().toLongLong();
        // Ended from a separate session over the socket, so the client learns of the loss only
        // when it next uses the connection.
        TerminateBackend(adminUri(), before);
        session.Requery();
        // A different backend pid shows that Requery ran in a new session, not in the old one.
        QVERIFY(session.Fields(0).Value().toLongLong() != before);
        QCOMPARE(session.Fields(1).Value().toBool(), true);
    }

    void aServerWithoutTlsIsRefusedWhenTheLinkDemandsIt() {
        // Must outlive the attempt below; its port is known as soon as it is constructed.
        const WithoutTls server;
        const QString uri =
            QStringLiteral("postgresql://veradun@127.0.0.1:%1/veradun?sslmode=require").arg(server.port());
        try {
            PgDatabase db(uri);
            QFAIL("connected without TLS");
        } catch (const DbError& error) {
            QCOMPARE(error.Cause(), DbCause::TlsUnsupported);
            QVERIFY2(error.Description().startsWith("连接文件要求加密连接(sslmode),但数据库服务器不支持 SSL 加密。"),
                     qPrintable(error.Description()));
        }
    }

    void whatTravelsInTheClear_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QByteArray>("sslModeFromEnvironment");
        QTest::addColumn<bool>("inClear");
        QTest::newRow("default socket") << "postgresql:///veradun" << QByteArray() << false;
        QTest::newRow("socket folder") << "postgresql:///veradun?host=/run/postgresql" << QByteArray() << false;
        QTest::newRow("localhost") << "postgresql://localhost/veradun" << QByteArray() << false;
        QTest::newRow("loopback address") << "postgresql://127.0.0.1:5433/veradun" << QByteArray() << false;
        QTest::newRow("IPv6 loopback") << "postgresql://[::1]/veradun" << QByteArray() << false;
        QTest::newRow("a server") << "postgresql://db.lab/veradun" << QByteArray() << true;
        // prefer tries TLS but accepts a plain connection if the server declines, so the link
        // itself promises nothing.
        QTest::newRow("prefer may fall back") << "postgresql://db.lab/veradun?sslmode=prefer" << QByteArray() << true;
        QTest::newRow("allow") << "postgres://10.0.0.5/veradun?sslmode=allow" << QByteArray() << true;
        QTest::newRow("require") << "postgresql://db.lab/veradun?sslmode=require" << QByteArray() << false;
        QTest::newRow("verify-ca") << "postgresql://db.lab/veradun?sslmode=verify-ca" << QByteArray() << false;
        QTest::newRow("verify-full") << "postgresql://db.lab/veradun?sslmode=verify-full" << QByteArray() << false;
        // libpq may end up at any host of the list, so one distant host is enough.
        QTest::newRow("one of several hosts away") << "postgresql://localhost,db.lab/veradun" << QByteArray() << true;
        // The connection goes to hostaddr, so the local name does not make this link local.
        QTest::newRow("local name, distant address")
            << "postgresql://localhost/veradun?hostaddr=192.0.2.7" << QByteArray() << true;
        QTest::newRow("sslmode from the environment")
            << "postgresql://db.lab/veradun" << QByteArray("require") << false;
        // A parameter in the URI outranks PGSSLMODE: disable wins over verify-full, and the
        // traffic is in the clear.
        QTest::newRow("the link's own sslmode first")
            << "postgresql://db.lab/veradun?sslmode=disable" << QByteArray("verify-full") << true;
    }
    void whatTravelsInTheClear() {
        QFETCH(QString, uri);
        QFETCH(QByteArray, sslModeFromEnvironment);
        QFETCH(bool, inClear);
        if (!sslModeFromEnvironment.isEmpty())
            qputenv("PGSSLMODE", sslModeFromEnvironment);
        const bool found = TravelsInClear(uri);
        // Cleared before the comparison, because a failing QCOMPARE returns at once and would
        // leave the variable set for later rows and tests.
        qunsetenv("PGSSLMODE");
        QCOMPARE(found, inClear);
    }

    // Once in a run, before the connection is made; a verified link is
    // opened without a word.
    void aLinkInTheClearIsWarnedOfOnce() {
        QTemporaryDir program;
        SetAppPathOverride(program.path());
        ScriptedToolkit toolkit;
        OpeningDialogue opening;
        InstallOpeningHost(&opening);
        const QString link = program.filePath("Data.mdb");
        QVERIFY(WriteLinkFile(link, verified("localhost")));
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Opened));
        QCOMPARE(toolkit.count("MsgBox"), 0);
        // Lets go of the open database so that the next CurrentDb reads the rewritten link file.
        ReleaseCurrentDb();

        // Judged by its name, this server is elsewhere, although hostaddr leads back to the test
        // cluster. That allows the warning to be shown and the connection still to succeed.
        QVERIFY(WriteLinkFile(link, tlsUri("db.lab.example", "hostaddr=127.0.0.1&sslmode=disable")));
        // Queued beforehand, since the box is asked during the CurrentDb call below.
        toolkit.msgBoxAnswers << Toolkit::Ok;
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Opened));
        const auto told = toolkit.callsOf("MsgBox");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].args[0].startsWith("连接文件“" + link +
                                            "”所指的数据库服务器不在本机,连接没有要求加密:"
                                            "登录密码和全部系数会以明文在网络上传输"),
                 qPrintable(told[0].args[0]));
        QVERIFY(told[0].args[0].contains("sslmode=verify-full"));
        ReleaseCurrentDb();
        // The same unencrypted link opened a second time: the count stays at 1, so the warning is
        // not repeated even after a release.
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Opened));
        QCOMPARE(toolkit.count("MsgBox"), 1);
        ReleaseCurrentDb();
        // The host is a local object, so the pointer to it is withdrawn before it goes out of
        // scope.
        InstallOpeningHost(nullptr);
        SetAppPathOverride(QString());
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
