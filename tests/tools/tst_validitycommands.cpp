/*
 * Starts the database tool as a process of its own against a temporary database and judges it by
 * exit code, printed text and the rows left in the tables. Each test builds its own TestDatabase,
 * sets the calibration state with plain SQL, runs a command through runTool and reads the tables
 * back. The check, re-zeroing and recompute tests run their command first without --yes and expect
 * no new row, then again with it. Where exact numbers matter, the expected value comes from the
 * calc functions called in the test itself and is compared bit by bit.
 */
#include "calc/MeasurementRun.h"
#include "db/Sqlite.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/Bits.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ToolRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Waits for nothing but the result: exit code, standard output and standard error come back
// together, and the database file is what the test and the tool share.
ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

// A time this many days before today, at noon UTC (the tests run in UTC).
QString daysAgo(int days) {
    // The UTC time spec makes the text end in Z, as in 2026-03-10T12:00:00Z. A larger argument
    // gives an earlier time.
    return QDateTime(QDate::currentDate().addDays(-days), QTime(12, 0), Qt::UTC).toString(Qt::ISODate);
}

// Builds one complete INSERT ending in a semicolon, so that callers can join several into one
// script. The two-value arg call fills %1 and %2 together, and the next one fills the lowest
// marker left, %3, with the record number. A larger daysBefore means an older calibration.
QString calibrationRow(const QString& table, int id, int daysBefore) {
    return QString(
               "INSERT INTO 率定记录 (时间, 表, 记录ID, 原因, 已知值下限, 已知值上限) VALUES ('%1', '%2', %3, "
               "'年度率定', 0, 200);")
        .arg(daysAgo(daysBefore), table)
        .arg(id);
}

// Has the same shape as calibrationRow, with the conclusion filled last as %4. Whether a failed
// check counts depends on its time against the calibration's, so daysBefore has to be chosen
// relative to the calibration row it goes with.
QString checkRow(const QString& table, int id, int daysBefore, const QString& conclusion) {
    return QString("INSERT INTO 率定检查 (时间, 表, 记录ID, 结论) VALUES ('%1', '%2', %3, '%4');")
        .arg(daysAgo(daysBefore), table)
        .arg(id)
        .arg(conclusion);
}

// Every record of the sample calibrated long enough ago to hold for a year more.
QString allCalibrated() {
    // Gives six rows, records 1 to 3 of both tables. At 10 days old each has 355 of its 365 days
    // left: too far off for the plain list of what is due, but inside a 400 day window.
    QString rows;
    for (const char* table : {"泥沙", "水温"})
        for (int id = 1; id <= 3; ++id)
            rows += calibrationRow(table, id, 10);
    return rows;
}

// A record's cells as a run reads them.
QStringList cellsOf(const QString& database, const QString& from, const QString& key, qint64 id) {
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(database));
    Recordset record;
    // The conversion asks for cells by position, so this column order is a contract: ID is 0, A is
    // 3, U is 8. The table and key names are pasted into the text and must be plain identifiers,
    // while the id is bound. With 泥沙历史 the key is 历史ID, yet cell 0 is still the record's own ID.
    record.Open(QString("SELECT ID, 类别, 名称, A, B, C, K, P, U FROM %1 WHERE %2 = ?").arg(from, key), connection,
                Recordset::adOpenKeyset, Recordset::adLockOptimistic, {id});
    QStringList cells;
    for (int position = 0; position < record.FieldCount(); ++position)
        cells << record.TextAt(0, position);
    return cells;
}

// Reads the voltages in reading order as the floats MeasureFromVoltages takes. Every float fits
// exactly in a double, so narrowing a stored float value back loses nothing.
std::vector<float> voltagesOf(const TestDatabase& database, qint64 run) {
    SqliteDatabase db(database.path(), SqliteDatabase::Mode::ReadOnly);
    SqliteStatement select(db, QString("SELECT 电压 FROM 测量读数 WHERE 测量ID = %1 ORDER BY 序号").arg(run));
    std::vector<float> voltages;
    while (select.step())
        voltages.push_back(static_cast<float>(select.value(0).toDouble()));
    return voltages;
}

// Keeps the results as doubles, unlike the voltages, because they are compared down to the last
// bit and narrowing would hide a difference.
std::vector<double> resultsOf(const TestDatabase& database, qint64 run) {
    SqliteDatabase db(database.path(), SqliteDatabase::Mode::ReadOnly);
    SqliteStatement select(db, QString("SELECT 结果 FROM 测量读数 WHERE 测量ID = %1 ORDER BY 序号").arg(run));
    std::vector<double> results;
    while (select.step())
        results.push_back(select.value(0).toDouble());
    return results;
}

// Turns the matching rows into text for comparing before and after. Doubles are written as the hex
// of their bits, so a change too small for decimal text still shows. Cells are joined by | and
// rows by a line break; a caller that splits the result to reach one column needs cells without a
// | in them. No matching row gives an empty string.
QString wholeRow(const TestDatabase& database, const QString& table, const QString& condition) {
    SqliteDatabase db(database.path(), SqliteDatabase::Mode::ReadOnly);
    SqliteStatement select(db, QString("SELECT * FROM %1 WHERE %2").arg(table, condition));
    QStringList rows;
    while (select.step()) {
        QStringList values;
        for (int c = 0; c < select.columnCount(); ++c)
            values << (select.value(c).typeId() == QMetaType::Double
                           ? QString::number(BitsOf(select.value(c).toDouble()), 16)
                           : select.value(c).toString());
        rows << values.join('|');
    }
    return rows.join('\n');
}

}  // namespace

// The commands that keep calibrations valid: a run refused for an
// invalid calibration, the list of what is due, a check against a
// standard, a re-zeroing, an outside certificate, a run recomputed.
class TestValidityCommands : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test. daysAgo takes the local calendar date but stamps it as UTC, so
    // in another zone a count such as 365 could land a day off for part of the day. The tzset call
    // makes the C library take up the variable just set.
    void initTestCase() {
        // Today and the stored times on the same calendar, the tool's too.
        qputenv("TZ", "UTC0");
        tzset();
    }

    // The rows sit on both sides of the limit: a calibration 365 days old still allows a run on
    // its last day, and one of 366 days is overdue by 1. A check failed 5 days ago overrules a
    // calibration 10 days old, but not one made 2 days ago. Each state is only the start of the
    // message, since a date can follow it.
    void measureRequiresAValidCalibration_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("state");
        QTest::newRow("uncalibrated") << QString() << 4 << "未率定";
        QTest::newRow("overdue by a day") << calibrationRow("水温", 1, 366) << 4 << "已过期 1 天";
        QTest::newRow("due today") << calibrationRow("水温", 1, 365) << 0 << "即将到期";
        QTest::newRow("valid") << calibrationRow("水温", 1, 10) << 0 << "有效至";
        QTest::newRow("check failed") << calibrationRow("水温", 1, 10) + checkRow("水温", 1, 5, "不合格") << 4
                                      << "检查不合格";
        QTest::newRow("a calibration newer than the failed check")
            << calibrationRow("水温", 1, 10) + checkRow("水温", 1, 5, "不合格") + calibrationRow("水温", 1, 2) << 0
            << "有效至";
    }
    // A refusal must leave no trace: exit code 4, nothing on standard output and no row in either
    // table. An accepted run stores one 测量记录 row with ten readings and prints its report. The
    // state goes to standard error in both cases, which keeps standard output for the report
    // alone.
    void measureRequiresAValidCalibration() {
        QFETCH(QString, rows);
        QFETCH(int, exitCode);
        QFETCH(QString, state);
        TestDatabase database;
        if (!rows.isEmpty())
            database.exec(rows);
        const ToolRun run = runTool({"measure", database.path(), "水温", "1", "--require-valid"});
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.startsWith("率定状态: " + state), qPrintable(run.err));
        // These counts have to be taken before the second run below, which measures without the
        // condition and is expected to succeed in every case.
        QCOMPARE(database.count("测量记录"), exitCode == 0 ? 1 : 0);
        QCOMPARE(database.count("测量读数"), exitCode == 0 ? 10 : 0);
        if (exitCode != 0) {
            QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
            QVERIFY2(run.err.contains("没有测量"), qPrintable(run.err));
        } else {
            QCOMPARE(run.out.count("\r\n"), 12);
            QVERIFY(database.scalar("SELECT 率定状态 FROM 测量记录").startsWith(state));
        }
        // Without --require-valid it measures all the same, and says the state.
        const ToolRun anyway = runTool({"measure", database.path(), "水温", "1"});
        QCOMPARE(anyway.exitCode, 0);
        QVERIFY2(anyway.err.startsWith("率定状态: " + state), qPrintable(anyway.err));
    }

    void dueListsWhatNeedsCalibrating_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("within");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("nothing calibrated")
            << QString() << QStringList() << QStringList{"泥沙 1 未率定", "泥沙 2 未率定", "泥沙 3 未率定",
                                                         "水温 1 未率定", "水温 2 未率定", "水温 3 未率定"}
            << 0;
        QTest::newRow("all valid") << allCalibrated() << QStringList() << QStringList() << 0;
        // Record 2 ends up with calibrations 10 and 340 days old. The later time decides, not the
        // row inserted last, so the record stays off the list.
        QTest::newRow("an older calibration counts for nothing")
            << allCalibrated() + calibrationRow("泥沙", 2, 340) << QStringList() << QStringList() << 0;
        // The 10 day old row has to go first, or it would outrank the older one. What remains is
        // 340 days old and has 365 - 340 = 25 days left, inside the 30 days.
        QTest::newRow("one due within 30 days, listed")
            << allCalibrated() + "DELETE FROM 率定记录 WHERE 表 = '泥沙' AND 记录ID = 2;" +
                   calibrationRow("泥沙", 2, 340)
            << QStringList() << QStringList{"泥沙 2 即将到期"} << 0;
        QTest::newRow("within 400 days lists every one")
            << allCalibrated() << QStringList{"--within", "400"}
            << QStringList{"泥沙 1 有效", "泥沙 2 有效", "泥沙 3 有效", "水温 1 有效", "水温 2 有效", "水温 3 有效"}
            << 0;
        // Moves the record's only calibration back to 400 days ago, 35 days past its end. An
        // overdue record turns the exit code to 5, while records never calibrated are listed with
        // 0.
        QTest::newRow("one overdue") << allCalibrated() + "UPDATE 率定记录 SET 时间 = '" + daysAgo(400) +
                                            "' WHERE 表 = '水温' AND 记录ID = 3;"
                                     << QStringList() << QStringList{"水温 3 已过期"} << 5;
        QTest::newRow("one failed its check") << allCalibrated() + checkRow("泥沙", 3, 1, "不合格") << QStringList()
                                              << QStringList{"泥沙 3 检查不合格"} << 5;
    }
    // Asks for the same list as text and as JSON and expects the same records in the same order.
    // Only text lines with exactly seven tab-separated fields count as records; fields 0, 1 and 4
    // give table, ID and state. Any other line is passed over.
    void dueListsWhatNeedsCalibrating() {
        QFETCH(QString, rows);
        QFETCH(QStringList, within);
        QFETCH(QStringList, listed);
        QFETCH(int, exitCode);
        TestDatabase database;
        if (!rows.isEmpty())
            database.exec(rows);
        const ToolRun text = runTool(QStringList{"due", database.path()} + within);
        QCOMPARE(text.exitCode, exitCode);
        QStringList found;
        for (const QString& line : text.out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            if (fields.size() == 7)
                found << fields[0] + " " + fields[1] + " " + fields[4];
        }
        QCOMPARE(found, listed);
        const ToolRun json = runTool(QStringList{"due", database.path(), "--json"} + within);
        QCOMPARE(json.exitCode, exitCode);
        QStringList fromJson;
        for (const QJsonValue record : QJsonDocument::fromJson(json.outBytes).array())
            fromJson << record["表"].toString() + " " + QString::number(record["ID"].toInteger()) + " " +
                            record["状态"].toString();
        QCOMPARE(fromJson, listed);
    }

    // The record's coefficients convert the voltage as a run does; an
    // error exactly at the allowed one passes, the next double fails.
    void checkStandardJudgesAtTheBoundary_data() {
        QTest::addColumn<bool>("beyond");
        QTest::newRow("exactly at the allowed error") << false;
        QTest::newRow("just beyond it") << true;
    }
    void checkStandardJudgesAtTheBoundary() {
        QFETCH(bool, beyond);
        TestDatabase database;
        const QStringList cells = cellsOf(database.path(), "泥沙", "ID", 1);
        const double computed = ConvertedReading(
            MeasurementKind::Sediment, [&](int position) { return cells.value(position); }, 1850.0f);
        // The reading of a run at that voltage is the same number.
        const Measurement run = MeasureFromVoltages(
            MeasurementKind::Sediment, [&](int position) { return cells.value(position); },
            std::vector<float>(10, 1850.0f));
        // Bits are compared because QCOMPARE on two doubles allows a small relative difference,
        // which would hide a conversion that differs in the last place.
        QCOMPARE(BitsOf(run.results[0]), BitsOf(computed));
        const double known = 50;
        const double error = std::fabs(computed - known);
        // nextafter towards 0 gives the largest double below the error, so the error exceeds the
        // limit by the smallest step there is. This needs an error other than zero, so the known
        // value must differ from the computed one.
        const double allowed = beyond ? std::nextafter(error, 0.0) : error;
        // Seventeen significant digits are enough for any double to survive the trip through
        // decimal text, so the limit in the database is exactly the one computed here.
        database.exec(QString("INSERT INTO 率定规则 (表, 检查允许误差, 误差方式) VALUES ('泥沙', %1, '绝对')")
                          .arg(QString::number(allowed, 'g', 17)));
        // Without --yes the check is judged and shown but not stored. The exit code carries the
        // verdict, 3 for a failed check, and stays the same when the result is saved.
        const QStringList args{"check-standard", database.path(), "泥沙", "1", "--known", "50", "--voltage", "1850"};
        const ToolRun shown = runTool(args);
        QCOMPARE(shown.exitCode, beyond ? 3 : 0);
        QVERIFY2(shown.out.contains(beyond ? "结论: 不合格" : "结论: 合格"), qPrintable(shown.out));
        QCOMPARE(database.count("率定检查"), 0);
        const ToolRun saved = runTool(args + QStringList{"--yes", "--note", "月度检查"});
        QCOMPARE(saved.exitCode, beyond ? 3 : 0);
        QCOMPARE(database.count("率定检查"), 1);
        SqliteDatabase db(database.path(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement row(db, "SELECT 计算值, 误差, 允许误差, 结论, 已知值, 电压, 读数次数, 说明 FROM 率定检查");
        QVERIFY(row.step());
        QCOMPARE(BitsOf(row.value(0).toDouble()), BitsOf(computed));
        // The stored error keeps its sign, computed minus known, although the verdict rests on its
        // absolute value.
        QCOMPARE(BitsOf(row.value(1).toDouble()), BitsOf(computed - known));
        QCOMPARE(BitsOf(row.value(2).toDouble()), BitsOf(allowed));
        QCOMPARE(row.value(3).toString(), QString(beyond ? "不合格" : "合格"));
        QCOMPARE(row.value(4).toDouble(), known);
        QCOMPARE(row.value(5).toDouble(), 1850.0);
        QCOMPARE(row.value(6).toInt(), 1);
        QCOMPARE(row.value(7).toString(), QString("月度检查"));
    }

    // Only A changes, to the blank voltage, with the record's history
    // row; a 率定记录 of kind 调零 keeps the old and the new A.
    void rezeroChangesOnlyA() {
        TestDatabase database;
        const QString before = wholeRow(database, "泥沙", "ID = 1");
        // The arguments are shared by both runs, so the preview and the real change differ only in
        // --yes.
        const QStringList args{"rezero", database.path(), "1", "--voltage", "2412.7", "--reason", "清水电压漂移"};
        const ToolRun preview = runTool(args);
        QCOMPARE(preview.exitCode, 0);
        QCOMPARE(wholeRow(database, "泥沙", "ID = 1"), before);
        QCOMPARE(database.count("率定记录"), 0);

        const ToolRun run = runTool(args + QStringList{"--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Column 3 is A, after ID, 类别 and 名称. It is checked for the new value and then removed
        // from both lists, so that comparing the rest proves no other column changed by even a
        // bit.
        QStringList after = wholeRow(database, "泥沙", "ID = 1").split('|');
        QStringList old = before.split('|');
        QCOMPARE(after[3], QString::number(BitsOf(2412.7), 16));
        after.removeAt(3);
        old.removeAt(3);
        QCOMPARE(after, old);
        // The history row holds the value from before the change, 2400.0, not the new 2412.7.
        QCOMPARE(database.scalar("SELECT 操作 || '|' || A FROM 泥沙历史 WHERE ID = 1"), QString("修改|2400.0"));
        QCOMPARE(database.scalar("SELECT 类型 || '|' || 原A || '|' || A || '|' || B || '|' || 原因 FROM 率定记录"),
                 QString("调零|2400.0|2412.7|300.0|清水电压漂移"));
        QCOMPARE(database.count("率定点"), 0);
        // A re-zeroing is no calibration: the record stays uncalibrated.
        QVERIFY(runTool({"measure", database.path(), "泥沙", "1"}).err.startsWith("率定状态: 未率定"));

        // No reason, or a temperature record: refused, nothing written.
        QCOMPARE(runTool({"rezero", database.path(), "1", "--voltage", "2400", "--yes"}).exitCode, 1);
        QCOMPARE(runTool({"rezero", database.path(), "9", "--voltage", "2400", "--reason", "x", "--yes"}).exitCode, 1);
        // The one row is from the accepted re-zeroing above; the refused commands added none.
        QCOMPARE(database.count("率定记录"), 1);
    }

    // A database from before the calibrations' kinds cannot keep one.
    void rezeroAndExternalNeedTheKinds() {
        TestDatabase database;
        // Dropping a single column is enough to make the table look like the older layout. The
        // refusal has to come before any write: the record, its history and the calibrations are
        // all checked afterwards.
        database.exec("ALTER TABLE 率定记录 DROP COLUMN 原A");
        const QString before = wholeRow(database, "泥沙", "ID = 1");
        const ToolRun rezero =
            runTool({"rezero", database.path(), "1", "--voltage", "2412.7", "--reason", "漂移", "--yes"});
        QCOMPARE(rezero.exitCode, 1);
        QVERIFY2(rezero.err.contains("请先用 veradun-dbtool upgrade"), qPrintable(rezero.err));
        const ToolRun external = runTool({"register-external", database.path(), "泥沙", "1", "--date", "2026-12-01",
                                          "--certificate", "C-1", "--by", "省计量院"});
        QCOMPARE(external.exitCode, 1);
        QCOMPARE(wholeRow(database, "泥沙", "ID = 1"), before);
        QCOMPARE(database.count("率定记录"), 0);
        QCOMPARE(database.count("泥沙历史"), 0);
    }

    // A certificate dated 100 days ago counts from its own date, not from the day it is entered,
    // so it holds for 365 - 100 = 265 days more. It is stored as midnight UTC of that day, adds no
    // 率定点 rows and leaves the record itself unchanged.
    void anExternalCertificateIsACalibration() {
        TestDatabase database;
        const QString before = wholeRow(database, "水温", "ID = 2");
        const QString day = QDate::currentDate().addDays(-100).toString(Qt::ISODate);
        const ToolRun run = runTool({"register-external", database.path(), "水温", "2", "--date", day, "--certificate",
                                     "JL-2026-0042", "--by", "省计量测试研究院", "--note", "送检"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString until = QDate::currentDate().addDays(265).toString(Qt::ISODate);
        QVERIFY2(run.out.contains("率定状态: 有效至 " + until), qPrintable(run.out));
        QCOMPARE(database.scalar("SELECT 类型 || '|' || 证书编号 || '|' || 率定单位 || '|' || 说明 || '|' || K || '|' "
                                 "|| D || '|' || 时间 FROM 率定记录"),
                 QString("外部|JL-2026-0042|省计量测试研究院|送检|4.5|102.5|" + day + "T00:00:00Z"));
        QCOMPARE(database.count("率定点"), 0);
        QCOMPARE(wholeRow(database, "水温", "ID = 2"), before);
        // February has no 30th, so the date is refused even though it has the right form.
        QCOMPARE(runTool({"register-external", database.path(), "水温", "2", "--date", "2026-02-30", "--certificate",
                          "x", "--by", "y"})
                     .exitCode,
                 1);
    }

    // The run's voltages converted again give the bits a run with those
    // coefficients gives; the original run stays as it was.
    void recomputeGivesTheConversionsBits_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("another record") << "--record";
        QTest::newRow("a history version") << "--version";
    }
    void recomputeGivesTheConversionsBits() {
        QFETCH(QString, option);
        TestDatabase database;
        QCOMPARE(runTool({"measure", database.path(), "泥沙", "1"}).exitCode, 0);
        // A version of record 3 the history keeps: its values before an edit.
        database.exec(
            "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, A, B, C, K, P, U) "
            "SELECT '修改', '2026-12-01T00:00:00Z', 'tech', 'lab', * FROM 泥沙 WHERE ID = 3; "
            "UPDATE 泥沙 SET A = 2600.25 WHERE ID = 3");
        // The history keeps record 3 with its old A while the live row now has 2600.25, so a
        // recompute that read the live record instead of the version would give other numbers.
        // Here cells[0] is 2 for the other record and 3 for the version, whose own key is 1.
        const QStringList cells = option == "--record" ? cellsOf(database.path(), "泥沙", "ID", 2)
                                                       : cellsOf(database.path(), "泥沙历史", "历史ID", 1);
        const QString id = option == "--record" ? "2" : "1";
        // Takes the run's header and all its readings as text, so calling it before and after the
        // save shows any change to the original run.
        const auto untouched = [&] {
            return wholeRow(database, "测量记录", "测量ID = 1") + "\n" + wholeRow(database, "测量读数", "测量ID = 1");
        };
        const QString original = untouched();
        const std::vector<float> voltages = voltagesOf(database, 1);
        // The expected values come from the stored voltages, the same input the tool has, so
        // nothing but the choice of coefficients can make the two differ.
        const Measurement expected = MeasureFromVoltages(
            MeasurementKind::Sediment, [&](int position) { return cells.value(position); }, voltages);

        const ToolRun preview = runTool({"recompute", database.path(), "1", option, id});
        QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
        QVERIFY2(preview.out.contains("差值(新 − 原): "), qPrintable(preview.out));
        QCOMPARE(database.count("测量记录"), 1);

        const ToolRun saved = runTool({"recompute", database.path(), "1", option, id, "--yes"});
        QVERIFY2(saved.exitCode == 0, qPrintable(saved.err));
        QCOMPARE(untouched(), original);
        // The new run, number 2, carries its own copy of the voltages in the same order.
        QCOMPARE(voltagesOf(database, 2), voltages);
        const std::vector<double> results = resultsOf(database, 2);
        QCOMPARE(results.size(), std::size_t(10));
        for (std::size_t k = 0; k < results.size(); ++k)
            QCOMPARE(BitsOf(results[k]), BitsOf(expected.results[k]));
        QCOMPARE(BitsOf(database.scalar("SELECT 平均结果 FROM 测量记录 WHERE 测量ID = 2").toDouble()),
                 BitsOf(expected.resultAverage));
        // The new run names the run it came from and the record its coefficients belong to, giving
        // 重算|1|2 for the other record and 重算|1|3 for the version.
        QCOMPARE(database.scalar("SELECT 来源 || '|' || 原测量ID || '|' || 记录ID FROM 测量记录 WHERE 测量ID = 2"),
                 "重算|1|" + cells[0]);
        QVERIFY(database.scalar("SELECT 说明 FROM 测量记录 WHERE 测量ID = 2")
                    .contains(option == "--record" ? "记录 2" : "历史ID 1"));
        QCOMPARE(database.scalar("SELECT 报告 FROM 测量记录 WHERE 测量ID = 2"), expected.report);
    }
};

QTEST_GUILESS_MAIN(TestValidityCommands)
#include "tst_validitycommands.moc"
