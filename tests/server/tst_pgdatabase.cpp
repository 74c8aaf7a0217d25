#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "db/ServerLink.h"
#include "db/Sqlite.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/Bits.h"
#include "tests/support/DbErrorCheck.h"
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

    // A table's first open on a connection reads the server's text, every
    // later one its binary form: the same values to the bit either way, the
    // edges of every type included.
    void valuesAreTheSameInTextAndBinaryForm() {
        const QString uri = FreshServerDatabase(QStringLiteral("binary_forms"));
        PgDatabase(uri).exec(QStringLiteral(
            "CREATE TABLE forms (id serial PRIMARY KEY, f8 float8, n numeric, f4 float4, i2 int2, i4 int4, "
            "i8 int8, t text, vc varchar(20), bc char(4));"
            "INSERT INTO forms (f8, n, f4, i2, i4, i8, t, vc, bc) VALUES "
            "(0.1::float8 + 0.2, 2650 / 3.0, 0.1, -32768, -2147483648, -9223372036854775808, '类别', 'a''b', 'x'),"
            "(1.7976931348623157e308, -0.000000000000000000000012345678901234567890123, 3.4028235e38, 32767, "
            " 2147483647, 9223372036854775807, '', ' ', ''),"
            "(4.9406564584124654e-324, 123456789012345678901234567890.5, -1.4e-45, 0, 0, 0, 'x', 'y', 'abcd'),"
            "('Infinity', 'NaN', '-Infinity', 1, -1, 1, NULL, NULL, NULL),"
            "('-Infinity', 0, 'NaN', NULL, NULL, NULL, 'z', 'z', 'z'),"
            "('-0', '1e-300', '-0', -1, 1, -1, 'w', 'w', 'w'),"
            "(NULL, NULL, NULL, 2, 2, 2, 't', 't', 't'),"
            "(2.5e-310, 0.00010000, 1e-30, 3, 3, 3, 'u', 'u', 'u'),"
            "(-2650.0 / 3, '-98765432109876543210.0123456789012345678901', 16777217, 4, 4, 4, 'v', 'v', 'v')"));
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("Data.mdb"));
        QVERIFY(WriteLinkFile(link, uri));
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(link));
        Recordset asText, asBinary;
        asText.Open(QStringLiteral("forms"), connection);
        asBinary.Open(QStringLiteral("forms"), connection);
        QCOMPARE(asBinary.RecordCount(), 9);
        for (int row = 0; row < asText.RecordCount(); ++row) {
            asText.SetAbsolutePosition(row + 1);
            asBinary.SetAbsolutePosition(row + 1);
            for (int column = 0; column < asText.FieldCount(); ++column) {
                const QVariant text = asText.Fields(column).Value();
                const QVariant binary = asBinary.Fields(column).Value();
                const QByteArray where = QStringLiteral("row %1, %2").arg(row).arg(asText.FieldName(column)).toUtf8();
                QVERIFY2(text.typeId() == binary.typeId(), where.constData());
                if (text.typeId() == QMetaType::Double)
                    QVERIFY2(BitsOf(text.toDouble()) == BitsOf(binary.toDouble()), where.constData());
                else
                    QVERIFY2(text == binary, where.constData());
            }
        }
        // The text form itself is right: the numbers as the server wrote them.
        asBinary.SetAbsolutePosition(1);
        QCOMPARE(BitsOf(asBinary.Fields(QStringLiteral("f8")).Value().toDouble()), BitsOf(0.1 + 0.2));
        QCOMPARE(BitsOf(asBinary.Fields(QStringLiteral("n")).Value().toDouble()), BitsOf(2650 / 3.0));
        QCOMPARE(asBinary.Fields(QStringLiteral("i8")).Value().toLongLong(), std::numeric_limits<qint64>::min());
        QCOMPARE(asBinary.Fields(QStringLiteral("t")).Value().toString(), QStringLiteral("类别"));
        asBinary.SetAbsolutePosition(9);
        QCOMPARE(BitsOf(asBinary.Fields(QStringLiteral("n")).Value().toDouble()),
                 BitsOf(-98765432109876543210.0123456789012345678901));
    }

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
        QTest::addColumn<DbCause>("found");
        QTest::newRow("no server there") << TestServerUriWith("/socket", "/no-such-socket") << ""
                                         << "无法连接到数据库服务器:服务器没有运行、地址不对,或者网络不通。"
                                         << DbCause::ServerUnreachable;
        QTest::newRow("login refused") << TestServerUriWith("user=veradun", "user=nobody_here") << ""
                                       << "数据库服务器拒绝了登录" << DbCause::LoginRefused;
        QTest::newRow("no such database") << TestServerUriWith("///veradun?", "///no_such_db?") << ""
                                          << "数据库服务器上没有连接文件所写的数据库。" << DbCause::DatabaseMissing;
        QTest::newRow("missing table") << TestServerUri() << "SELECT * FROM \"无此表\""
                                       << "数据库中缺少表。请用 veradun-dbtool check 检查数据库。"
                                       << DbCause::MissingTable;
        QTest::newRow("missing column") << TestServerUri() << "SELECT \"无此列\" FROM pg_class"
                                        << "数据库中缺少字段。" << DbCause::MissingColumn;
        QTest::newRow("a key taken") << TestServerUri()
                                     << "CREATE TEMP TABLE once (k int PRIMARY KEY); INSERT INTO once VALUES (1), (1)"
                                     << "这项更改违反了数据库的约束" << DbCause::Constraint;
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
        QFETCH(DbCause, found);
        try {
            PgDatabase db(uri);
            db.exec(statement);
            QFAIL("no failure");
        } catch (const DbError& error) {
            QCOMPARE(error.Cause(), found);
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
            QCOMPARE(error.Cause(), DbCause::Busy);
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
