#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "db/Sqlite.h"
#include "history/CoefficientHistory.h"
#include "recordset/Connection.h"
#include "runlog/MeasurementLog.h"
#include "schema/Schema.h"
#include "tests/support/EngineDatabase.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"
#include "tools/DbCopy.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kEditor = "stamps_editor";
const QString kAdmin = "stamps_admin";

// A time far from any run of the test, which no stamp of the server gives.
const QString kForgedTime = "2025-06-01T08:00:00Z";

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

QString asUser(const QString& uri, const QString& user) {
    return QString(uri).replace("user=veradun", "user=" + user);
}

// The server's time as its stamps write it.
QString serverNow(PgDatabase& db) {
    return db.query("SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')")
        .value(0, 0)
        .toString();
}

// A row of each kept table as someone with psql would add it, claiming
// another user, another time and the server's stamps too.
struct HandRow {
    QString table;
    QString insert;
};

std::vector<HandRow> handRows() {
    const QString forged = "'veradun_admin', '" + kForgedTime + "'";
    return {{"泥沙历史",
             "INSERT INTO \"泥沙历史\" (\"操作\", \"时间\", \"用户\", \"计算机\", \"ID\", \"A\", "
             "\"服务器角色\", \"服务器时间\") VALUES ('修改', '" +
                 kForgedTime + "', '别人', 'lab-9', 1, 2000, " + forged + ")"},
            {"水温历史",
             "INSERT INTO \"水温历史\" (\"操作\", \"时间\", \"用户\", \"计算机\", \"ID\", \"K\", "
             "\"服务器角色\", \"服务器时间\") VALUES ('删除', '" +
                 kForgedTime + "', '别人', 'lab-9', 1, 5, " + forged + ")"},
            {"测量记录",
             "INSERT INTO \"测量记录\" (\"时间\", \"用户\", \"计算机\", \"表\", \"记录ID\", \"服务器角色\", "
             "\"服务器时间\") VALUES ('" +
                 kForgedTime + "', '别人', 'lab-9', '水温', 1, " + forged + ")"},
            {"测量读数",
             "INSERT INTO \"测量读数\" (\"测量ID\", \"序号\", \"电压\", \"服务器角色\", \"服务器时间\") "
             "VALUES (1, 1, 2450, " +
                 forged + ")"},
            {"率定记录",
             "INSERT INTO \"率定记录\" (\"时间\", \"用户\", \"计算机\", \"表\", \"记录ID\", \"原因\", "
             "\"服务器角色\", \"服务器时间\") VALUES ('" +
                 kForgedTime + "', '别人', 'lab-9', '水温', 1, '年度率定', " + forged + ")"},
            {"率定点",
             "INSERT INTO \"率定点\" (\"率定ID\", \"序号\", \"已知值\", \"电压\", \"服务器角色\", "
             "\"服务器时间\") VALUES (1, 1, 5, 1050.5, " +
                 forged + ")"},
            {"率定检查",
             "INSERT INTO \"率定检查\" (\"时间\", \"用户\", \"计算机\", \"表\", \"记录ID\", \"已知值\", "
             "\"结论\", \"服务器角色\", \"服务器时间\") VALUES ('" +
                 kForgedTime + "', '别人', 'lab-9', '泥沙', 1, 50, '合格', " + forged + ")"},
            // A slot of its own each time it is added: a slot has one row.
            {"测站记录",
             "INSERT INTO \"测站记录\" (\"站点\", \"测量\", \"计划时间\", \"结果\", \"服务器角色\", "
             "\"服务器时间\") VALUES ('河岸1', '浊度', clock_timestamp()::text, '缺测', " +
                 forged + ")"}};
}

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

// The stamps of every row of a table, in the order of its key.
QStringList stampsOf(PgDatabase& db, const QString& table) {
    const PgResult rows = db.query(QString("SELECT coalesce(\"服务器角色\", 'NULL'), coalesce(\"服务器时间\", 'NULL') "
                                           "FROM %1 ORDER BY 1")
                                       .arg(QuotedIdentifier(table)));
    QStringList stamps;
    for (int row = 0; row < rows.rows(); ++row)
        stamps << rows.value(row, 0).toString() + " " + rows.value(row, 1).toString();
    return stamps;
}

}  // namespace

// Who wrote a row of the history, the log or the calibrations, and when, as
// the server itself records it: a login user of the edit role reaching the
// tables with libpq, past the program, can claim any 用户 and 时间 but not
// the server's stamps, and cannot change or delete a row once written.
class TestServerStamps : public QObject {
    Q_OBJECT

    QString uri_;

private slots:
    void initTestCase() {
        uri_ = FreshServerDatabase("stamps");
        const ToolRun init = runTool({"init", "--sample", uri_});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        MakeLoginUser(kEditor);
        MakeLoginUser(kAdmin);
        QVERIFY(DbPreparation::Grant(uri_, "veradun_edit", kEditor));
        QVERIFY(DbPreparation::Grant(uri_, "veradun_admin", kAdmin));
    }

    // The claimed 用户 and 时间 stay as the client said them (what the
    // program reports), beside the login the server saw and its own time;
    // a role taken on with SET ROLE does not hide the login.
    void aRowAddedByHandCarriesTheLoginAndTheServersTime_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<bool>("setRole");
        for (const HandRow& row : handRows()) {
            QTest::newRow(qPrintable(row.table)) << row.table << row.insert << false;
            QTest::newRow(qPrintable(row.table + " after SET ROLE")) << row.table << row.insert << true;
        }
    }
    void aRowAddedByHandCarriesTheLoginAndTheServersTime() {
        QFETCH(QString, table);
        QFETCH(QString, insert);
        QFETCH(bool, setRole);
        PgDatabase editor(asUser(uri_, kEditor));
        if (setRole)
            editor.exec("SET ROLE \"veradun_edit@stamps\"");
        const QString before = serverNow(editor);
        const PgResult written = editor.query(insert + " RETURNING \"服务器角色\", \"服务器时间\"");
        const QString after = serverNow(editor);
        QCOMPARE(written.rows(), 1);
        QCOMPARE(written.value(0, 0).toString(), kEditor);
        const QString stamped = written.value(0, 1).toString();
        QVERIFY2(before <= stamped && stamped <= after, qPrintable(before + " " + stamped + " " + after));
        PgDatabase owner(uri_);
        QCOMPARE(
            owner
                .query(QString("SELECT count(*) FROM %1 WHERE \"服务器时间\" = $1 OR \"服务器角色\" = 'veradun_admin'")
                           .arg(QuotedIdentifier(table)),
                       {kForgedTime})
                .value(0, 0)
                .toLongLong(),
            0);
        if (table != "测量读数" && table != "率定点" && table != "测站记录")
            QCOMPARE(owner
                         .query(QString("SELECT count(*) FROM %1 WHERE \"用户\" = '别人' AND \"时间\" = $1")
                                    .arg(QuotedIdentifier(table)),
                                {kForgedTime})
                         .value(0, 0)
                         .toLongLong(),
                     owner.query("SELECT count(*) FROM " + QuotedIdentifier(table)).value(0, 0).toLongLong());
    }

    // What was kept stays as the server stamped it, for every role: no
    // change, no deletion, and no way around the trigger for one who does
    // not own the table.
    void aKeptRowCannotBeChangedOrDeleted_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("statement");
        for (const QString& user : {kEditor, kAdmin})
            for (const HandRow& row : handRows()) {
                const QString table = QuotedIdentifier(row.table);
                const QString name = user + " " + row.table;
                QTest::newRow(qPrintable(name + " restamped"))
                    << user
                    << "UPDATE " + table + " SET \"服务器角色\" = 'veradun_admin', \"服务器时间\" = '" + kForgedTime +
                           "'";
                QTest::newRow(qPrintable(name + " deleted")) << user << "DELETE FROM " + table;
                QTest::newRow(qPrintable(name + " trigger disabled"))
                    << user << "ALTER TABLE " + table + " DISABLE TRIGGER veradun_stamp_row";
                QTest::newRow(qPrintable(name + " emptied")) << user << "TRUNCATE " + table;
            }
        QTest::newRow("triggers skipped") << kEditor << "SET session_replication_role = replica";
        QTest::newRow("stamping replaced")
            << kAdmin
            << "CREATE OR REPLACE FUNCTION veradun_stamp_row() RETURNS trigger LANGUAGE plpgsql AS "
               "$$ BEGIN RETURN NEW; END $$";
    }
    void aKeptRowCannotBeChangedOrDeleted() {
        QFETCH(QString, user);
        QFETCH(QString, statement);
        PgDatabase db(asUser(uri_, user));
        QCOMPARE(permissionOutcome(db, statement), QString("refused"));
    }

    // An older server database: upgrade adds the columns and the triggers
    // and says so, the rows written before keep empty stamps, and check
    // tells the missing triggers before and nothing after.
    void upgradeStampsTheRowsToComeAndLeavesTheOldOnesEmpty() {
        const QString older = FreshServerDatabase("stamps_older");
        {
            PgDatabase db(older);
            for (const auto* tables : {&DatabaseTables(), &OptionalTables()})
                for (const TableDescription& table : *tables)
                    db.exec(TableSql(table, Backend::Postgres));
            db.exec("INSERT INTO \"泥沙历史\" (\"操作\", \"时间\", \"用户\", \"ID\") VALUES ('修改', '" + kForgedTime +
                    "', 'tech', 1); INSERT INTO \"测量记录\" (\"时间\", \"用户\") VALUES ('" + kForgedTime +
                    "', 'tech')");
        }
        const QString unstamped = "泥沙历史、水温历史、测量记录、测量读数、率定记录、率定点、率定检查、测站记录";
        ToolRun check = runTool({"check", older});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.contains("表 " + unstamped + " 的新行不由服务器记录写入的角色和时间"),
                 qPrintable(check.out));

        const ToolRun upgrade = runTool({"upgrade", older});
        QCOMPARE(upgrade.exitCode, 0);
        QVERIFY2(upgrade.out.contains("已添加服务器记录的角色和时间(此前写入的行为空): " + unstamped + "\n"),
                 qPrintable(upgrade.out));
        check = runTool({"check", older});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(!check.out.contains("服务器记录"), qPrintable(check.out));
        QCOMPARE(runTool({"upgrade", older}).out, "已是最新: " + older + "\n");

        MakeLoginUser("stamps_older_editor");
        QVERIFY(DbPreparation::Grant(older, "veradun_edit", "stamps_older_editor"));
        PgDatabase editor(asUser(older, "stamps_older_editor"));
        editor.exec("INSERT INTO \"泥沙历史\" (\"操作\", \"ID\") VALUES ('删除', 1)");
        const QStringList stamps = stampsOf(editor, "泥沙历史");
        QCOMPARE(stamps.size(), 2);
        QCOMPARE(stamps[0], QString("NULL NULL"));
        QVERIFY2(stamps[1].startsWith("stamps_older_editor 20"), qPrintable(stamps[1]));
        QCOMPARE(stampsOf(editor, "测量记录"), QStringList{"NULL NULL"});
    }

    void checkTellsAStampingTriggerGone() {
        const QString uri = FreshServerDatabase("stamps_dropped");
        DbPreparation::Init(uri, false);
        QCOMPARE(DbPreparation::MissingStamps(uri), QStringList());
        PgDatabase(uri).exec("DROP TRIGGER veradun_stamp_row ON \"测量记录\"");
        QCOMPARE(DbPreparation::MissingStamps(uri), QStringList{"测量记录"});
        const ToolRun check = runTool({"check", uri});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.contains("表 测量记录 的新行不由服务器记录写入的角色和时间(缺少服务器记录触发器)"),
                 qPrintable(check.out));
        QCOMPARE(runTool({"upgrade", uri}).out, QString("已添加服务器记录的角色和时间(此前写入的行为空): 测量记录\n"));
    }

    // To a file the stamps go as plain columns, as the server wrote them; to
    // a server every row copied is stamped anew with the copying login and
    // the copy's time, whatever the source says.
    void aCopyCarriesTheStampsToAFileAndAServerStampsAnew() {
        const QString source = FreshServerDatabase("stamps_source");
        DbPreparation::Init(source, true);
        MakeLoginUser("stamps_copy_editor");
        QVERIFY(DbPreparation::Grant(source, "veradun_edit", "stamps_copy_editor"));
        PgDatabase(asUser(source, "stamps_copy_editor")).exec(handRows().front().insert);
        PgDatabase sourceDb(source);
        const QStringList written = stampsOf(sourceDb, "泥沙历史");
        QCOMPARE(written.size(), 1);

        QTemporaryDir folder;
        const QString file = folder.filePath("Data.mdb");
        DbPreparation::Init(file, false);
        DbPreparation::Copy(source, file);
        {
            SqliteDatabase db(file, SqliteDatabase::Mode::ReadOnly);
            SqliteStatement select(db, "SELECT 服务器角色 || ' ' || 服务器时间, 用户 FROM 泥沙历史");
            QVERIFY(select.step());
            QCOMPARE(select.value(0).toString(), written.front());
            QCOMPARE(select.value(1).toString(), QString("别人"));
        }
        QCOMPARE(DbPreparation::Check(file), QStringList());

        const QString target = FreshServerDatabase("stamps_target");
        DbPreparation::Init(target, false);
        PgDatabase db(target);
        const QString before = serverNow(db);
        DbPreparation::Copy(file, target);
        const QStringList restamped = stampsOf(db, "泥沙历史");
        QCOMPARE(restamped.size(), 1);
        QVERIFY2(restamped.front().startsWith("veradun ") && restamped.front().mid(8) >= before,
                 qPrintable(restamped.front()));
        QCOMPARE(db.query("SELECT \"用户\" FROM \"泥沙历史\"").value(0, 0).toString(), QString("别人"));
    }

    // What the windows are given: the server's stamps beside the program's
    // own; a file keeps no such columns and has none to give.
    void theHistoryAndTheLogReadTheServersStamps_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("role");
        QTest::newRow("file") << Engine::File << "";
        QTest::newRow("server") << Engine::Server << "veradun";
    }
    void theHistoryAndTheLogReadTheServersStamps() {
        QFETCH(Engine, engine);
        QFETCH(QString, role);
        const EngineDatabase db(engine, "stamps_read");
        db.exec("INSERT INTO \"泥沙历史\" (\"操作\", \"时间\", \"用户\", \"计算机\", \"ID\") VALUES ('修改', '" +
                kForgedTime + "', '别人', 'lab-9', 1)");
        db.exec("INSERT INTO \"测量记录\" (\"时间\", \"用户\", \"计算机\", \"表\", \"记录ID\") VALUES ('" +
                kForgedTime + "', '别人', 'lab-9', '泥沙', 1)");
        if (engine == Engine::File)
            QCOMPARE(db.scalar("SELECT count(*) FROM pragma_table_info('泥沙历史') WHERE name LIKE '服务器%'").toInt(),
                     0);

        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        const std::vector<RecordVersion> versions = CoefficientHistory(connection, "泥沙").VersionsOf(1);
        QCOMPARE(versions.size(), std::size_t(1));
        QCOMPARE(versions.front().user, QString("别人"));
        QCOMPARE(versions.front().serverRole, role);
        const LogEntry entry = ReadLogEntry(connection, 1);
        QCOMPARE(entry.user, QString("别人"));
        QCOMPARE(entry.serverRole, role);
        QCOMPARE(entry.serverTime.isEmpty(), role.isEmpty());
        QCOMPARE(versions.front().serverTime.isEmpty(), role.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServerStamps)
#include "tst_serverstamps.moc"
