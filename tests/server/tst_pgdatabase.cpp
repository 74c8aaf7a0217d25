#include "data/DbError.h"
#include "data/PgDatabase.h"
#include "data/ServerLink.h"
#include "data/Sqlite.h"
#include "tests/support/Files.h"
#include "tests/support/TestServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// The server connection on a real PostgreSQL cluster the test suite started.
class TestPgDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!TestServerUri().isEmpty(), "VERADUN_TEST_SERVER is not set"); }

    void valuesComeBackAsTheyWent() {
        PgDatabase db(TestServerUri());
        db.exec("CREATE TEMP TABLE \"泥沙\" (\"ID\" bigserial PRIMARY KEY, \"名称\" text, \"A\" double precision)");
        const QList<double> numbers = {2400,    0.8,
                                       0.1,     1.0 / 3,
                                       1e-300,  std::numeric_limits<double>::max(),
                                       -2.5e-7, std::numeric_limits<double>::denorm_min()};
        for (double number : numbers)
            db.query("INSERT INTO \"泥沙\" (\"名称\", \"A\") VALUES ($1, $2)", {QString("O'Neil 河;--"), number});
        db.query("INSERT INTO \"泥沙\" (\"名称\", \"A\") VALUES ($1, $2)", {QVariant(), QVariant()});
        const PgResult rows = db.query("SELECT \"ID\", \"名称\", \"A\" FROM \"泥沙\" ORDER BY \"ID\"");
        QCOMPARE(rows.rows(), int(numbers.size()) + 1);
        QCOMPARE(rows.columnName(1), QString("名称"));
        for (int i = 0; i < int(numbers.size()); ++i) {
            QCOMPARE(rows.value(i, 0).typeId(), int(QMetaType::LongLong));
            QCOMPARE(rows.value(i, 1).toString(), QString("O'Neil 河;--"));
            QCOMPARE(rows.value(i, 2).typeId(), int(QMetaType::Double));
            QVERIFY2(sameBits(rows.value(i, 2).toDouble(), numbers[i]),
                     qPrintable(QString::number(numbers[i], 'g', 17)));
        }
        QVERIFY(!rows.value(int(numbers.size()), 1).isValid());
        QVERIFY(!rows.value(int(numbers.size()), 2).isValid());
        const PgResult changed = db.query("UPDATE \"泥沙\" SET \"A\" = $1 WHERE \"A\" > $2", {1.5, 1000.0});
        QCOMPARE(changed.affected(), 2);
    }

    void failuresSayTheirCause_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no server there") << TestServerUriWith("/socket", "/no-such-socket") << ""
                                         << "无法连接到数据库服务器:服务器没有运行、地址不对,或者网络不通。";
        QTest::newRow("login refused") << TestServerUriWith("user=veradun", "user=nobody_here") << ""
                                       << "数据库服务器拒绝了登录";
        QTest::newRow("no such database") << TestServerUriWith("///veradun?", "///no_such_db?") << ""
                                          << "数据库服务器上没有连接文件所写的数据库。";
        QTest::newRow("missing table") << TestServerUri() << "SELECT * FROM \"无此表\""
                                       << "数据库中缺少表。请用 veradun-dbtool check 检查数据库。";
    }
    // Rows that come one at a time: all of them in order, the connection
    // free again whether the reader stops early or the server fails midway.
    void rowsStreamInOrderAndLeaveTheConnectionFree_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("read");      // rows the reader takes before it stops
        QTest::addColumn<int>("expected");  // rows handed out; -1: the statement fails
        QTest::newRow("every row") << "SELECT i FROM generate_series(1, 5000) AS i" << 5000 << 5000;
        QTest::newRow("stopped early") << "SELECT i FROM generate_series(1, 5000) AS i" << 3 << 3;
        QTest::newRow("no rows") << "SELECT i FROM generate_series(1, 0) AS i" << 10 << 0;
        QTest::newRow("failing midway") << "SELECT 1 / (2500 - i) FROM generate_series(1, 5000) AS i" << 5000 << -1;
    }
    void rowsStreamInOrderAndLeaveTheConnectionFree() {
        QFETCH(QString, sql);
        QFETCH(int, read);
        QFETCH(int, expected);
        PgDatabase db(TestServerUri());
        db.prepare("streamed", sql);
        int handed = 0;
        QString failure;
        try {
            PgRowStream rows(db, "streamed", {});
            while (handed < read) {
                const PgResult* row = rows.next();
                if (!row)
                    break;
                if (expected >= 0)
                    QCOMPARE(row->value(0, 0).toInt(), handed + 1);
                ++handed;
            }
        } catch (const DbError& error) {
            failure = error.Description();
        }
        if (expected < 0) {
            QVERIFY2(!failure.isEmpty(), "a failing statement streamed without an error");
            QVERIFY(handed < 2500);
        } else {
            QCOMPARE(failure, QString());
            QCOMPARE(handed, expected);
        }
        QCOMPARE(db.query("SELECT 42").value(0, 0).toInt(), 42);
    }

    void failuresSayTheirCause() {
        QFETCH(QString, uri);
        QFETCH(QString, statement);
        QFETCH(QString, cause);
        try {
            PgDatabase db(uri);
            db.query(statement);
            QFAIL("no failure");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().startsWith(cause), qPrintable(error.Description()));
            QVERIFY2(error.Description().contains("PostgreSQL:"), qPrintable(error.Description()));
        }
    }

    void aRowAnotherConnectionHoldsIsWaitedForThenToldAsLocked() {
        PgDatabase setup(TestServerUri());
        setup.exec(
            "DROP TABLE IF EXISTS held; CREATE TABLE held (id bigint PRIMARY KEY, v text); "
            "INSERT INTO held VALUES (1, 'a')");
        PgDatabase holder(TestServerUri());
        holder.exec("BEGIN");
        holder.query("UPDATE held SET v = 'b' WHERE id = 1");
        PgDatabase waiter(TestServerUri());
        QElapsedTimer waited;
        waited.start();
        try {
            waiter.query("UPDATE held SET v = 'c' WHERE id = 1");
            QFAIL("the held row was written");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().startsWith("数据库正被其他用户锁定,请稍后再试。"),
                     qPrintable(error.Description()));
        }
        QVERIFY(waited.elapsed() >= kBusyTimeoutMs - 100);
        holder.exec("COMMIT");
        QCOMPARE(waiter.query("UPDATE held SET v = 'c' WHERE id = 1").affected(), 1);
    }

    void aLostServerIsToldAsSuch() {
        PgDatabase db(TestServerUri());
        const int pid = db.query("SELECT pg_backend_pid()").value(0, 0).toInt();
        PgDatabase other(TestServerUri());
        other.query("SELECT pg_terminate_backend($1)", {pid});
        try {
            db.query("SELECT 1");
            QFAIL("no failure");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().startsWith("与数据库服务器的连接已断开"), qPrintable(error.Description()));
        }
    }

    void serverLinks_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a link") << QByteArray("postgresql://db.lab/veradun\n") << "postgresql://db.lab/veradun"
                                << false;
        QTest::newRow("blank lines and blanks around")
            << QByteArray("\n  \r\n  postgres://db.lab:5433/veradun?sslmode=require  \r\n")
            << "postgres://db.lab:5433/veradun?sslmode=require" << false;
        QTest::newRow("user without password")
            << QByteArray("postgresql://tech@db.lab/veradun") << "postgresql://tech@db.lab/veradun" << false;
        QTest::newRow("other text") << QByteArray("hello\npostgresql://db.lab/veradun") << "" << false;
        QTest::newRow("password in the authority")
            << QByteArray("postgresql://tech:secret@db.lab/veradun") << "" << true;
        QTest::newRow("password as a parameter")
            << QByteArray("postgresql://db.lab/veradun?user=a&password=x") << "" << true;
    }
    void serverLinks() {
        QFETCH(QByteArray, content);
        QFETCH(QString, uri);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString file = dir.filePath("Data.mdb");
        QVERIFY(WriteFile(file, content));
        try {
            QCOMPARE(ServerUriOf(file), uri);
            QVERIFY(!refused);
        } catch (const DbError& error) {
            QVERIFY2(refused, qPrintable(error.Description()));
            QVERIFY(error.Description().contains("密码不能写在共享的连接文件里"));
            QVERIFY(!error.Description().contains("secret"));
        }
    }

    void anSqliteFileIsNoLink() {
        QTemporaryDir dir;
        const QString file = dir.filePath("Data.mdb");
        {
            SqliteDatabase db(file, SqliteDatabase::Mode::Create);
            db.exec("CREATE TABLE t (x)");
        }
        QCOMPARE(ServerUriOf(file), QString());
        QCOMPARE(ServerUriOf(dir.filePath("missing.mdb")), QString());
    }
};

QTEST_GUILESS_MAIN(TestPgDatabase)
#include "tst_pgdatabase.moc"
