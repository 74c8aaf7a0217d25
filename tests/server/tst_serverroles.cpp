/*
 * Runs the database tool and direct libpq connections against a test server to check which rights
 * each role has on a database. initTestCase prepares one shared database, kept in uri_, and gives
 * three login users a role each; tests that need another starting state make their own database on
 * the same cluster. Expected and actual rights meet as text: attemptsOf tries nine statements as
 * one user, shown turns the results into a line, and QCOMPARE compares the lines. Roles and logins
 * belong to the whole cluster, so what one test leaves there is visible to the next.
 */
#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "rights/ServerRights.h"
#include "schema/Schema.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"
#include "tools/DbPreparation.h"

#include <QTest>

namespace {

// Login users of the test cluster, one per role and one with none.
const QString kReader = "roles_reader";
const QString kEditor = "roles_editor";
const QString kAdmin = "roles_admin";
// Must stay without a role: several tests take "login refused" for this user as proof that a
// database is closed to PUBLIC. The tests that pass it to grant expect the tool to refuse.
const QString kNobody = "roles_nobody";

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

// Works on the text of the URI, so it needs "user=veradun" in it; a URI that already names another
// user comes back unchanged. The name goes in as given, so a character with a meaning in a URI
// must be percent-encoded by the caller.
QString asUser(const QString& uri, const QString& user) {
    return QString(uri).replace("user=veradun", "user=" + user);
}

// A login user that is a member of the given roles.
void makeMember(const QString& user, const QStringList& roles, const QString& kind = "LOGIN") {
    MakeLoginUser(user);
    PgDatabase server(TestServerUri());
    if (kind != "LOGIN")
        server.exec("ALTER ROLE " + QuotedIdentifier(user) + " " + kind);
    for (const QString& role : roles)
        server.exec("GRANT " + QuotedIdentifier(role) + " TO " + QuotedIdentifier(user));
}

// The database a URI names.
QString databaseOf(const QString& uri) {
    // Asks the server instead of cutting the name out of the URI, so the result is the name
    // exactly as the server holds it, which the role names are built from.
    return PgDatabase(uri).query("SELECT current_database()").value(0, 0).toString();
}

// As the version before left a database it prepared: the three roles
// cluster-wide, one the member of the next, granted on its tables and its
// sequences and alone given CONNECT. Made from what init makes now, its own
// roles taken away.
void makeOldForm(const QString& uri) {
    const ToolRun init = RunTool(DBTOOL_PATH, {"init", "--sample", uri});
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    const QString database = databaseOf(uri);
    PgDatabase db(uri);
    QStringList own;
    for (ServerRole role : ServerRoles())
        own << QuotedIdentifier(DatabaseRoleName(role, database));
    // PostgreSQL refuses to drop a role that still holds privileges, so DROP OWNED first takes
    // away what these roles were granted in this database and on the database itself. It has to
    // run on a connection to this database, because it does not reach objects in others.
    db.exec("DROP OWNED BY " + own.join(", "));
    for (const QString& role : own)
        db.exec("DROP ROLE " + role);
    // The roles are shared by the cluster, so a second call finds them there already. The
    // exception undoes the whole block, not just the failing statement, so this counts on either
    // all three existing or none. IN ROLE makes each new role a member of the one before:
    // veradun_admin inherits from veradun_edit, and that from veradun_read.
    db.exec(
        "DO $$ BEGIN CREATE ROLE veradun_read NOLOGIN; CREATE ROLE veradun_edit NOLOGIN IN ROLE veradun_read; "
        "CREATE ROLE veradun_admin NOLOGIN IN ROLE veradun_edit; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    for (ServerRole role : ServerRoles())
        for (const TableGrant& grant : GrantsOf(role))
            db.exec("GRANT " + grant.privileges.join(", ") + " ON " + QuotedIdentifier(grant.table) + " TO " +
                    RoleName(role));
    // An INSERT that takes its ID from a sequence needs USAGE on that sequence besides INSERT on
    // the table. veradun_admin gets it through its membership in veradun_edit.
    db.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO veradun_edit");
    db.exec("GRANT CONNECT ON DATABASE " + QuotedIdentifier(database) +
            " TO veradun_read, veradun_edit, veradun_admin");
    // Confirms the starting state before a test builds on it: all three cluster-wide roles must be
    // seen as foreign to this database. The comparison includes the order, which here is
    // alphabetical.
    QCOMPARE(RolesReachingBeyond(db), QStringList({"veradun_admin", "veradun_edit", "veradun_read"}));
}

// What one user tries, each in a transaction of its own that is rolled
// back, so that every attempt meets the same rows.
struct Attempts {
    // The order of these fields is a contract: attemptsOf and the expected values in the tests
    // fill them by position, and shown prints them in the same order. A new attempt must go into
    // the same place in all of them.
    bool read, addRecord, changeRecord, keepHistory, logRun, calibrate, deleteRecord, writeCategory, rewriteKept;
};

// Gives "done", "refused" for a missing permission, or the error's own description for anything
// else, so that a caller can tell a lack of rights from a broken statement.
QString permissionOutcome(PgDatabase& db, const QString& sql) {
    db.exec("BEGIN");
    QString outcome = "done";
    try {
        db.exec(sql);
    } catch (const DbError& error) {
        outcome = error.Cause() == DbCause::PermissionDenied ? "refused" : error.Description();
    }
    // Needed on both paths: after an error PostgreSQL rejects further statements until the
    // transaction ends, and after a success the change must not stay for the next attempt.
    db.exec("ROLLBACK");
    return outcome;
}

Attempts attemptsOf(const QString& uri) {
    PgDatabase db(uri);
    const auto done = [&](const QString& sql) {
        const QString outcome = permissionOutcome(db, sql);
        // A misspelt column or a violated constraint would otherwise count as a refusal and could
        // let a test pass for the wrong reason. qFail marks the test as failed but does not leave
        // the function, so the remaining attempts still run.
        if (outcome != "done" && outcome != "refused")
            QTest::qFail(qPrintable(sql + ": " + outcome), __FILE__, __LINE__);
        return outcome == "done";
    };
    // A braced list is evaluated from left to right, so the statements run in the order of the
    // fields. Where an entry holds two statements, both must be permitted for it to count as done.
    // For a reader the first gives true and the other eight false. RETURNING also needs the right
    // to read the returned column, so those entries test more than INSERT.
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
    // Opening the connection is the whole test, no statement is run. A failure other than a
    // refused login is returned as its description, so a comparison that fails shows the real
    // reason.
    try {
        PgDatabase db(uri);
        return "connected";
    } catch (const DbError& error) {
        return error.Cause() == DbCause::LoginRefused ? "login refused" : error.Description();
    }
}

// Text makes a failed comparison readable, since QCOMPARE prints both lines with the name of each
// right. The flags appear as 1 and 0, so a reader gives "read 1 add 0 change 0 history 0 log 0
// calibrate 0 delete 0 category 0 rewrite kept 0".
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

// Takes a snapshot of the tables in DatabaseTables() for comparing before and after an upgrade.
// The history, log and calibration tables that an upgrade adds are not among them, so adding those
// does not change the result.
QStringList everyRow(const QString& uri) {
    PgDatabase db(uri);
    QStringList rows;
    for (const TableDescription& table : DatabaseTables()) {
        // Without an order the server may return the same rows in a different sequence, and two
        // equal snapshots would differ. A row becomes one string, such as one beginning
        // "tblClass:1|黄河".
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
    // Runs once before the tests, and if it fails Qt Test skips them. init has to come before the
    // grants, because it creates the roles that grant hands out. Tests may read uri_ freely but
    // must leave its roles and rows as the others expect them.
    void initTestCase() {
        uri_ = FreshServerDatabase("roles");
        const ToolRun init = runTool({"init", "--sample", uri_});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        for (const QString& user : {kReader, kEditor, kAdmin, kNobody})
            MakeLoginUser(user);
        // The tool is given the kind of role, such as veradun_read, and picks the role of the
        // database in the URI, here veradun_read@roles. Its message names the kind as it was
        // typed.
        const QStringList grants[] = {{"veradun_read", kReader}, {"veradun_edit", kEditor}, {"veradun_admin", kAdmin}};
        for (const QStringList& grant : grants) {
            const ToolRun run = runTool({"grant", uri_, grant[0], grant[1]});
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.out, "已把角色 " + grant[0] + " 授予 " + grant[1] + "\n");
        }
    }

    // Each row holds the expected result twice: once as the nine direct attempts and once as the
    // three flags the program reads for itself. A change to the grants must be reflected in both.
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
        // The URI already names this user, so asUser leaves it as it is. The owner is the one row
        // that may rewrite kept calibrations; even veradun_admin may not.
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
        // Compares the program's own view of its rights with what the server really allowed above.
        // If the two drift apart, the program would offer an action the server refuses, or hide
        // one it permits.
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
        // Counts as the owner on a new connection each time, so the result depends neither on the
        // rights of the user under test nor on an open transaction.
        const auto runs = [&] {
            return PgDatabase(uri_).query("SELECT count(*) FROM \"测量记录\"").value(0, 0).toLongLong();
        };
        // The database is shared with other tests and rows, so the check is on the difference and
        // not on a fixed number of logged runs.
        const qlonglong before = runs();
        const ToolRun run = runTool({"measure", asUser(uri_, user), "泥沙", "1"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.count("\r\n"), 12);
        // The whole of standard error is compared, so any further notice would fail the test. The
        // missing right is a note and no error: the exit code above is 0 and the measurement is
        // printed in both cases.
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
        // The refused login shows the effect for one user; this looks at the cause, that PUBLIC
        // does not hold CONNECT on the database. The check command must then have nothing to say
        // about CONNECT either.
        QVERIFY(!ConnectOpenToPublic(owner));
        const ToolRun check = runTool({"check", uri_});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(!check.out.contains("CONNECT"), qPrintable(check.out));
    }

    void aRoleTakenBackIsGoneAndTheToolSaysWhatChanged() {
        // Uses a user of its own, so that giving and taking back a role does not disturb the users
        // the other tests share.
        MakeLoginUser("roles_passing");
        ToolRun grant = runTool({"grant", uri_, "veradun_edit", "roles_passing"});
        QCOMPARE(grant.exitCode, 0);
        // Granting a role that is already held succeeds and changes nothing, and just the message
        // differs. Revoking one that is not held behaves the same way further down.
        grant = runTool({"grant", uri_, "veradun_edit", "roles_passing"});
        QCOMPARE(grant.exitCode, 0);
        QCOMPARE(grant.out, QString("roles_passing 已有角色 veradun_edit\n"));
        QVERIFY(attemptsOf(asUser(uri_, "roles_passing")).changeRecord);

        ToolRun revoke = runTool({"revoke", uri_, "veradun_edit", "roles_passing"});
        QCOMPARE(revoke.exitCode, 0);
        QCOMPARE(revoke.out, QString("已收回 roles_passing 的角色 veradun_edit\n"));
        // This was the user's one role, and CONNECT came with it, so taking it back closes the
        // database to the user as well as its tables.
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
        // The text starts with a valid role name, so it is refused only if the tool compares the
        // whole argument with the roles it knows.
        QTest::newRow("statement in the role") << "veradun_read TO public; --" << kNobody << "不是 Veradun 的角色";
        QTest::newRow("missing user") << "veradun_read"
                                      << "nobody\"; DROP TABLE \"泥沙\"; --"
                                      << "服务器上没有用户";
        // This role exists, made by init for the shared database, but has NOLOGIN. It shows that
        // being found on the server is not enough to be accepted as a user.
        QTest::newRow("a role, not a user") << "veradun_read"
                                            << "veradun_admin@roles"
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
        // Goes with the row whose user name contains a DROP TABLE: the tables must still be there
        // after both commands have handled that name.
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
            // The reader's role belongs to the shared database. Here it can connect, because
            // PUBLIC still may, but it holds no right on the tables, so the SELECT is refused.
            PgDatabase reader(asUser(older, kReader));
            QCOMPARE(permissionOutcome(reader, "SELECT * FROM \"泥沙\""), QString("refused"));
        }
        const QStringList before = everyRow(older);
        // PostgreSQL gives CONNECT on a new database to PUBLIC by default. This fixes the state
        // before the upgrade, so that the refusal afterwards can be put down to the upgrade.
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
        // The roles of the database prepared before are that database's alone.
        QCOMPARE(connectOutcome(asUser(older, kEditor)), QString("login refused"));
        QCOMPARE(runTool({"grant", older, "veradun_edit", kEditor}).exitCode, 0);
        QCOMPARE(runTool({"grant", older, "veradun_read", kReader}).exitCode, 0);
        QCOMPARE(shown(attemptsOf(asUser(older, kEditor))),
                 shown({true, true, true, true, true, true, false, false, false}));
        QCOMPARE(shown(attemptsOf(asUser(older, kReader))),
                 shown({true, false, false, false, false, false, false, false, false}));

        // An upgrade must be repeatable: on a database that is up to date it reports so, writes
        // nothing to standard error and leaves the rows alone.
        const ToolRun again = runTool({"upgrade", older});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.out, "已是最新: " + older + "\n");
        QCOMPARE(again.err, QString());
        QCOMPARE(everyRow(older), before);
    }

    // A role given on one database of the cluster gives nothing on another:
    // its member cannot connect there, and where CONNECT is everyone's (as
    // on an older database) can neither read nor change a row.
    void aRoleGivesNothingOnAnotherDatabase_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("attempts");
        QTest::newRow("veradun_read") << "veradun_read" << kReader
                                      << shown({true, false, false, false, false, false, false, false, false});
        QTest::newRow("veradun_edit") << "veradun_edit" << kEditor
                                      << shown({true, true, true, true, true, true, false, false, false});
        QTest::newRow("veradun_admin") << "veradun_admin" << kAdmin
                                       << shown({true, true, true, true, true, true, true, true, false});
    }
    void aRoleGivesNothingOnAnotherDatabase() {
        QFETCH(QString, role);
        QFETCH(QString, user);
        QFETCH(QString, attempts);
        // The rows of this test use the same database name one after another, so each needs it
        // made afresh, without the CONNECT that the row before gave to PUBLIC.
        const QString other = FreshServerDatabase("roles_other");
        const ToolRun init = runTool({"init", "--sample", other});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        // Cuts off the 8 characters of "veradun_", so "veradun_read" gives the user
        // roles_other_read. Each row thus has a user that holds a role on the second database
        // alone.
        const QString otherUser = "roles_other_" + role.mid(QString("veradun_").size());
        MakeLoginUser(otherUser);
        QCOMPARE(runTool({"grant", other, role, otherUser}).exitCode, 0);

        QCOMPARE(shown(attemptsOf(asUser(other, otherUser))), attempts);
        QCOMPARE(shown(attemptsOf(asUser(uri_, user))), attempts);
        QCOMPARE(connectOutcome(asUser(uri_, otherUser)), QString("login refused"));
        QCOMPARE(connectOutcome(asUser(other, user)), QString("login refused"));
        // While the login is refused, the table rights cannot be seen. Opening CONNECT to everyone
        // takes that barrier away and shows that the role has no rights on the tables behind it
        // either.
        PgDatabase(other).exec("GRANT CONNECT ON DATABASE roles_other TO PUBLIC");
        QCOMPARE(shown(attemptsOf(asUser(other, user))),
                 shown({false, false, false, false, false, false, false, false, false}));
        PgDatabase db(asUser(other, user));
        const DatabaseRights rights = RightsOf(db);
        QVERIFY(!rights.editRecords && !rights.deleteRecords && !rights.writeCategories);
    }

    // A role's name is the database's after the kind's; the server's role
    // names have at most 63 bytes, and a database name that leaves fewer for
    // it is refused rather than cut short to another database's roles.
    void aDatabaseNameTooLongForItsRolesIsRefused_data() {
        // The longest prefix, "veradun_admin@", has 14 bytes, which leaves 63 - 14 = 49 for the
        // database name. The limit is in bytes of UTF-8: 16 characters of 3 bytes and one letter
        // make 49 and fit, 17 such characters make 51 and do not.
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("fits");
        QTest::newRow("49 letters") << QString(49, 'a') << true;
        QTest::newRow("50 letters") << QString(50, 'a') << false;
        QTest::newRow("16 characters of 3 bytes and a letter") << QString(16, QChar(0x6CE5)) + "a" << true;
        QTest::newRow("17 characters of 3 bytes") << QString(17, QChar(0x6CE5)) << false;
    }
    void aDatabaseNameTooLongForItsRolesIsRefused() {
        QFETCH(QString, database);
        QFETCH(bool, fits);
        // All roles must agree on whether a name fits. With 50 letters "veradun_read@" would still
        // come to exactly 63 bytes, yet it is refused too, so a database cannot end up with some
        // of its roles.
        for (ServerRole role : ServerRoles()) {
            if (fits)
                QCOMPARE(DatabaseRoleName(role, database), RoleName(role) + "@" + database);
            else
                QVERIFY_DB_ERROR(DatabaseRoleName(role, database), "最多 49 字节");
        }
    }
    void initRefusesADatabaseNameTooLongForItsRoles() {
        // 6 + 44 = 50 bytes: short enough for the server to create the database, one too many for
        // its roles.
        const QString name = "roles_" + QString(44, 'x');
        const QString uri = FreshServerDatabase(name);
        const ToolRun init = runTool({"init", uri});
        QCOMPARE(init.exitCode, 1);
        QVERIFY2(init.err.startsWith("错误: 数据库名“" + name + "”太长") && init.err.contains("最多 63 字节"),
                 qPrintable(init.err));
        // The name must be refused before any table is made, so that a failed init leaves the
        // database as it was.
        QVERIFY(!PgDatabase(uri).hasTable(Schema::SedimentRecords()));
    }

    // A database an older version prepared: its users keep exactly their
    // rights on it through its own roles, and a second database of the
    // cluster still in the older form keeps working until it is upgraded
    // in turn. The cluster-wide roles stay.
    void upgradeMovesTheOlderRolesMembersToTheDatabasesOwn() {
        const QString first = FreshServerDatabase("roles_oldform1");
        const QString second = FreshServerDatabase("roles_oldform2");
        makeOldForm(first);
        makeOldForm(second);
        makeMember("oldform_reader", {"veradun_read"});
        makeMember("oldform_editor", {"veradun_edit"});
        makeMember("oldform_admin", {"veradun_admin"});
        // A group in between: oldform_grouped holds no role directly and gets its rights through
        // oldform_group. The upgrade has to move the group for its member to keep them.
        makeMember("oldform_group", {"veradun_edit"}, "NOLOGIN");
        makeMember("oldform_grouped", {"oldform_group"});
        const QStringList users = {"oldform_reader", "oldform_editor", "oldform_admin", "oldform_grouped", kNobody};
        // Tries the connection first, because attemptsOf does not catch the error of a refused
        // login. oldform_group is not in the list, as it cannot log in.
        const auto everyonesAttempts = [&](const QString& uri) {
            QStringList all;
            for (const QString& user : users)
                all << user + ": " +
                           (connectOutcome(asUser(uri, user)) == "connected" ? shown(attemptsOf(asUser(uri, user)))
                                                                             : QString("login refused"));
            return all;
        };
        const QStringList before = everyonesAttempts(first);
        QCOMPARE(before, QStringList({
                             "oldform_reader: " + shown({true, false, false, false, false, false, false, false, false}),
                             "oldform_editor: " + shown({true, true, true, true, true, true, false, false, false}),
                             "oldform_admin: " + shown({true, true, true, true, true, true, true, true, false}),
                             "oldform_grouped: " + shown({true, true, true, true, true, true, false, false, false}),
                             kNobody + ": login refused",
                         }));
        QCOMPARE(everyonesAttempts(second), before);
        const QString beyond = "角色 veradun_admin、veradun_edit、veradun_read 不是此数据库自己的角色";
        QVERIFY2(runTool({"check", first}).out.contains(beyond), qPrintable(runTool({"check", first}).out));

        const ToolRun upgrade = runTool({"upgrade", first});
        QCOMPARE(upgrade.exitCode, 0);
        QCOMPARE(upgrade.err, QString());
        // The output is compared in full, so the order counts: new roles from read to admin, then
        // the old ones from admin to read. Just direct members are named: oldform_grouped is
        // missing because its group moves, and veradun_admin is not listed as a member of
        // veradun_edit.
        QCOMPARE(upgrade.out,
                 QString("已添加角色 veradun_read@roles_oldform1、veradun_edit@roles_oldform1、"
                         "veradun_admin@roles_oldform1\n"
                         "已收回角色 veradun_admin 在此数据库上的权限,它的成员 oldform_admin 改用角色 "
                         "veradun_admin@roles_oldform1\n"
                         "已收回角色 veradun_edit 在此数据库上的权限,它的成员 oldform_editor、oldform_group 改用角色 "
                         "veradun_edit@roles_oldform1\n"
                         "已收回角色 veradun_read 在此数据库上的权限,它的成员 oldform_reader 改用角色 "
                         "veradun_read@roles_oldform1\n"));
        QCOMPARE(everyonesAttempts(first), before);
        // Both databases use the same cluster-wide roles, so upgrading the first may take their
        // privileges there but must neither drop them nor end their memberships. Otherwise these
        // users would lose the second database at once.
        QCOMPARE(everyonesAttempts(second), before);
        {
            PgDatabase db(first);
            QCOMPARE(RolesReachingBeyond(db), QStringList());
        }
        const ToolRun checked = runTool({"check", first});
        QCOMPARE(checked.exitCode, 0);
        QVERIFY2(!checked.out.contains("不是此数据库自己的角色"), qPrintable(checked.out));
        QVERIFY2(runTool({"check", second}).out.contains(beyond), qPrintable(runTool({"check", second}).out));

        const ToolRun again = runTool({"upgrade", first});
        QCOMPARE(again.out, "已是最新: " + first + "\n");
        QCOMPARE(again.err, QString());

        const ToolRun upgradeSecond = runTool({"upgrade", second});
        QCOMPARE(upgradeSecond.exitCode, 0);
        // The members can still be found here because the first upgrade left them in the old role
        // as well as adding them to the new one.
        QVERIFY2(
            upgradeSecond.out.contains("它的成员 oldform_editor、oldform_group 改用角色 veradun_edit@roles_oldform2\n"),
            qPrintable(upgradeSecond.out));
        QCOMPARE(everyonesAttempts(second), before);
        QCOMPARE(everyonesAttempts(first), before);
        // Never dropped: a database of the cluster not yet upgraded may still use them.
        PgDatabase server(TestServerUri());
        QCOMPARE(server
                     .query("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid "
                            "JOIN pg_roles u ON u.oid = m.member WHERE r.rolname = 'veradun_edit' "
                            "AND u.rolname IN ('oldform_editor', 'oldform_group')")
                     .value(0, 0)
                     .toLongLong(),
                 2LL);
    }

    // Rights that reach past their database, as check reports them until
    // an upgrade moves them: granted by hand to an older version's
    // cluster-wide role or to another database's role. A login of such a
    // name is a user, no role of the program, and keeps what it was given.
    void checkTellsRightsReachingBeyondTheirDatabase_data() {
        QTest::addColumn<QString>("grant");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("movedTo");
        QTest::newRow("a table to the cluster-wide role") << "GRANT SELECT ON \"泥沙\" TO veradun_read"
                                                          << "veradun_read"
                                                          << "veradun_read@roles_beyond";
        QTest::newRow("a table to another database's role") << "GRANT UPDATE ON \"水温\" TO \"veradun_edit@roles\""
                                                            << "veradun_edit@roles"
                                                            << "veradun_edit@roles_beyond";
        // The sequence's name is looked up from its column instead of being written out.
        // pg_get_serial_sequence returns it already fit for use in a statement, hence %s, while
        // the role name contains an @ and needs the quoting of %I.
        QTest::newRow("a sequence to another database's role")
            << "DO $$ BEGIN EXECUTE format('GRANT USAGE ON SEQUENCE %s TO %I', "
               "pg_get_serial_sequence('\"测量记录\"', '测量ID'), 'veradun_edit@roles'); END $$"
            << "veradun_edit@roles"
            << "veradun_edit@roles_beyond";
        QTest::newRow("CONNECT to another database's role")
            << "GRANT CONNECT ON DATABASE roles_beyond TO \"veradun_admin@roles\""
            << "veradun_admin@roles"
            << "veradun_admin@roles_beyond";
        // An empty target marks the row in which nothing may be reported or moved. The name has
        // the form of a database's role, so the form alone must not decide; what differs is that
        // this one can log in.
        QTest::newRow("a table to a login of such a name")
            << "GRANT SELECT ON \"泥沙\" TO \"veradun_read@login\"; "
               "GRANT CONNECT ON DATABASE roles_beyond TO \"veradun_read@login\""
            << "veradun_read@login" << QString();
    }
    void checkTellsRightsReachingBeyondTheirDatabase() {
        QFETCH(QString, grant);
        QFETCH(QString, role);
        QFETCH(QString, movedTo);
        const QString uri = FreshServerDatabase("roles_beyond");
        QCOMPARE(runTool({"init", uri}).exitCode, 0);
        PgDatabase server(TestServerUri());
        server.exec("DO $$ BEGIN CREATE ROLE veradun_read NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
        MakeLoginUser("veradun_read@login");
        PgDatabase(uri).exec(grant);
        // Asks on a new connection each time, so the same check can be used before and after the
        // upgrade.
        const auto hasHere = [&] {
            PgDatabase db(uri);
            return RolesReachingBeyond(db).contains(role);
        };
        const ToolRun check = runTool({"check", uri});
        QCOMPARE(check.exitCode, 0);
        const QString told = "角色 " + role +
                             " 不是此数据库自己的角色(旧版的全集群角色或其他数据库的角色),"
                             "却有此数据库的权限";
        if (movedTo.isEmpty()) {
            QVERIFY2(!check.out.contains("不是此数据库自己的角色"), qPrintable(check.out));
            QVERIFY(!hasHere());
            QCOMPARE(runTool({"upgrade", uri}).out, "已是最新: " + uri + "\n");
            // In a URI the @ of the name has to be written as %40, and asUser does not encode it.
            // The read must still succeed after the upgrade, which shows that the login kept its
            // grant.
            QVERIFY(attemptsOf(asUser(uri, QString(role).replace("@", "%40"))).read);
            return;
        }
        QVERIFY2(check.out.contains(told) && check.out.contains("可用 veradun-dbtool upgrade"), qPrintable(check.out));
        QVERIFY(hasHere());

        const ToolRun upgrade = runTool({"upgrade", uri});
        QCOMPARE(upgrade.exitCode, 0);
        QVERIFY2(upgrade.out.startsWith("已收回角色 " + role + " 在此数据库上的权限"), qPrintable(upgrade.out));
        QVERIFY(!hasHere());
        // True for the roles of the shared database. They have members since initTestCase, such as
        // roles_editor in veradun_edit@roles, so the output must name the role these move to.
        if (role.contains("@roles")) {
            QVERIFY2(upgrade.out.contains("改用角色 " + movedTo), qPrintable(upgrade.out));
            // Only here: the role's own database keeps it as it was.
            QVERIFY(PgDatabase(uri_)
                        .query("SELECT has_database_privilege($1, current_database(), 'CONNECT')", {role})
                        .value(0, 0)
                        .toBool());
        }
        QVERIFY2(!runTool({"check", uri}).out.contains("不是此数据库自己的角色"), qPrintable(upgrade.out));
        QCOMPARE(runTool({"upgrade", uri}).out, "已是最新: " + uri + "\n");
    }

    // A login that may not create roles prepares the tables all the same and
    // is told that the rights wait for the administrator's upgrade; where an
    // administrator made the database's roles beforehand, it grants on them.
    void initWithoutCreateroleLeavesTheRightsToTheAdministrator_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("withRights");
        QTest::newRow("a login with CREATEDB that made the database") << "createdb" << false;
        QTest::newRow("the owner of a database made for it") << "owner" << false;
        QTest::newRow("the owner, the roles made beforehand") << "roles made" << true;
    }
    void initWithoutCreateroleLeavesTheRightsToTheAdministrator() {
        QFETCH(QString, how);
        QFETCH(bool, withRights);
        const QString maker = "roles_maker";
        const QString database = "roles_made";
        PgDatabase server(TestServerUri());
        // The database goes before the roles, because a role cannot be dropped while it holds
        // privileges in it. Both may be left from an earlier row, which uses the same names.
        server.exec("DROP DATABASE IF EXISTS " + database);
        for (const QString role : {"veradun_admin@roles_made", "veradun_edit@roles_made", "veradun_read@roles_made"})
            server.exec("DROP ROLE IF EXISTS " + QuotedIdentifier(role));
        MakeLoginUser(maker);
        const QString uri = asUser(TestServerUriWith("///veradun?", "///" + database + "?"), maker);
        if (how == "createdb") {
            server.exec("ALTER ROLE " + maker + " CREATEDB");
            // The maker creates the database itself and so becomes its owner. It connects to the
            // postgres database for this, since the new one does not exist yet.
            PgDatabase(asUser(TestServerUriWith("///veradun?", "///postgres?"), maker))
                .exec("CREATE DATABASE " + database);
        } else {
            server.exec("CREATE DATABASE " + database + " OWNER " + maker);
        }
        // The roles are nested like those init makes, each a member of the one before. The maker
        // owns the database and its tables, so it can grant on them to existing roles without
        // CREATEROLE.
        if (how == "roles made")
            server.exec(
                "CREATE ROLE \"veradun_read@roles_made\" NOLOGIN; "
                "CREATE ROLE \"veradun_edit@roles_made\" NOLOGIN IN ROLE \"veradun_read@roles_made\"; "
                "CREATE ROLE \"veradun_admin@roles_made\" NOLOGIN IN ROLE \"veradun_edit@roles_made\"");

        // Exit code and standard output are the same in all three cases; whether the rights were
        // set shows on standard error alone.
        const ToolRun init = runTool({"init", "--sample", uri});
        QCOMPARE(init.exitCode, 0);
        QCOMPARE(init.out, "已创建 " + uri + "\n");
        // Names the server's usual test user instead of the maker. The later asUser calls need
        // this URI, because in the maker's there is no "user=veradun" left to replace.
        const QString admin = TestServerUriWith("///veradun?", "///" + database + "?");
        QVERIFY(PgDatabase(uri).hasTable(Schema::SedimentRecords()));
        QCOMPARE(DbPreparation::MissingNotices(uri), QStringList());
        QCOMPARE(DbPreparation::MissingStamps(uri), QStringList());
        {
            PgDatabase db(admin);
            // Without roles CONNECT has to stay with PUBLIC until the rights can be set; it is
            // withdrawn together with the granting of the roles.
            QCOMPARE(ConnectOpenToPublic(db), !withRights);
        }
        if (withRights) {
            QCOMPARE(init.err, QString());
        } else {
            QVERIFY2(init.err.startsWith("注意: 没有设置权限:此登录不能创建角色(没有 CREATEROLE 权限)") &&
                         init.err.contains("veradun-dbtool upgrade URI"),
                     qPrintable(init.err));
            // No role may be left half made: either the database has its roles or there are none
            // of them in the cluster.
            QCOMPARE(server.query("SELECT count(*) FROM pg_roles WHERE rolname LIKE '%@roles_made'")
                         .value(0, 0)
                         .toLongLong(),
                     0LL);
            const ToolRun grant = runTool({"grant", uri, "veradun_edit", kEditor});
            QCOMPARE(grant.exitCode, 1);
            QVERIFY2(grant.err.contains("此数据库还没有 Veradun 的角色 veradun_edit@roles_made"),
                     qPrintable(grant.err));
            // The maker's own upgrade cannot make them either, and says who can.
            const ToolRun makersUpgrade = runTool({"upgrade", uri});
            QCOMPARE(makersUpgrade.exitCode, 1);
            QVERIFY2(makersUpgrade.err.contains("此登录不能创建角色(没有 CREATEROLE 权限)") &&
                         makersUpgrade.err.contains("服务器的管理员"),
                     qPrintable(makersUpgrade.err));
            const ToolRun upgrade = runTool({"upgrade", admin});
            QCOMPARE(upgrade.exitCode, 0);
            QVERIFY2(upgrade.out.startsWith("已添加角色 veradun_read@roles_made、veradun_edit@roles_made、"
                                            "veradun_admin@roles_made\n") &&
                         upgrade.out.contains("已收回 PUBLIC 的 CONNECT 权限"),
                     qPrintable(upgrade.out));
        }
        // From here on both ways must have led to the same state, whether the roles were made
        // beforehand or by the administrator's upgrade.
        const QString editor = "roles_made_editor";
        MakeLoginUser(editor);
        QCOMPARE(runTool({"grant", admin, "veradun_edit", editor}).exitCode, 0);
        QCOMPARE(shown(attemptsOf(asUser(admin, editor))),
                 shown({true, true, true, true, true, true, false, false, false}));
        QCOMPARE(connectOutcome(asUser(admin, kNobody)), QString("login refused"));
        QCOMPARE(runTool({"upgrade", admin}).out, "已是最新: " + admin + "\n");
        // The maker keeps the tables as their owner.
        QVERIFY(attemptsOf(uri).rewriteKept);
    }
};

// Provides a main with a QCoreApplication, so the tests run without a display. The class with
// Q_OBJECT is defined in this source file, which is why its generated moc code has to be included
// below it.
QTEST_GUILESS_MAIN(TestServerRoles)
#include "tst_serverroles.moc"
