/*
 * Runs DbPreparation's Init and Check against a real PostgreSQL server. Each test that writes gets
 * a database of its own from freshDatabase and hands its URI to the tool. What Init made is read
 * back through a separate PgDatabase connection with plain SQL, so the tables are not judged by
 * Check alone. Failures are expected as DbError, and the tests look for a telling part of its
 * description.
 */
#include "DbError.h"
#include "DbPreparation.h"
#include "PgDatabase.h"

#include <QTest>

namespace {

QString serverUri() {
    return qEnvironmentVariable("VERADUN_TEST_SERVER");
}

// A new, empty database on the test server for one test, and its URI.
QString freshDatabase(const QString& name) {
    // Drop and create go as two calls because PostgreSQL refuses both inside a transaction block,
    // and statements sent in one string share one. The name is joined in unquoted, so it must be a
    // plain lower-case identifier.
    PgDatabase server(serverUri());
    server.exec("DROP DATABASE IF EXISTS " + name);
    server.exec("CREATE DATABASE " + name);
    // The server URI has to name its database as "///veradun?"; for "tool_init" that part becomes
    // "///tool_init?" and the parameters after it stay.
    return QString(serverUri()).replace("///veradun?", "///" + name + "?");
}

}  // namespace

// The preparation tool on the server: the same four tables as in a file.
class TestDbToolServer : public QObject {
    Q_OBJECT

private slots:
    void initCreatesTheTablesOnceAndCheckFindsThemSound() {
        const QString uri = freshDatabase("tool_init");
        DbPreparation::Init(uri, true);
        QCOMPARE(DbPreparation::Check(uri), QStringList());
        PgDatabase db(uri);
        const PgResult columns = db.query("SELECT column_name, data_type FROM information_schema.columns "
                                          "WHERE table_name = '泥沙' ORDER BY ordinal_position");
        QStringList described;
        for (int row = 0; row < columns.rows(); ++row)
            described << columns.value(row, 0).toString() + " " + columns.value(row, 1).toString();
        QCOMPARE(described, QStringList({"ID bigint", "类别 text", "名称 text", "A double precision", "B double precision",
                                         "C double precision", "K double precision", "P double precision",
                                         "U double precision"}));
        const PgResult sample = db.query("SELECT \"A\", \"U\" FROM \"泥沙\" WHERE \"名称\" = $1", {QString("2号传感器")});
        QCOMPARE(sample.value(0, 0).toDouble(), 2300.0);
        QCOMPARE(sample.value(0, 1).toDouble(), 1.02);
        // New records get their ID from the server; category ids are keys.
        const PgResult added = db.query("INSERT INTO \"水温\" (\"类别\", \"名称\") VALUES ('河道', '新') RETURNING \"ID\"");
        // The sample records end at ID 3, so the server hands out 4.
        QCOMPARE(added.value(0, 0).toLongLong(), 4);
        QVERIFY_THROWS_EXCEPTION(DbError, db.query("INSERT INTO \"tblClass\" VALUES (1, '重复')"));

        try {
            DbPreparation::Init(uri, false);
            QFAIL("a second init went through");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("不会覆盖"), qPrintable(error.Description()));
        }
    }

    void checkReportsWhatIsMissingOrWrong() {
        const QString uri = freshDatabase("tool_check");
        {
            PgDatabase db(uri);
            // Here tblSubject is left out, B stands third and A fourth, K is real, U is text, and
            // 水温 lacks D. tblClass is as it should be and must not be reported.
            db.exec("CREATE TABLE \"tblClass\" (\"id\" bigint PRIMARY KEY, \"泥沙名称\" text);"
                    "CREATE TABLE \"泥沙\" (\"ID\" bigint, \"类别\" text, \"名称\" text, \"B\" double precision, "
                    "\"A\" double precision, \"C\" double precision, \"K\" real, \"P\" double precision, \"U\" text);"
                    "CREATE TABLE \"水温\" (\"ID\" bigint, \"类别\" text, \"名称\" text, \"K\" double precision)");
        }
        QCOMPARE(DbPreparation::Check(uri),
                 QStringList({"缺少表 tblSubject", "表 泥沙 的列 A 应在第 3 位,实际在第 4 位",
                              "表 泥沙 的列 B 应在第 4 位,实际在第 3 位",
                              "表 泥沙 的系数列 K 应为 double precision 类型,实际声明为“real”",
                              "表 泥沙 的系数列 U 应为 double precision 类型,实际声明为“text”", "表 水温 缺少列 D"}));
    }

    void anUnreachableServerIsOneClearError() {
        QString uri = serverUri();
        // Points the URI at a socket directory that is not there, so the connection itself fails
        // before any table is looked at.
        uri.replace("/socket", "/no-socket");
        try {
            DbPreparation::Check(uri);
            QFAIL("no failure");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().startsWith("无法连接到数据库服务器"), qPrintable(error.Description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDbToolServer)
#include "tst_dbtool_server.moc"
