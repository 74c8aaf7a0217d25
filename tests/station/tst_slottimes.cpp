/*
 * Checks how a schedule's period is read from text and how slots are found around an instant.
 * DurationSeconds turns the text into seconds, SlotAtOrBefore and SlotAtOrAfter take such a period
 * and give the neighbouring slots, and SlotText writes a slot as UTC text. Instants are written in
 * UTC while the slots follow the local clock, so the expected values hold only in the
 * Europe/Berlin zone.
 */
#include "station/SlotTimes.h"

#include <QTest>

// The slots of a station's schedule, in a zone with summer time
// (Europe/Berlin, set by the test's environment).
class TestSlotTimes : public QObject {
    Q_OBJECT

    static QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

private slots:
    // A text that is not a duration gives 0, so 0 stands for "not understood" and there is no
    // separate error.
    void durationsAsAConfigurationWritesThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("seconds") << "30s" << qint64(30);
        QTest::newRow("minutes") << "10min" << qint64(600);
        QTest::newRow("hours") << "1h" << qint64(3600);
        QTest::newRow("days") << "7d" << qint64(7 * 86400);
        QTest::newRow("spaces around and between") << " 10 min " << qint64(600);
        QTest::newRow("m is no unit") << "10m" << qint64(0);
        QTest::newRow("no unit") << "600" << qint64(0);
        QTest::newRow("a fraction") << "1.5h" << qint64(0);
        QTest::newRow("negative") << "-5s" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        // The number does not fit in 32 bits; the answer must be 0 and not a wrapped value.
        QTest::newRow("too many digits") << "9999999999s" << qint64(0);
    }
    void durationsAsAConfigurationWritesThem() {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QCOMPARE(DurationSeconds(text), seconds);
    }

    void slotsFallOnTheLocalClock_data() {
        QTest::addColumn<qint64>("every");
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        QTest::newRow("10min between two slots")
            << qint64(600) << utc("2027-01-04T08:27:33Z") << utc("2027-01-04T08:20:00Z") << utc("2027-01-04T08:30:00Z");
        // An instant on a slot is its own slot in both directions.
        QTest::newRow("10min on a slot") << qint64(600) << utc("2027-01-04T08:30:00Z") << utc("2027-01-04T08:30:00Z")
                                         << utc("2027-01-04T08:30:00Z");
        // Milliseconds count: one past 08:30 already moves the next slot to 08:40.
        QTest::newRow("10min a millisecond after a slot") << qint64(600) << utc("2027-01-04T08:30:00.001Z")
                                                          << utc("2027-01-04T08:30:00Z") << utc("2027-01-04T08:40:00Z");
        QTest::newRow("30s") << qint64(30) << utc("2027-01-04T08:27:33Z") << utc("2027-01-04T08:27:30Z")
                             << utc("2027-01-04T08:28:00Z");
        // 02:00 does not exist that night: 01:00 CET is followed by 03:00 CEST.
        QTest::newRow("1h into summer time") << qint64(3600) << utc("2027-03-28T00:30:00Z")
                                             << utc("2027-03-28T00:00:00Z") << utc("2027-03-28T01:00:00Z");
        // 02:30 comes twice that night, an hour apart on the UTC line: two slots, not one twice.
        QTest::newRow("1h out of summer time, first 02:30")
            << qint64(3600) << utc("2027-10-31T00:30:00Z") << utc("2027-10-31T00:00:00Z")
            << utc("2027-10-31T01:00:00Z");
        // 01:30 UTC is 02:30 CET, after the clock went back. The slot before it, 01:00 UTC, is the
        // slot after the first 02:30.
        QTest::newRow("1h out of summer time, second 02:30")
            << qint64(3600) << utc("2027-10-31T01:30:00Z") << utc("2027-10-31T01:00:00Z")
            << utc("2027-10-31T02:00:00Z");
        // Longer periods fall on the local clock in standard time: 00:00, 06:00, … CET.
        QTest::newRow("6h in winter") << qint64(6 * 3600) << utc("2027-01-04T08:27:33Z") << utc("2027-01-04T05:00:00Z")
                                      << utc("2027-01-04T11:00:00Z");
        // 08:00 UTC is 09:00 CET, between the slots at 06:00 and 12:00 CET, which are 05:00 and
        // 11:00 UTC. Clocks on summer time show these as 07:00 and 13:00.
        QTest::newRow("6h in summer") << qint64(6 * 3600) << utc("2027-07-01T08:00:00Z") << utc("2027-07-01T05:00:00Z")
                                      << utc("2027-07-01T11:00:00Z");
        // Midnight CET is 23:00 UTC of the day before.
        QTest::newRow("1d is local midnight") << qint64(86400) << utc("2027-01-04T08:27:33Z")
                                              << utc("2027-01-03T23:00:00Z") << utc("2027-01-04T23:00:00Z");
        // The instant is 299 seconds before the epoch. Division that truncates toward zero would
        // give 00:00 as the slot before it; rounding down gives -600 seconds, which is 23:50.
        QTest::newRow("before 1970") << qint64(600) << utc("1969-12-31T23:55:01Z") << utc("1969-12-31T23:50:00Z")
                                     << utc("1970-01-01T00:00:00Z");
    }
    void slotsFallOnTheLocalClock() {
        QFETCH(qint64, every);
        QFETCH(QDateTime, instant);
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        // QDateTime compares instants, so a result in local time would equal the expected UTC
        // value.
        QCOMPARE(SlotAtOrBefore(instant, every), before);
        QCOMPARE(SlotAtOrAfter(instant, every), after);
    }

    // Through both nights of the clock change, slot after slot: the same
    // step on the UTC line, never a slot twice or one skipped.
    void aClockChangeNeitherRepeatsNorSkips_data() {
        // Twenty half-hour steps from 22:00 UTC reach 08:00 UTC, well past the change at 01:00 UTC
        // on either night.
        QTest::addColumn<QDateTime>("from");
        QTest::newRow("into summer time") << utc("2027-03-27T22:00:00Z");
        QTest::newRow("out of summer time") << utc("2027-10-30T22:00:00Z");
    }
    void aClockChangeNeitherRepeatsNorSkips() {
        QFETCH(QDateTime, from);
        QDateTime slot = SlotAtOrAfter(from, 1800);
        for (int i = 0; i < 20; ++i) {
            // The millisecond is needed to move on, because SlotAtOrAfter returns a slot unchanged
            // when given one.
            const QDateTime next = SlotAtOrAfter(slot.addMSecs(1), 1800);
            QCOMPARE(slot.secsTo(next), qint64(1800));
            // The local minute stays 0 or 30 on both sides of the change, since the clock moves by
            // a whole hour.
            QCOMPARE(next.toLocalTime().time().minute() % 30, 0);
            slot = next;
        }
    }

    // The same instant gives the same text whether it is held in UTC or as 09:30 local time, so a
    // stored slot does not depend on how the caller holds it.
    void aSlotIsKeptAsUtcText() {
        QCOMPARE(SlotText(utc("2027-01-04T08:30:00Z")), QString("2027-01-04T08:30:00Z"));
        QCOMPARE(SlotText(utc("2027-01-04T08:30:00Z").toLocalTime()), QString("2027-01-04T08:30:00Z"));
    }
};

QTEST_GUILESS_MAIN(TestSlotTimes)
#include "tst_slottimes.moc"
