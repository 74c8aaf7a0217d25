/*
 * Runs the database tool against PostgreSQL databases made for the test, then reads the tables
 * directly as the owner to see what was written. initTestCase prepares the database in uri_ and
 * its two login users, and the tests of checks, rules and recomputing share it, so rows one of
 * them leaves behind are there for the next. The upgrade test makes a database of its own, because
 * it takes tables and columns away. Permissions are probed in transactions that are rolled back,
 * and floating-point results are compared by their bits.
 */
#include "calc/MeasurementRun.h"
#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/Bits.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

namespace {

const QString kEditor = "validity_editor";
const QString kAdmin = "validity_admin";

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

// Works on a copy, because replace changes the string in place. A URI without the text
// user=veradun comes back unchanged, and the connection would then not be made as the given user.
QString asUser(const QString& uri, const QString& user) {
    return QString(uri).replace("user=veradun", "user=" + user);
}

// Tries a statement and takes it back, so a permitted DELETE leaves the rows for the next probe. A
// failure other than a denied permission returns its own description, so a mistyped table name
// cannot pass for "refused".
QString outcome(PgDatabase& db, const QString& sql) {
    db.exec("BEGIN");
    QString result = "done";
    try {
        db.exec(sql);
    } catch (const DbError& error) {
        result = error.Cause() == DbCause::PermissionDenied ? "refused" : error.Description();
    }
    // Needed after a failure too: PostgreSQL rejects further statements in a failed transaction
    // until it is ended, and the callers use the same connection again.
    db.exec("ROLLBACK");
    return result;
}

// Gives the record's fields as text in column order, so that a position in the list is the
// position MeasureFromVoltages asks for.
QStringList cellsOf(const QString& uri, qint64 id) {
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(uri));
    Recordset record;
    record.Open("SELECT * FROM \"泥沙\" WHERE \"ID\" = ?", connection, Recordset::adOpenKeyset,
                Recordset::adLockOptimistic, {id});
    QStringList cells;
    for (int position = 0; position < record.FieldCount(); ++position)
        cells << record.TextAt(0, position);
    return cells;
}

// Flattens a result into one string, columns parted by | and rows by line breaks, so that whole
// tables can be compared at once. The order of the rows is the query's, so several rows need an
// ORDER BY.
QString rowsOf(PgDatabase& db, const QString& sql) {
    const PgResult result = db.query(sql);
    QStringList rows;
    for (int row = 0; row < result.rows(); ++row) {
        QStringList values;
        for (int column = 0; column < result.columns(); ++column) {
            const QVariant value = result.value(row, column);
            // Doubles go in as the hexadecimal of their bits, since two values that differ in the
            // last place could look the same as rounded decimal text.
            values << (value.typeId() == QMetaType::Double ? QString::number(BitsOf(value.toDouble()), 16)
                                                           : value.toString());
        }
        rows << values.join('|');
    }
    return rows.join('\n');
}

}  // namespace

// The checks, rules and recomputed runs on a server: who saved a check is
// the server's to say, and a check once kept stays; only the admin role
// sets the rules; a run recomputed there gives the conversion's bits and
// leaves the original alone; an older server database is upgraded with
// its rows kept.
class TestValidityServer : public QObject {
    Q_OBJECT

    QString uri_;

private slots:
    void initTestCase() {
        // Set before the first database or tool call; tzset makes the C library take up the new
        // value in this process.
        qputenv("TZ", "UTC0");
        tzset();
        uri_ = FreshServerDatabase("validity");
        // The sample rows are what the tests refer to by number later: record 1 of 水温 and records
        // 1 and 2 of 泥沙.
        const ToolRun init = runTool({"init", "--sample", uri_});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        // The logins come before the grants, as PostgreSQL cannot grant a role to a user that does
        // not exist.
        MakeLoginUser(kEditor);
        MakeLoginUser(kAdmin);
        QCOMPARE(runTool({"grant", uri_, "veradun_edit", kEditor}).exitCode, 0);
        QCOMPARE(runTool({"grant", uri_, "veradun_admin", kAdmin}).exitCode, 0);
    }

    void aCheckIsStampedAndKept() {
        const ToolRun run = runTool(
            {"check-standard", asUser(uri_, kEditor), "水温", "1", "--known", "20", "--voltage", "2500", "--yes"});
        // Exit code 3 is accepted beside 0; with either one the output must still say that the
        // check was saved.
        QVERIFY2(run.exitCode == 0 || run.exitCode == 3, qPrintable(run.err));
        QVERIFY2(run.out.contains("已保存: 检查ID "), qPrintable(run.out));
        PgDatabase owner(uri_);
        // The query names no row and takes the first, so a check saved into this database by an
        // earlier test would make it ambiguous.
        QCOMPARE(owner.query("SELECT \"服务器角色\" FROM \"率定检查\"").value(0, 0).toString(), kEditor);
        // The admin is tried as well as the editor: the role that may set the rules still may not
        // change or delete a kept check.
        for (const QString& user : {kEditor, kAdmin}) {
            PgDatabase db(asUser(uri_, user));
            QCOMPARE(outcome(db, "UPDATE \"率定检查\" SET \"结论\" = '合格'"), QString("refused"));
            QCOMPARE(outcome(db, "DELETE FROM \"率定检查\""), QString("refused"));
        }
    }

    void onlyTheAdminRoleSetsTheRules_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("veradun_edit") << kEditor << "refused";
        QTest::newRow("veradun_admin") << kAdmin << "done";
    }
    // Runs once for each role in the data function. Both roles meet the same expectation for
    // INSERT, UPDATE and DELETE, while reading must work for both.
    void onlyTheAdminRoleSetsTheRules() {
        QFETCH(QString, user);
        QFETCH(QString, expected);
        PgDatabase db(asUser(uri_, user));
        QCOMPARE(outcome(db, "INSERT INTO \"率定规则\" (\"表\", \"有效天数\") VALUES ('泥沙', 180)"), expected);
        // The owner puts one known rule in place outside outcome, so this change stays. UPDATE and
        // DELETE then have a row to act on, whichever role is being tried.
        PgDatabase(uri_).exec("DELETE FROM \"率定规则\"; INSERT INTO \"率定规则\" (\"表\") VALUES ('水温')");
        QCOMPARE(outcome(db, "UPDATE \"率定规则\" SET \"有效天数\" = 90"), expected);
        QCOMPARE(outcome(db, "DELETE FROM \"率定规则\""), expected);
        QCOMPARE(outcome(db, "SELECT * FROM \"率定规则\""), QString("done"));
    }

    // Measures record 1, then recomputes that run against record 2. The expected values come from
    // calling the conversion here with the stored voltages and the cells of record 2, so the tool
    // and this process must agree to the bit.
    void recomputeGivesTheConversionsBitsAndKeepsTheOriginal() {
        const ToolRun measured = runTool({"measure", asUser(uri_, kEditor), "泥沙", "1"});
        QVERIFY2(measured.exitCode == 0, qPrintable(measured.err));
        PgDatabase owner(uri_);
        // The highest number is the run just measured, as long as nothing else writes runs to this
        // database meanwhile.
        const qint64 run = owner.query("SELECT max(\"测量ID\") FROM \"测量记录\"").value(0, 0).toLongLong();
        // Taken before the recompute, with the readings in a fixed order, so that the same two
        // queries at the end can be compared as text.
        const QString original =
            rowsOf(owner, QString("SELECT * FROM \"测量记录\" WHERE \"测量ID\" = %1").arg(run)) + "\n" +
            rowsOf(owner, QString("SELECT * FROM \"测量读数\" WHERE \"测量ID\" = %1 ORDER BY \"序号\"").arg(run));
        std::vector<float> voltages;
        // The order by 序号 matters: the results are compared position by position further down.
        const PgResult readings =
            owner.query(QString("SELECT \"电压\" FROM \"测量读数\" WHERE \"测量ID\" = %1 ORDER BY \"序号\"").arg(run));
        for (int row = 0; row < readings.rows(); ++row)
            voltages.push_back(static_cast<float>(readings.value(row, 0).toDouble()));
        const QStringList cells = cellsOf(uri_, 2);
        // value gives an empty string for a position past the last cell, where indexing with []
        // would be out of range.
        const Measurement expected = MeasureFromVoltages(
            MeasurementKind::Sediment, [&](int position) { return cells.value(position); }, voltages);

        const ToolRun recomputed =
            runTool({"recompute", asUser(uri_, kEditor), QString::number(run), "--record", "2", "--yes"});
        QVERIFY2(recomputed.exitCode == 0, qPrintable(recomputed.err));
        const qint64 again = owner.query("SELECT max(\"测量ID\") FROM \"测量记录\"").value(0, 0).toLongLong();
        // Exactly one run was added: the new number follows the original's directly.
        QCOMPARE(again, run + 1);
        const PgResult results = owner.query(
            QString("SELECT \"结果\" FROM \"测量读数\" WHERE \"测量ID\" = %1 ORDER BY \"序号\"").arg(again));
        // Checked before the loop, which would pass without comparing anything if no readings had
        // been stored.
        QCOMPARE(results.rows(), 10);
        for (int row = 0; row < results.rows(); ++row)
            QCOMPARE(BitsOf(results.value(row, 0).toDouble()), BitsOf(expected.results[static_cast<std::size_t>(row)]));
        const PgResult logged = owner.query(
            QString("SELECT \"来源\", \"原测量ID\", \"记录ID\", \"服务器角色\", \"平均结果\" FROM \"测量记录\" WHERE "
                    "\"测量ID\" = %1")
                .arg(again));
        QCOMPARE(logged.value(0, 0).toString(), QString("重算"));
        // The new run points back to the one it was computed from, while 记录ID names the record
        // given with --record.
        QCOMPARE(logged.value(0, 1).toLongLong(), run);
        QCOMPARE(logged.value(0, 2).toLongLong(), 2);
        QCOMPARE(logged.value(0, 3).toString(), kEditor);
        QCOMPARE(BitsOf(logged.value(0, 4).toDouble()), BitsOf(expected.resultAverage));
        QCOMPARE(
            rowsOf(owner, QString("SELECT * FROM \"测量记录\" WHERE \"测量ID\" = %1").arg(run)) + "\n" +
                rowsOf(owner, QString("SELECT * FROM \"测量读数\" WHERE \"测量ID\" = %1 ORDER BY \"序号\"").arg(run)),
            original);
    }

    // A server database from before: its stamps stand where the columns
    // added later would have gone. check calls it sound, upgrade adds the
    // tables and the columns after the stamps, and the program then reads
    // and writes it.
    void upgradeOfAnOlderServerDatabaseKeepsEveryRow() {
        const QString older = FreshServerDatabase("validity_older");
        QCOMPARE(runTool({"init", "--sample", older}).exitCode, 0);
        {
            PgDatabase db(older);
            db.exec("DROP TABLE \"率定规则\"; DROP TABLE \"率定检查\"");
            // Dropping these now makes the upgrade add them again at the end, since PostgreSQL
            // gives an added column the next free number and does not reuse the old place.
            for (const char* column : {"率定状态", "率定ID", "超出率定范围", "原测量ID", "说明"})
                db.exec(QString("ALTER TABLE \"测量记录\" DROP COLUMN \"%1\"").arg(column));
            for (const char* column : {"类型", "证书编号", "率定单位", "原A"})
                db.exec(QString("ALTER TABLE \"率定记录\" DROP COLUMN \"%1\"").arg(column));
        }
        // Writes a run while the later columns are absent; it is the row whose survival is
        // followed through the upgrade.
        QCOMPARE(runTool({"measure", older, "泥沙", "1"}).exitCode, 0);
        PgDatabase owner(older);
        const QString runs = rowsOf(owner, "SELECT * FROM \"测量记录\" ORDER BY 1");
        const QString readings = rowsOf(owner, "SELECT * FROM \"测量读数\" ORDER BY 1");
        ToolRun check = runTool({"check", older});
        // Columns that are still to be added are reported in the output but do not make the check
        // fail.
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.contains("表 测量记录 的列 率定状态、率定ID、超出率定范围、原测量ID、说明 还没有"),
                 qPrintable(check.out));
        // Before the upgrade a recompute must end with exit code 1; the same command succeeds
        // further down.
        QCOMPARE(runTool({"recompute", older, "1", "--record", "2", "--yes"}).exitCode, 1);

        const ToolRun upgrade = runTool({"upgrade", older});
        QVERIFY2(upgrade.exitCode == 0, qPrintable(upgrade.err));
        QVERIFY2(upgrade.out.contains("已添加表 率定规则、率定检查"), qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains("已添加表 率定记录 的列 类型、证书编号、率定单位、原A(此前的记录为空)"),
                 qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains("已添加服务器记录的角色和时间(此前写入的行为空): 率定检查"),
                 qPrintable(upgrade.out));
        check = runTool({"check", older});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(!check.out.contains("还没有") && !check.out.contains("缺少"), qPrintable(check.out));
        // attnum gives the order of the columns in the table, and numbers below 1 belong to
        // PostgreSQL's system columns.
        const QString stampsFirst = rowsOf(owner,
                                           "SELECT attname FROM pg_attribute WHERE attrelid = "
                                           "'\"测量记录\"'::regclass AND attnum > 0 ORDER BY attnum");
        QVERIFY2(stampsFirst.indexOf("服务器时间") < stampsFirst.indexOf("率定状态"), qPrintable(stampsFirst));
        // The upgraded row is longer, as the new columns follow the old ones, so the old text is
        // only its beginning. This works because there is a single run; with two, the added
        // columns of the first would come before the second.
        QVERIFY(rowsOf(owner, "SELECT * FROM \"测量记录\" ORDER BY 1").startsWith(runs));
        QCOMPARE(rowsOf(owner, "SELECT * FROM \"测量读数\" ORDER BY 1"), readings);
        // The run written before the upgrade keeps an empty state; none is made up for it
        // afterwards.
        QCOMPARE(owner.query("SELECT count(*) FROM \"测量记录\" WHERE \"率定状态\" IS NULL").value(0, 0).toLongLong(),
                 1);

        const ToolRun recomputed = runTool({"recompute", older, "1", "--record", "2", "--yes"});
        QVERIFY2(recomputed.exitCode == 0, qPrintable(recomputed.err));
        QCOMPARE(runTool({"rezero", older, "1", "--voltage", "2401", "--reason", "漂移", "--yes"}).exitCode, 0);
        // For a rezero the old value is kept beside the new one: 2400 in 原A, and in A the 2401
        // given with --voltage.
        const PgResult kinds = owner.query("SELECT \"类型\", \"原A\", \"A\" FROM \"率定记录\"");
        QCOMPARE(kinds.value(0, 0).toString(), QString("调零"));
        QCOMPARE(kinds.value(0, 1).toDouble(), 2400.0);
        QCOMPARE(kinds.value(0, 2).toDouble(), 2401.0);
        // Run 2 is the recomputed one, run 1 being the measurement from before the upgrade. Unlike
        // run 1 it has a state stored.
        QCOMPARE(owner.query("SELECT \"率定状态\" FROM \"测量记录\" WHERE \"测量ID\" = 2").value(0, 0).toString(),
                 QString("未率定"));
    }
};

QTEST_GUILESS_MAIN(TestValidityServer)
#include "tst_validityserver.moc"
