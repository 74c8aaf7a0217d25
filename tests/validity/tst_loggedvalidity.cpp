/*
 * Computes a sediment run from fixed voltages, logs it into a test database with chosen
 * calibration rows and compares what ReadLogEntry gives back. The run comes first, because the
 * calibrated ranges are placed around its average. Other tests list the log through the SQL and
 * parameters of LogQueryFor, over rows inserted by hand or over a log stripped of its newer
 * columns. Logging is given a fixed day and the time zone is set once for the process, so the
 * counted days do not depend on when or where the tests run.
 */
#include "calc/MeasurementRun.h"
#include "recordset/Connection.h"
#include "runlog/MeasurementLog.h"
#include "tests/support/TestDatabase.h"

#include <QTest>

#include <cmath>
#include <cstdlib>

namespace {

// The sample's first sediment record, as a run reads its cells.
const QStringList kSediment{"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"};

// The table 泥沙 and the record 1 in the first cell are the ones that the inserted calibrations
// name, so the run finds them.
LoggedRun sedimentRun() {
    const std::vector<float> voltages(10, 2000.0f);
    // QStringList::value gives an empty text for a position outside the list, where indexing would
    // be invalid.
    const CellTextAt cells = [](int position) { return kSediment.value(position); };
    return {"模拟", "泥沙", kSediment, MeasureFromVoltages(MeasurementKind::Sediment, cells, voltages)};
}

}  // namespace

// Every logged run keeps the state of its record's calibration on the day
// it was made, the calibration that state rests on, and whether its average
// lay outside that calibration's standards; an older log without the
// columns logs as before.
class TestLoggedValidity : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, and the zone then stays for the whole process, so local
    // days equal UTC days throughout.
    void initTestCase() {
        qputenv("TZ", "UTC0");
        tzset();
    }

    void aRunKeepsTheStateItWasMadeUnder_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("calibrationId");
        QTest::addColumn<bool>("outOfRange");
        // The words in braces stay in the text as placeholders, because the average is known only
        // once the test has made its run.
        const QString calibrated =
            "INSERT INTO 率定记录 (时间, 表, 记录ID, 原因, 已知值下限, 已知值上限) VALUES "
            "('%1', '泥沙', 1, '年度率定', %2)";
        // %2 and %3 become a range around the run's average: it holds it,
        // lies below it or above it.
        QTest::newRow("uncalibrated") << QString() << "未率定" << qint64(0) << false;
        QTest::newRow("valid, within the range")
            << calibrated.arg("2026-03-01T00:00:00Z", "{around}") << "有效至 2027-03-01" << qint64(1) << false;
        // The range ends one double below the average, the smallest step that puts the run
        // outside.
        QTest::newRow("valid, above the range")
            << calibrated.arg("2026-03-01T00:00:00Z", "{rangeBelow}") << "有效至 2027-03-01" << qint64(1) << true;
        QTest::newRow("valid, below the range")
            << calibrated.arg("2026-03-01T00:00:00Z", "{rangeAbove}") << "有效至 2027-03-01" << qint64(1) << true;
        // 2025-06-10 plus 365 days is 2026-06-10, nine days after the logging day.
        QTest::newRow("due soon") << calibrated.arg("2025-06-10T00:00:00Z", "{around}")
                                  << "即将到期:有效至 2026-06-10(还有 9 天)" << qint64(1) << false;
        // The term ended on 20 May, 12 days before 1 June. The run is logged all the same and
        // still names the expired calibration.
        QTest::newRow("overdue") << calibrated.arg("2025-05-20T00:00:00Z", "{around}")
                                 << "已过期 12 天(有效至 2026-05-20)" << qint64(1) << false;
        // The failed check changes the state but not the calibration it rests on, so the id stays
        // 1.
        QTest::newRow("check failed") << calibrated.arg("2026-03-01T00:00:00Z", "{around}") +
                                             "; INSERT INTO 率定检查 (时间, 表, 记录ID, 结论) VALUES "
                                             "('2026-05-01T00:00:00Z', '泥沙', 1, '不合格')"
                                      << "检查不合格" << qint64(1) << false;
        // Without limits there is nothing to lie outside of, so the flag stays off.
        QTest::newRow("an outside certificate has no range")
            << "INSERT INTO 率定记录 (时间, 表, 记录ID, 原因, 类型) VALUES ('2026-03-01T00:00:00Z', '泥沙', 1, "
               "'外部率定', '外部')"
            << "有效至 2027-03-01" << qint64(1) << false;
    }
    void aRunKeepsTheStateItWasMadeUnder() {
        QFETCH(QString, rows);
        QFETCH(QString, state);
        QFETCH(qint64, calibrationId);
        QFETCH(bool, outOfRange);
        const LoggedRun run = sedimentRun();
        // 17 significant digits bring a double back unchanged from text. With fewer, a range's end
        // could shift off the average and turn the expected flag around.
        const QString average = QString::number(run.measurement.resultAverage, 'g', 17);
        // The range's ends exactly at the average are within it.
        rows.replace("{around}", average + ", " + average)
            .replace("{rangeBelow}",
                     "0, " + QString::number(std::nextafter(run.measurement.resultAverage, 0.0), 'g', 17))
            .replace("{rangeAbove}",
                     QString::number(std::nextafter(run.measurement.resultAverage, 1e9), 'g', 17) + ", 1e9");
        TestDatabase database;
        if (!rows.isEmpty())
            database.exec(rows);
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(database.path()));
        QVERIFY(LogMeasurement(connection, run, QDate(2026, 6, 1)));
        const LogEntry entry = ReadLogEntry(connection, 1);
        QCOMPARE(entry.calibrationState, state);
        QCOMPARE(entry.calibrationId, calibrationId);
        QCOMPARE(entry.outOfRange, outOfRange);
        // Reads the stored column itself, with coalesce so that a NULL can be compared as text;
        // only a run outside the range is marked.
        QCOMPARE(database.scalar("SELECT coalesce(超出率定范围, '') FROM 测量记录"), QString(outOfRange ? "是" : ""));
        QCOMPARE(entry.run.measurement.report, run.measurement.report);
    }

    // The log's list shows the state and the flag, and is narrowed by them.
    void theLogIsListedAndNarrowedByTheState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("outOfRangeOnly");
        QTest::addColumn<QStringList>("listed");
        // The times are equal, so the listing shows the later row first. Each text joins a number,
        // the state and the flag; a NULL flag leaves the blank at the end.
        QTest::newRow("every run") << QString() << false
                                   << QStringList{"3 已过期 1 天(有效至 2026-05-31) ", "2 未率定 ",
                                                  "1 有效至 2026-12-31 是"};
        QTest::newRow("overdue") << "已过期" << false << QStringList{"3 已过期 1 天(有效至 2026-05-31) "};
        // The filter goes by the start of the state: row 3 contains "有效至" as well, but further in,
        // and is not listed.
        QTest::newRow("valid") << "有效" << false << QStringList{"1 有效至 2026-12-31 是"};
        QTest::newRow("out of range") << QString() << true << QStringList{"1 有效至 2026-12-31 是"};
        // As an SQL wildcard this would match every state, so the expected list is empty.
        QTest::newRow("a pattern's characters are plain") << "%" << false << QStringList{};
    }
    void theLogIsListedAndNarrowedByTheState() {
        QFETCH(QString, state);
        QFETCH(bool, outOfRangeOnly);
        QFETCH(QStringList, listed);
        TestDatabase database;
        database.exec(
            "INSERT INTO 测量记录 (时间, 表, 记录ID, 率定状态, 超出率定范围) VALUES "
            "('2026-06-01T00:00:00Z', '泥沙', 1, '有效至 2026-12-31', '是'), "
            "('2026-06-01T00:00:00Z', '泥沙', 2, '未率定', NULL), "
            "('2026-06-01T00:00:00Z', '泥沙', 3, '已过期 1 天(有效至 2026-05-31)', NULL)");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(database.path()));
        // The query is built for a particular database, so the session is needed before the SQL.
        DbSession& db = Connection::DatabaseOf(*connection.SharedState());
        LogFilter filter;
        filter.calibrationState = state;
        filter.outOfRangeOnly = outOfRangeOnly;
        const LogQuery query = LogQueryFor(db, filter);
        const std::unique_ptr<DbStatement> rows = db.prepare(query.sql);
        // Statement parameters count from 1, the list from 0.
        for (int i = 0; i < query.parameters.size(); ++i)
            rows->bind(i + 1, query.parameters[i]);
        QStringList found;
        // Columns are read by their place in the query's select list, so a change to that order
        // has to be followed here.
        while (rows->step())
            found << rows->value(5).toString() + " " + rows->value(10).toString() + " " + rows->value(11).toString();
        QCOMPARE(found, listed);
    }

    // A log from before the columns: the run is logged and read back as before.
    void anOlderLogLogsAsBefore() {
        TestDatabase database;
        // Takes away the columns that an older log lacks, so that writing, reading and listing
        // have to do without them.
        for (const char* column : {"率定状态", "率定ID", "超出率定范围", "原测量ID", "说明"})
            database.exec(QString("ALTER TABLE 测量记录 DROP COLUMN \"%1\"").arg(column));
        database.exec("DROP TABLE 率定检查; DROP TABLE 率定规则");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(database.path()));
        const LoggedRun run = sedimentRun();
        QVERIFY(LogMeasurement(connection, run, QDate(2026, 6, 1)));
        const LogEntry entry = ReadLogEntry(connection, 1);
        QCOMPARE(entry.calibrationState, QString());
        QCOMPARE(entry.run.measurement.resultAverage, run.measurement.resultAverage);
        // The readings come back with the result, so the older log loses nothing of the
        // measurement itself.
        QCOMPARE(entry.run.measurement.voltages, run.measurement.voltages);
        DbSession& db = Connection::DatabaseOf(*connection.SharedState());
        const LogQuery query = LogQueryFor(db, {});
        const std::unique_ptr<DbStatement> listed = db.prepare(query.sql);
        QVERIFY(listed->step());
        // The state keeps its place in the list even without a column behind it, and simply reads
        // as empty.
        QCOMPARE(listed->value(10).toString(), QString());
        LogFilter overdue;
        overdue.calibrationState = "已过期";
        // Narrowing by a state that the log cannot hold finds no rows instead of failing, and the
        // query still takes its one parameter.
        const LogQuery narrowed = LogQueryFor(db, overdue);
        const std::unique_ptr<DbStatement> none = db.prepare(narrowed.sql);
        none->bind(1, narrowed.parameters[0]);
        QVERIFY(!none->step());
    }
};

// Only the database and the calculation are used, so no graphical application is started.
QTEST_GUILESS_MAIN(TestLoggedValidity)
#include "tst_loggedvalidity.moc"
