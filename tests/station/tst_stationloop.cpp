#include "db/Sqlite.h"
#include "recordset/Connection.h"
#include "station/SlotTimes.h"
#include "station/StationLoop.h"
#include "tests/support/ModbusLoopback.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

// The station's loop against a Modbus device on loopback, served by this
// test's event loop while the loop reads, on a clock the test moves: a
// wait for a slot takes no time at all.
namespace {

QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Jumps to every instant waited for; a stop asked for is seen at once.
class TestClock : public StationClock {
public:
    explicit TestClock(const QDateTime& start) : now_(start) {}
    QDateTime Now() override { return now_; }
    bool WaitUntil(const QDateTime& instant, const StopRequested& stopped) override {
        if (stopped())
            return false;
        now_ = std::max(now_, instant);
        return true;
    }
    void Advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

private:
    QDateTime now_;
};

// The device's readings, taking as long on the test's clock as the test says.
class SlowReadings : public StationReadings {
public:
    SlowReadings(TestClock& clock, qint64 seconds) : clock_(clock), seconds_(seconds) {}
    std::optional<std::vector<float>> Read(const DeviceSetting& device, MeasurementKind kind,
                                           const StopRequested& stopped) override {
        std::optional<std::vector<float>> read = device_.Read(device, kind, stopped);
        clock_.Advance(seconds_);
        return read;
    }

private:
    DeviceReadings device_;
    TestClock& clock_;
    qint64 seconds_;
};

const QString kKeys = QStringLiteral("function=4&register=0&format=float32&interval=0&timeout=300&retries=1");

}  // namespace

class TestStationLoop : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString file_;
    std::unique_ptr<TcpDevice> device_;
    std::unique_ptr<Connection> connection_;
    QStringList said_;

    StationConfig config(const QString& deviceUri, qint64 missedLimit = 7 * 86400) const {
        StationConfig config;
        config.name = "河岸1号";
        config.database = file_;
        config.everySeconds = 600;
        config.missedLimitSeconds = missedLimit;
        config.measurements.push_back({"水温", "水温", 1, DeviceSetting::FromUri(deviceUri)});
        return config;
    }

    int run(
        TestClock& clock, StationReadings& readings, int wanted, const QString& deviceUri = {},
        qint64 missedLimit = 7 * 86400, const StopRequested& stopped = [] { return false; }) {
        StationLoop loop(config(deviceUri.isEmpty() ? device_->Uri(kKeys) : deviceUri, missedLimit), *connection_,
                         clock, readings, [this](const QString& line) { said_ << line; });
        return loop.Run(stopped, wanted);
    }

    // 计划时间 结果 原因 测量ID, one line per row, in slot order.
    QStringList rows() const {
        SqliteDatabase db(file_, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement select(db,
                               "SELECT 站点, 测量, 计划时间, 结果, coalesce(原因, ''), coalesce(测量ID, 0), "
                               "开始 IS NOT NULL, 结束 IS NOT NULL FROM 测站记录 ORDER BY 计划时间");
        QStringList found;
        while (select.step()) {
            QStringList cells;
            for (int c = 0; c < select.columnCount(); ++c)
                cells << select.value(c).toString();
            found << cells.join(' ');
        }
        return found;
    }
    qint64 count(const QString& table) const {
        SqliteDatabase db(file_, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement select(db, "SELECT count(*) FROM " + table);
        select.step();
        return select.value(0).toLongLong();
    }

private slots:
    void init() {
        file_ = dir_.filePath(QString("%1.mdb").arg(QTest::currentTestFunction()));
        QFile::remove(file_);
        DbPreparation::Init(file_, true);
        device_ = std::make_unique<TcpDevice>();
        QVERIFY(device_->Listen());
        device_->server.setData(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, FloatRegisters(2450)));
        connection_ = std::make_unique<Connection>();
        connection_->Open(Connection::ConnectionStringFor(file_));
        said_.clear();
    }
    void cleanup() {
        connection_.reset();
        device_.reset();
    }

    // Started between two slots, the station waits for the next one on
    // the clock; each slot is one run, logged with its ten readings, and
    // one row that names it.
    void eachSlotIsOneLoggedRun() {
        TestClock clock(utc("2027-01-04T08:03:17Z"));
        DeviceReadings readings;
        QCOMPARE(run(clock, readings, 3), 3);
        QCOMPARE(rows(), QStringList({"河岸1号 水温 2027-01-04T08:10:00Z 成功  1 1 1",
                                      "河岸1号 水温 2027-01-04T08:20:00Z 成功  2 1 1",
                                      "河岸1号 水温 2027-01-04T08:30:00Z 成功  3 1 1"}));
        QCOMPARE(count("测量记录"), 3);
        QCOMPARE(count("测量读数"), 30);
        QCOMPARE(device_->server.Requests(), 30);
    }

    // A device nobody answers for: after its retries the slot is 失败 with
    // the reader's own reason, and nothing is logged.
    void aFailedReadingIsKeptWithItsReason() {
        TestClock clock(utc("2027-01-04T08:03:17Z"));
        DeviceReadings readings;
        const QString nobody = QString("modbus-tcp://127.0.0.1:%1?%2").arg(FreePort()).arg(kKeys);
        QCOMPARE(run(clock, readings, 1, nobody), 1);
        const QStringList found = rows();
        QCOMPARE(found.size(), 1);
        QVERIFY2(found[0].startsWith("河岸1号 水温 2027-01-04T08:10:00Z 失败 "), qPrintable(found[0]));
        QVERIFY2(!found[0].contains("失败  0"), qPrintable(found[0]));  // a reason is given
        QVERIFY2(found[0].endsWith(" 0 1 1"), qPrintable(found[0]));    // no run
        QCOMPARE(count("测量记录"), 0);
    }

    // The slots that passed while the station was not running are 缺测
    // when it starts again, as far back as the limit; then the next slot
    // is measured as usual.
    void missedSlotsAreWrittenOnStart_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QStringList>("missed");
        QTest::newRow("within the limit")
            << qint64(7 * 86400) << QStringList{"08:20", "08:30", "08:40", "08:50", "09:00"};
        QTest::newRow("beyond the limit") << qint64(1800) << QStringList{"08:40", "08:50", "09:00"};
    }
    void missedSlotsAreWrittenOnStart() {
        QFETCH(qint64, limit);
        QFETCH(QStringList, missed);
        DeviceReadings readings;
        TestClock before(utc("2027-01-04T08:03:17Z"));
        QCOMPARE(run(before, readings, 1), 1);
        TestClock after(utc("2027-01-04T09:05:00Z"));
        QCOMPARE(run(after, readings, 1, {}, limit), 1);
        QStringList expected{"河岸1号 水温 2027-01-04T08:10:00Z 成功  1 1 1"};
        for (const QString& slot : missed)
            expected << QString("河岸1号 水温 2027-01-04T%1:00Z 缺测 测站没有运行 0 0 0").arg(slot);
        expected << "河岸1号 水温 2027-01-04T09:10:00Z 成功  2 1 1";
        QCOMPARE(rows(), expected);
    }

    // A restart with the clock set back finds the slot done already: it is
    // not measured again and not written twice.
    void aSlotIsNeverDoneTwice() {
        DeviceReadings readings;
        TestClock first(utc("2027-01-04T08:03:17Z"));
        QCOMPARE(run(first, readings, 1), 1);
        TestClock setBack(utc("2027-01-04T08:05:00Z"));
        QCOMPARE(run(setBack, readings, 2), 2);
        QCOMPARE(rows(), QStringList({"河岸1号 水温 2027-01-04T08:10:00Z 成功  1 1 1",
                                      "河岸1号 水温 2027-01-04T08:20:00Z 成功  2 1 1"}));
        QCOMPARE(count("测量记录"), 2);
        QCOMPARE(device_->server.Requests(), 20);
    }

    // A run that takes 25 minutes of a 10-minute schedule: the slots that
    // came meanwhile are 缺测 with the reason, not run late one after
    // another, and the next slot after it is measured.
    void anOverrunMakesTheNextSlotsMissed() {
        TestClock clock(utc("2027-01-04T08:03:17Z"));
        SlowReadings readings(clock, 25 * 60);
        QCOMPARE(run(clock, readings, 2), 2);
        QCOMPARE(rows(), QStringList({"河岸1号 水温 2027-01-04T08:10:00Z 成功  1 1 1",
                                      "河岸1号 水温 2027-01-04T08:20:00Z 缺测 上一次测量尚未结束 0 0 0",
                                      "河岸1号 水温 2027-01-04T08:30:00Z 缺测 上一次测量尚未结束 0 0 0",
                                      "河岸1号 水温 2027-01-04T08:40:00Z 成功  2 1 1",
                                      "河岸1号 水温 2027-01-04T08:50:00Z 缺测 上一次测量尚未结束 0 0 0",
                                      "河岸1号 水温 2027-01-04T09:00:00Z 缺测 上一次测量尚未结束 0 0 0"}));
    }

    // A stop asked for in the middle of the readings abandons the run
    // whole: no run, no reading, no row; the next start finds the slot
    // missed.
    void aStopInTheMiddleLeavesNoHalfRun() {
        bool stop = false;
        device_->server.beforeAnswer = [&](int request) {
            if (request == 4)
                stop = true;
        };
        DeviceReadings readings;
        TestClock clock(utc("2027-01-04T08:03:17Z"));
        // Readings apart, so that the stop comes while they are being taken.
        const QString apart = device_->Uri(QString(kKeys).replace("interval=0", "interval=50"));
        QCOMPARE(run(clock, readings, 0, apart, 7 * 86400, [&] { return stop; }), 0);
        QVERIFY2(device_->server.Requests() < 10, "the stop was not seen before the run ended");
        QCOMPARE(count("测站记录"), 0);
        QCOMPARE(count("测量记录"), 0);
        QCOMPARE(count("测量读数"), 0);
        QVERIFY2(said_.join('\n').contains("放弃"), qPrintable(said_.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestStationLoop)
#include "tst_stationloop.moc"
