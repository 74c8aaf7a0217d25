#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "rights/ServerRights.h"
#include "schema/Schema.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"

#include <QTest>

namespace {

// Login users of the test cluster, one per role and one with none.
const QString kReader = "roles_reader";
const QString kEditor = "roles_editor";
const QString kAdmin = "roles_admin";
const QString kNobody = "roles_nobody";

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

QString asUser(const QString& uri, const QString& user) {
    return QString(uri).replace("user=veradun", "user=" + user);
}

void makeLoginUser(const QString& user) {
    PgDatabase server(TestServerUri());
    server.exec("DROP ROLE IF EXISTS " + QuotedIdentifier(user));
    server.exec("CREATE ROLE " + QuotedIdentifier(user) + " LOGIN");
}

// What one user tries, each in a transaction of its own that is rolled
// back, so that every attempt meets the same rows.
struct Attempts {
    bool read, addRecord, changeRecord, keepHistory, logRun, calibrate, deleteRecord, writeCategory, rewriteKept;
};

QString permissionOutcome(PgDatabase& db, const QString& sql) {
    db.exec("BEGIN");
    QString outcome = "done";
    try {
        db.exec(sql);
    } catch (const DbError& error) {
        outcome = error.Cause() == DbCause::PermissionDenied ? "refused" : error.Description();
    }
    db.exec("ROLLBACK");
    return outcome;
}

Attempts attemptsOf(const QString& uri) {
    PgDatabase db(uri);
    const auto done = [&](const QString& sql) {
        const QString outcome = permissionOutcome(db, sql);
        if (outcome != "done" && outcome != "refused")
            QTest::qFail(qPrintable(sql + ": " + outcome), __FILE__, __LINE__);
        return outcome == "done";
    };
    return {done("SELECT * FROM \"泥沙\""),
            done("INSERT INTO \"泥沙\" (\"类别\", \"名称\", \"A\") VALUES ('黄河', '新', 1) RETURNING \"ID\""),
            done("UPDATE \"水温\" SET \"K\" = 7 WHERE \"ID\" = 1"),
            done("INSERT INTO \"水温历史\" (\"操作\", \"ID\", \"K\") VALUES ('修改', 1, 5)"),
            done("INSERT INTO \"测量记录\" (\"表\", \"记录ID\") VALUES ('水温', 1) RETURNING \"测量ID\"; "
                 "INSERT INTO \"测量读数\" (\"测量ID\", \"序号\", \"电压\") VALUES (1, 1, 2450)"),
            done("INSERT INTO \"率定记录\" (\"表\", \"记录ID\", \"原因\") VALUES ('水温', 1, '年度率定') "
                 "RETURNING \"率定ID\"; "
                 "INSERT INTO \"率定点\" (\"率定ID\", \"序号\", \"已知值\", \"电压\") VALUES (1, 1, 5, 1050.5)"),
            done("DELETE FROM \"泥沙\" WHERE \"ID\" = 1"),
            done("INSERT INTO \"tblSubject\" VALUES (9, '湖泊'); DELETE FROM \"tblClass\" WHERE \"id\" = 2"),
            // What was kept stays as it was written, whoever asks but the owner.
            done("UPDATE \"率定记录\" SET \"原因\" = '改过'; DELETE FROM \"率定点\"")};
}

// How a connection as that user ends: "connected", or the cause the
// program tells for a refusal.
QString connectOutcome(const QString& uri) {
    try {
        PgDatabase db(uri);
        return "connected";
    } catch (const DbError& error) {
        return error.Cause() == DbCause::LoginRefused ? "login refused" : error.Description();
    }
}

QString shown(const Attempts& a) {
    return QString("read %1 add %2 change %3 history %4 log %5 calibrate %6 delete %7 category %8 rewrite kept %9")
        .arg(a.read)
        .arg(a.addRecord)
        .arg(a.changeRecord)
        .arg(a.keepHistory)
        .arg(a.logRun)
        .arg(a.calibrate)
        .arg(a.deleteRecord)
        .arg(a.writeCategory)
        .arg(a.rewriteKept);
}

QStringList everyRow(const QString& uri) {
    PgDatabase db(uri);
    QStringList rows;
    for (const TableDescription& table : DatabaseTables()) {
        const PgResult result = db.query("SELECT * FROM " + QuotedIdentifier(table.name) + " ORDER BY 1");
        for (int row = 0; row < result.rows(); ++row) {
            QStringList values;
            for (int column = 0; column < result.columns(); ++column)
                values << result.value(row, column).toString();
            rows << table.name + ":" + values.join('|');
        }
    }
    return rows;
}

}  // namespace

// The rights a server database keeps by itself: its roles, given and taken
// back through the tool, and what a login user holding each may do when it
// reaches the tables with libpq directly, past the program.
class TestServerRoles : public QObject {
    Q_OBJECT

    QString uri_;

private slots:
    void initTestCase() {
        uri_ = FreshServerDatabase("roles");
        const ToolRun init = runTool({"init", "--sample", uri_});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        for (const QString& user : {kReader, kEditor, kAdmin, kNobody})
            makeLoginUser(user);
        const QStringList grants[] = {{"veradun_read", kReader}, {"veradun_edit", kEditor}, {"veradun_admin", kAdmin}};
        for (const QStringList& grant : grants) {
            const ToolRun run = runTool({"grant", uri_, grant[0], grant[1]});
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.out, "已把角色 " + grant[0] + " 授予 " + grant[1] + "\n");
        }
    }

    void eachRoleIsRefusedExactlyWhatItLacks_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("attempts");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("categories");
        QTest::newRow("veradun_read") << kReader
                                      << shown({true, false, false, false, false, false, false, false, false}) << false
                                      << false << false;
        QTest::newRow("veradun_edit") << kEditor << shown({true, true, true, true, true, true, false, false, false})
                                      << true << false << false;
        QTest::newRow("veradun_admin") << kAdmin << shown({true, true, true, true, true, true, true, true, false})
                                       << true << true << true;
        QTest::newRow("table owner") << "veradun" << shown({true, true, true, true, true, true, true, true, true})
                                     << true << true << true;
    }
    void eachRoleIsRefusedExactlyWhatItLacks() {
        QFETCH(QString, user);
        QFETCH(QString, attempts);
        QFETCH(bool, edit);
        QFETCH(bool, remove);
        QFETCH(bool, categories);
        QCOMPARE(shown(attemptsOf(asUser(uri_, user))), attempts);
        // What the program asks the server at opening says the same.
        PgDatabase db(asUser(uri_, user));
        const DatabaseRights rights = RightsOf(db);
        QCOMPARE(rights.editRecords, edit);
        QCOMPARE(rights.deleteRecords, remove);
        QCOMPARE(rights.writeCategories, categories);
    }

    // A reader measures and prints; the run is not logged, and standard
    // error names the right that is missing. An editor's run is logged.
    void aReaderMeasuresWithoutLogging_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("logged");
        QTest::newRow("veradun_read") << kReader << false;
        QTest::newRow("veradun_edit") << kEditor << true;
    }
    void aReaderMeasuresWithoutLogging() {
        QFETCH(QString, user);
        QFETCH(bool, logged);
        const auto runs = [&] {
            return PgDatabase(uri_).query("SELECT count(*) FROM \"测量记录\"").value(0, 0).toLongLong();
        };
        const qlonglong before = runs();
        const ToolRun run = runTool({"measure", asUser(uri_, user), "泥沙", "1"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.count("\r\n"), 12);
        QCOMPARE(
            run.err,
            QString("率定状态: 未率定\n") +
                (logged ? QString()
                        : QString("注意: 这次测量没有记入测量记录:没有写测量记录的权限(需要 veradun_edit 角色)。\n")));
        QCOMPARE(runs(), before + (logged ? 1 : 0));
    }

    // Only the program's roles may connect to a database init prepared: a
    // login of the cluster without one reaches none of its tables, not even
    // to read; the database's owner keeps its own right.
    void aUserWithoutARoleCannotConnect_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no role") << kNobody << "login refused";
        QTest::newRow("veradun_read") << kReader << "connected";
        QTest::newRow("table owner") << "veradun"
                                     << "connected";
    }
    void aUserWithoutARoleCannotConnect() {
        QFETCH(QString, user);
        QFETCH(QString, outcome);
        QCOMPARE(connectOutcome(asUser(uri_, user)), outcome);
        PgDatabase owner(uri_);
        QVERIFY(!ConnectOpenToPublic(owner));
        const ToolRun check = runTool({"check", uri_});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(!check.out.contains("CONNECT"), qPrintable(check.out));
    }

    void aRoleTakenBackIsGoneAndTheToolSaysWhatChanged() {
        makeLoginUser("roles_passing");
        ToolRun grant = runTool({"grant", uri_, "veradun_edit", "roles_passing"});
        QCOMPARE(grant.exitCode, 0);
        grant = runTool({"grant", uri_, "veradun_edit", "roles_passing"});
        QCOMPARE(grant.exitCode, 0);
        QCOMPARE(grant.out, QString("roles_passing 已有角色 veradun_edit\n"));
        QVERIFY(attemptsOf(asUser(uri_, "roles_passing")).changeRecord);

        ToolRun revoke = runTool({"revoke", uri_, "veradun_edit", "roles_passing"});
        QCOMPARE(revoke.exitCode, 0);
        QCOMPARE(revoke.out, QString("已收回 roles_passing 的角色 veradun_edit\n"));
        QCOMPARE(connectOutcome(asUser(uri_, "roles_passing")), QString("login refused"));
        revoke = runTool({"revoke", uri_, "veradun_edit", "roles_passing"});
        QCOMPARE(revoke.exitCode, 0);
        QCOMPARE(revoke.out, QString("roles_passing 本来就没有角色 veradun_edit\n"));
    }

    void aRoleOrUserTheToolCannotTakeIsRefused_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("said");
        QTest::newRow("a role of the server's own") << "pg_write_all_data" << kNobody << "不是 Veradun 的角色";
        QTest::newRow("statement in the role") << "veradun_read TO public; --" << kNobody << "不是 Veradun 的角色";
        QTest::newRow("missing user") << "veradun_read"
                                      << "nobody\"; DROP TABLE \"泥沙\"; --"
                                      << "服务器上没有用户";
        QTest::newRow("a role, not a user") << "veradun_read"
                                            << "veradun_admin"
                                            << "不是能登录的用户";
    }
    void aRoleOrUserTheToolCannotTakeIsRefused() {
        QFETCH(QString, role);
        QFETCH(QString, user);
        QFETCH(QString, said);
        for (const char* command : {"grant", "revoke"}) {
            const ToolRun run = runTool({command, uri_, role, user});
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.startsWith("错误: ") && run.err.contains(said), qPrintable(run.err));
        }
        // Had a role reached PUBLIC, the user without one could connect.
        QCOMPARE(connectOutcome(asUser(uri_, kNobody)), QString("login refused"));
        QVERIFY(PgDatabase(uri_).hasTable(Schema::SedimentRecords()));
    }

    void upgradeGivesAnOlderDatabaseItsRolesWithoutTouchingARow() {
        const QString older = FreshServerDatabase("roles_older");
        {
            // As a server database was before it had history, log, calibrations and roles.
            PgDatabase db(older);
            for (const TableDescription& table : DatabaseTables())
                db.exec(TableSql(table, Backend::Postgres));
            db.exec(
                "INSERT INTO \"tblClass\" VALUES (1, '黄河'); "
                "INSERT INTO \"泥沙\" (\"类别\", \"名称\", \"A\") VALUES ('黄河', '1号', 0.1); "
                "INSERT INTO \"水温\" (\"类别\", \"名称\", \"K\", \"D\") VALUES ('河道', '1号', 5, 100)");
        }
        {
            PgDatabase reader(asUser(older, kReader));
            QCOMPARE(permissionOutcome(reader, "SELECT * FROM \"泥沙\""), QString("refused"));
        }
        const QStringList before = everyRow(older);
        QCOMPARE(connectOutcome(asUser(older, kNobody)), QString("connected"));
        const ToolRun check = runTool({"check", older});
        QVERIFY2(check.out.contains("服务器上的任何用户都能连接此数据库(CONNECT 权限授予了 PUBLIC)"),
                 qPrintable(check.out));

        const ToolRun upgrade = runTool({"upgrade", older});
        QCOMPARE(upgrade.exitCode, 0);
        QVERIFY2(upgrade.out.contains("已添加表 泥沙历史、水温历史、测量记录、测量读数、率定记录、率定点"),
                 qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains("已收回 PUBLIC 的 CONNECT 权限,只有 Veradun 的角色能连接此数据库\n"),
                 qPrintable(upgrade.out));
        QCOMPARE(everyRow(older), before);
        QCOMPARE(connectOutcome(asUser(older, kNobody)), QString("login refused"));
        QVERIFY2(!runTool({"check", older}).out.contains("CONNECT"), qPrintable(check.out));
        QCOMPARE(shown(attemptsOf(asUser(older, kEditor))),
                 shown({true, true, true, true, true, true, false, false, false}));
        QCOMPARE(shown(attemptsOf(asUser(older, kReader))),
                 shown({true, false, false, false, false, false, false, false, false}));

        const ToolRun again = runTool({"upgrade", older});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.out, "已是最新: " + older + "\n");
        QCOMPARE(again.err, QString());
        QCOMPARE(everyRow(older), before);
    }
};

QTEST_GUILESS_MAIN(TestServerRoles)
#include "tst_serverroles.moc"
