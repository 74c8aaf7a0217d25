/*
 * Checks how a calibration's state is worked out, first from events in memory and then from
 * database rows. The tables write events as short texts, which calibrationsOf and checksOf turn
 * into the lists that ValidityOf judges against a rule and a given day. Judged is tested at the
 * very edge of the allowed error, and the database test then passes its verdict through
 * SaveStandardCheck and reads the resulting state back. Event times are in UTC but validity counts
 * in local days, so tests that depend on the day fix the process's time zone first.
 */
#include "recordset/Connection.h"
#include "tests/support/TestDatabase.h"
#include "validity/CalibrationValidity.h"
#include "validity/StandardCheck.h"
#include "validity/ValidityReader.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// A time zone for the rest of the test, and the one before it back after.
class TimeZone {
public:
    // Both members are read before the body changes TZ. had_ is needed because qgetenv gives an
    // empty value for an unset variable as well as for an empty one.
    explicit TimeZone(const QByteArray& zone) : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        set(zone);
    }
    ~TimeZone() {
        if (had_)
            set(before_);
        else {
            // A variable that was not set is removed again, since unset and empty are different
            // settings.
            qunsetenv("TZ");
            tzset();
        }
    }
    // A copy would put the old zone back a second time, at the end of its own life.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void set(const QByteArray& zone) {
        // The environment belongs to the whole process, and the C library takes up a changed TZ
        // for certain only after tzset.
        qputenv("TZ", zone);
        tzset();
    }
    QByteArray before_;
    bool had_;
};

QDateTime utc(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODate);
}

// "率定 2026-01-04T02:00:00Z", "外部 …", "调零 …"; "合格 …", "不合格 …".
std::vector<CalibrationEvent> calibrationsOf(const QStringList& events) {
    std::vector<CalibrationEvent> calibrations;
    // Ids count from 1 in the order of the list, not of time.
    qint64 id = 0;
    for (const QString& event : events) {
        // The kind stands before the blank and the time after it, so neither may contain a blank.
        const QStringList parts = event.split(' ');
        calibrations.push_back({++id, utc(parts[1]), parts[0], {}, {}});
    }
    return calibrations;
}

std::vector<CheckEvent> checksOf(const QStringList& events) {
    std::vector<CheckEvent> checks;
    qint64 id = 0;
    for (const QString& event : events) {
        const QStringList parts = event.split(' ');
        // The whole word is compared, because "不合格" contains "合格". Any other word makes a failed
        // check.
        checks.push_back({++id, utc(parts[1]), parts[0] == "合格"});
    }
    return checks;
}

}  // namespace

// The state of a record's calibration, from its calibrations, its checks,
// the rule and the local day, and as the database gives it.
class TestCalibrationValidity : public QObject {
    Q_OBJECT

private slots:
    // The expected text is given in full, so each row fixes the state, the last valid day and the
    // count of days together.
    void theStateOfARecord_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("calibrations");
        QTest::addColumn<QStringList>("checks");
        QTest::addColumn<int>("validDays");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allows");

        // A zone without an offset, so the local day is the UTC day.
        const QByteArray utcZone = "UTC0";
        const QStringList none;
        // With 365 days this calibration lasts until 2027-01-04, the date that many of the rows
        // count towards.
        const QStringList calibrated{"率定 2026-01-04T02:00:00Z"};
        QTest::newRow("never calibrated") << utcZone << none << none << 365 << QDate(2026, 6, 1) << "未率定" << false;
        QTest::newRow("valid") << utcZone << calibrated << none << 365 << QDate(2026, 6, 1) << "有效至 2027-01-04"
                               << true;
        // From 4 December to 4 January is 31 days, one more than the warning covers; the next row,
        // with 30, is the first to warn.
        QTest::newRow("31 days left is valid")
            << utcZone << calibrated << none << 365 << QDate(2026, 12, 4) << "有效至 2027-01-04" << true;
        QTest::newRow("30 days left is due soon") << utcZone << calibrated << none << 365 << QDate(2026, 12, 5)
                                                  << "即将到期:有效至 2027-01-04(还有 30 天)" << true;
        QTest::newRow("due tomorrow") << utcZone << calibrated << none << 365 << QDate(2027, 1, 3)
                                      << "即将到期:有效至 2027-01-04(还有 1 天)" << true;
        // The last valid day still allows measuring; the day after it no longer does.
        QTest::newRow("due today") << utcZone << calibrated << none << 365 << QDate(2027, 1, 4)
                                   << "即将到期:有效至 2027-01-04(今天到期)" << true;
        QTest::newRow("a day overdue") << utcZone << calibrated << none << 365 << QDate(2027, 1, 5)
                                       << "已过期 1 天(有效至 2027-01-04)" << false;
        // 4 January plus 30 days is 3 February, and 15 February lies 12 days after that.
        QTest::newRow("the rule's days") << utcZone << calibrated << none << 30 << QDate(2026, 2, 15)
                                         << "已过期 12 天(有效至 2026-02-03)" << false;
        QTest::newRow("a failed check newer than the calibration")
            << utcZone << calibrated << QStringList{"不合格 2026-03-01T08:00:00Z"} << 365 << QDate(2026, 3, 2)
            << "检查不合格" << false;
        // The later check decides, so a pass lifts an earlier failure.
        QTest::newRow("a passed check after a failed one")
            << utcZone << calibrated << QStringList{"不合格 2026-03-01T08:00:00Z", "合格 2026-03-02T08:00:00Z"} << 365
            << QDate(2026, 3, 2) << "有效至 2027-01-04" << true;
        // A calibration made after the failure lifts it too, and the term runs from the newer one:
        // 2026-03-05 plus 365 days.
        QTest::newRow("a calibration newer than a failed check")
            << utcZone << QStringList{"率定 2026-01-04T02:00:00Z", "率定 2026-03-05T02:00:00Z"}
            << QStringList{"不合格 2026-03-01T08:00:00Z"} << 365 << QDate(2026, 3, 6) << "有效至 2027-03-05" << true;
        // A failed check outranks the missing calibration here, and the expiry in the next row.
        QTest::newRow("a failed check without a calibration")
            << utcZone << none << QStringList{"不合格 2026-03-01T08:00:00Z"} << 365 << QDate(2026, 3, 2) << "检查不合格"
            << false;
        QTest::newRow("a failed check overdue too")
            << utcZone << calibrated << QStringList{"不合格 2027-02-01T08:00:00Z"} << 365 << QDate(2027, 2, 2)
            << "检查不合格" << false;
        // A certificate from outside renews the term like a calibration of one's own, here from
        // 2026-02-10.
        QTest::newRow("an external certificate")
            << utcZone << QStringList{"率定 2025-01-04T02:00:00Z", "外部 2026-02-10T00:00:00Z"} << none << 365
            << QDate(2026, 6, 1) << "有效至 2027-02-10" << true;
        // The term still runs from 2025-01-04 and ended on 2026-01-04, 148 days before 1 June.
        QTest::newRow("a re-zeroing renews nothing")
            << utcZone << QStringList{"率定 2025-01-04T02:00:00Z", "调零 2026-01-10T00:00:00Z"} << none << 365
            << QDate(2026, 6, 1) << "已过期 148 天(有效至 2026-01-04)" << false;
        QTest::newRow("a re-zeroing alone is no calibration") << utcZone << QStringList{"调零 2026-01-10T00:00:00Z"}
                                                              << none << 365 << QDate(2026, 6, 1) << "未率定" << false;
        // The re-zeroing comes an hour after the failed check, yet the failure stands; a full
        // calibration would have lifted it.
        QTest::newRow("a re-zeroing clears no failed check")
            << utcZone << QStringList{"率定 2026-01-04T02:00:00Z", "调零 2026-03-01T09:00:00Z"}
            << QStringList{"不合格 2026-03-01T08:00:00Z"} << 365 << QDate(2026, 3, 2) << "检查不合格" << false;
        // 23:30 UTC on the last day of the year is the first day of the next
        // in Beijing, and still that day in New York.
        const QStringList nearMidnight{"率定 2025-12-31T23:30:00Z"};
        // In Beijing the calibration falls at 07:30 on 2026-01-01, so its 365 days end on
        // 2027-01-01.
        QTest::newRow("Beijing after midnight") << QByteArray("Asia/Shanghai") << nearMidnight << none << 365
                                                << QDate(2027, 1, 1) << "即将到期:有效至 2027-01-01(今天到期)" << true;
        QTest::newRow("Beijing, the day after") << QByteArray("Asia/Shanghai") << nearMidnight << none << 365
                                                << QDate(2027, 1, 2) << "已过期 1 天(有效至 2027-01-01)" << false;
        // In New York it is 18:30 on 2025-12-31, so the same instant expires a day earlier than in
        // Beijing.
        QTest::newRow("New York before midnight") << QByteArray("America/New_York") << nearMidnight << none << 365
                                                  << QDate(2027, 1, 1) << "已过期 1 天(有效至 2026-12-31)" << false;
        QTest::newRow("UTC on the day") << utcZone << nearMidnight << none << 365 << QDate(2026, 12, 31)
                                        << "即将到期:有效至 2026-12-31(今天到期)" << true;
    }
    void theStateOfARecord() {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, calibrations);
        QFETCH(QStringList, checks);
        QFETCH(int, validDays);
        QFETCH(QDate, today);
        QFETCH(QString, text);
        QFETCH(bool, allows);
        // Must be in force before ValidityOf turns times into days. As a local object it puts the
        // old zone back even when a failed QCOMPARE leaves the function early.
        const TimeZone inZone(zone);
        ValidityRule rule;
        rule.validDays = validDays;
        // In either order: the latest counts, not the last given.
        std::vector<CalibrationEvent> given = calibrationsOf(calibrations);
        for (int pass = 0; pass < 2; ++pass) {
            const CalibrationValidity validity = ValidityOf(given, checksOf(checks), rule, today);
            QCOMPARE(validity.Text(), text);
            // The state's name has to begin the text, as "已过期" begins "已过期 12 天(…)".
            QVERIFY(validity.Text().startsWith(validity.StateName()));
            QCOMPARE(validity.AllowsMeasuring(), allows);
            // Only the calibrations change order for the second pass; the checks are given as
            // written both times.
            std::reverse(given.begin(), given.end());
        }
    }

    // Exactly at the allowed error passes; the next double beyond fails.
    void aCheckIsJudgedByTheRule_data() {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<double>("allowedError");
        QTest::addColumn<double>("known");
        QTest::addColumn<double>("computed");
        QTest::addColumn<double>("allowed");
        QTest::addColumn<bool>("passed");
        // A relative error is a percentage of the known value: 5 percent of 100 allows 5.
        QTest::newRow("relative, at it") << true << 5.0 << 100.0 << 105.0 << 5.0 << true;
        QTest::newRow("relative, below it") << true << 5.0 << 100.0 << 95.0 << 5.0 << true;
        QTest::newRow("relative, just beyond") << true << 5.0 << 100.0 << std::nextafter(105.0, 200.0) << 5.0 << false;
        // Any percentage of zero is zero, so even a computed 1e-300 is too far off.
        QTest::newRow("relative of nothing") << true << 5.0 << 0.0 << 1e-300 << 0.0 << false;
        QTest::newRow("absolute, at it") << false << 0.5 << 20.0 << 19.5 << 0.5 << true;
        // Stepping from 19.5 towards 0 leads away from the known 20, so the error just exceeds
        // 0.5.
        QTest::newRow("absolute, just beyond") << false << 0.5 << 20.0 << std::nextafter(19.5, 0.0) << 0.5 << false;
    }
    void aCheckIsJudgedByTheRule() {
        QFETCH(bool, relative);
        QFETCH(double, allowedError);
        QFETCH(double, known);
        QFETCH(double, computed);
        QFETCH(double, allowed);
        QFETCH(bool, passed);
        ValidityRule rule;
        rule.relativeError = relative;
        rule.allowedError = allowedError;
        StandardCheck check;
        check.known = known;
        check.computed = computed;
        const StandardCheck judged = Judged(check, rule);
        // The error keeps its sign, -5 for 95 against 100, while the verdict goes by its size.
        // QCOMPARE lets doubles differ slightly, so the exact edge is tested by passed alone.
        QCOMPARE(judged.error, computed - known);
        QCOMPARE(judged.allowed, allowed);
        QCOMPARE(judged.passed, passed);
    }

    // From the database: the defaults without a rule, the rule kept, the
    // calibrations' kinds and the checks saved.
    void theDatabaseGivesTheState() {
        const TimeZone inZone("UTC0");
        // Declared before the connection, so that it is destroyed after it.
        TestDatabase database;
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(database.path()));
        const ValidityRule defaults = RuleOf(connection, "泥沙");
        QCOMPARE(defaults.validDays, 365);
        QCOMPARE(defaults.checkIntervalDays, 30);
        QCOMPARE(defaults.allowedError, 5.0);
        QVERIFY(defaults.relativeError);
        QCOMPARE(ValidityOfRecord(connection, "泥沙", 1, QDate(2026, 6, 1)).Text(), QString("未率定"));

        // The check interval is left out on purpose: a missing value takes its default while the
        // others are kept.
        database.exec("INSERT INTO 率定规则 (表, 有效天数, 检查允许误差, 误差方式) VALUES ('泥沙', 180, 0.5, '绝对')");
        // The rows get the ids 1 to 3. The first has no kind and still counts as a calibration,
        // the second is only a re-zeroing, and the third belongs to another table.
        database.exec(
            "INSERT INTO 率定记录 (时间, 表, 记录ID, 原因, 类型) VALUES "
            "('2026-01-04T02:00:00Z', '泥沙', 1, '年度率定', NULL), "
            "('2026-02-01T02:00:00Z', '泥沙', 1, '漂移', '调零'), "
            "('2026-01-05T02:00:00Z', '水温', 1, '年度率定', '率定')");
        const ValidityRule kept = RuleOf(connection, "泥沙");
        QCOMPARE(kept.validDays, 180);
        QCOMPARE(kept.checkIntervalDays, 30);  // empty: the default
        QCOMPARE(kept.allowedError, 0.5);
        QVERIFY(!kept.relativeError);
        const CalibrationValidity sediment = ValidityOfRecord(connection, "泥沙", 1, QDate(2026, 6, 1));
        // 4 January plus the rule's 180 days is 3 July, 32 days after the day asked about and so
        // not yet due soon.
        QCOMPARE(sediment.Text(), QString("有效至 2026-07-03"));
        // The basis is the calibration, not the newer re-zeroing with id 2.
        QCOMPARE(sediment.basis->id, 1);
        // Counted from the calibration by the default interval: 4 January plus 30 days.
        QCOMPARE(sediment.nextCheck, QDate(2026, 2, 3));
        // The rule is kept per table: 水温 has none and gets the default 365 days.
        QCOMPARE(ValidityOfRecord(connection, "水温", 1, QDate(2026, 6, 1)).Text(), QString("有效至 2027-01-05"));

        // The two zeros and the false are the error, the allowed error and the verdict, which
        // Judged fills in. With 51 against 50 the error is 1, beyond the absolute 0.5, though
        // within 5 percent.
        StandardCheck check{"泥沙", 1, 50, 2000, 10, 51, 0, 0, false, "  月度检查 "};
        check = Judged(check, kept);
        QVERIFY(!check.passed);
        const qint64 id = SaveStandardCheck(connection, check);
        // Joining the columns checks them in one comparison, and a NULL in any of them would make
        // the whole text NULL. The note comes back without its outer blanks.
        QCOMPARE(
            database.scalar(QString("SELECT 表 || 记录ID || '|' || 已知值 || '|' || 电压 || '|' || 读数次数 || '|' "
                                    "|| 计算值 || '|' || 误差 || '|' || 允许误差 || '|' || 结论 || '|' || 说明 "
                                    "FROM 率定检查 WHERE 检查ID = %1")
                                .arg(id)),
            QString("泥沙1|50.0|2000.0|10|51.0|1.0|0.5|不合格|月度检查"));
        // The check was given no time here, so the current day is asked about. A failed check
        // outranks expiry, so the answer does not change as the calibration ages.
        QCOMPARE(ValidityOfRecord(connection, "泥沙", 1, QDate::currentDate()).Text(), QString("检查不合格"));
        const std::vector<RecordValidity> every = ValidityOfEveryRecord(connection, QDate::currentDate());
        // Records without a calibration are listed too, with those of 泥沙 before those of 水温.
        QCOMPARE(every.size(), std::size_t(6));
        QCOMPARE(every[0].table + every[0].name + every[0].validity.StateName(), QString("泥沙1号传感器检查不合格"));
        QCOMPARE(every[1].validity.StateName(), QString("未率定"));
        QCOMPARE(every[3].table + every[3].name, QString("水温1号探头"));
        QCOMPARE(every[3].validity.basis->id, 3);
    }

    // A rule the program cannot use is refused, not guessed at.
    void aRuleThatCannotBeUsedIsRefused_data() {
        QTest::addColumn<QString>("values");
        QTest::newRow("negative days") << "-1, 5, '相对'";
        QTest::newRow("unknown kind") << "365, 5, '百分比'";
        QTest::newRow("negative error") << "365, -5, '相对'";
    }
    void aRuleThatCannotBeUsedIsRefused() {
        QFETCH(QString, values);
        TestDatabase database;
        // The values are spliced in as SQL text, quotes included. The insert itself has to
        // succeed, so that the refusal comes from RuleOf.
        database.exec("INSERT INTO 率定规则 (表, 有效天数, 检查允许误差, 误差方式) VALUES ('水温', " + values + ")");
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(database.path()));
        // An exception of another type fails the test as well.
        QVERIFY_THROWS_EXCEPTION(DbError, RuleOf(connection, "水温"));
    }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestCalibrationValidity)
#include "tst_calibrationvalidity.moc"
