/*
 * Checks the reports of a measurement run, simulated or from given voltages, without a window or a
 * database. Each case hands the run a function that answers a column position with a cell text
 * from a fixed row. The simulated runs also get a random source that replays known draws, so
 * voltages and printed text can be stated in advance. Bad rows and voltages must end in a
 * MeasurementError, whose text is mostly searched for the cause. The last test leaves the replay
 * aside and draws from the clock-seeded source itself.
 */
#include "calc/MeasurementRun.h"
#include "tests/support/ReplayRandom.h"

#include <QTest>

#include <set>

namespace {

const QString kEnd = QStringLiteral("\r\n");

// A row of the grid as the run sees it: display texts by column position.
CellTextAt rowOf(const QStringList& cells, QList<int>* positionsRead = nullptr) {
    // The cells are captured by copy, so the function may outlive the list it was made from;
    // positionsRead is captured as a pointer, and its list must live as long as the function is
    // called.
    return [cells, positionsRead](int position) {
        if (positionsRead)
            positionsRead->append(position);
        // value() gives an empty string for a position past the end, which is how a row with too
        // few columns comes to be reported as an empty coefficient.
        return cells.value(position);
    };
}

// Coefficients start at position 3. The failure cases below show where they sit: A, B, C and K at
// 3 to 6 and U at 8 here, K at 3 and D at 4 in the water row.
const QStringList kSedimentRow = {"7", "黄河", "1号", "2400", "300", "250", "5", "0.8", "1"};
const QStringList kWaterRow = {"3", "河道", "1号", "5", "100"};

// The voltage begins at index 21 for a one-digit counter: one space, the digit and 19 spaces. The
// gaps are fixed counts and not padding, so a longer number shifts the rest of its line.
QString reading(int k, const QString& V, const QString& X) {
    return " " + QString::number(k) + QString(19, ' ') + V + QString(17, ' ') + X + kEnd;
}

QStringList linesOf(const QString& report) {
    // A report that ends in a line break splits into one extra empty piece. Just that one is
    // dropped, so a second blank line at the end would still count as a line.
    QStringList lines = report.split(kEnd);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

class TestMeasurementRun : public QObject {
    Q_OBJECT
private slots:
    void waterTemperatureWorkedExample() {
        QVector<float> draws;
        // The voltages step from 2450 to 2540. With K = 5 and D = 100 the temperature is V / D -
        // K, so 2450 gives 24.5 - 5 = 19.5, and the mean voltage of 2495 gives 19.95.
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(2450 + 10 * i, 2450, 150);
        ReplayRandom random(draws);
        const QString report = MeasurementRun(MeasurementKind::WaterTemp, rowOf(kWaterRow), random);

        QString expected = " 序号          " + QString(" 电压                ") + " 水温                " + kEnd;
        const QStringList temperatures = {"19.5", "19.6", "19.7", "19.8", "19.9", "20", "20.1", "20.2", "20.3", "20.4"};
        for (int i = 0; i < 10; ++i)
            expected += reading(i + 1, QString::number(2450 + 10 * i), temperatures[i]);
        expected += " 平均值            2495" + QString(12, ' ') + "19.95" + kEnd;
        // Comparing by lines first lets a failure point at the line; the whole text follows
        // because linesOf hides whether the last line break is there.
        QCOMPARE(linesOf(report), linesOf(expected));
        QCOMPARE(report, expected);
    }

    void sedimentReportLayout() {
        // This one draw has to serve all ten readings, which is why the first, the tenth and the
        // average line all show 1800.
        ReplayRandom random({DrawFor(1800, 1500, 550)});
        const QString report = MeasurementRun(MeasurementKind::Sediment, rowOf(kSedimentRow), random);
        const QStringList lines = linesOf(report);
        // Twelve lines are the heading, ten readings and the average.
        QCOMPARE(lines.size(), 12);
        QVERIFY(report.endsWith(kEnd));
        QCOMPARE(lines[0] + kEnd,
                 " 序号          " + QString(" 电压                ") + " 含沙量                " + kEnd);
        QCOMPARE(lines[1] + kEnd, " 1" + QString(19, ' ') + "1800" + QString(17, ' ') + "86.3931741420145" + kEnd);
        // The two-digit counter makes the tenth line one character wider.
        QCOMPARE(lines[10], " 10" + QString(19, ' ') + "1800" + QString(17, ' ') + "86.3931741420145");
        QCOMPARE(lines[11], " 平均值            1800" + QString(12, ' ') + "86.3931741420145");
    }

    // Measured voltages give the report the simulated run gives for the same
    // voltages; a voltage that is not whole is kept as its single, not floored.
    void measuredVoltagesMakeTheSameReport() {
        QVector<float> draws;
        std::vector<float> measured;
        for (int i = 0; i < 10; ++i) {
            draws << DrawFor(2450 + 10 * i, 2450, 150);
            measured.push_back(float(2450 + 10 * i));
        }
        ReplayRandom random(draws);
        QCOMPARE(MeasurementReport(MeasurementKind::WaterTemp, rowOf(kWaterRow), measured),
                 MeasurementRun(MeasurementKind::WaterTemp, rowOf(kWaterRow), random));

        // 1800.25 and its multiples up to 18002.5 are exact in a single, so the average must come
        // out as 1800.25 with no rounding tail.
        const std::vector<float> fractions(10, 1800.25f);
        const QStringList lines = linesOf(MeasurementReport(MeasurementKind::Sediment, rowOf(kSedimentRow), fractions));
        QVERIFY2(lines[1].startsWith(" 1" + QString(19, ' ') + "1800.25" + QString(17, ' ')), qPrintable(lines[1]));
        QVERIFY(lines[11].startsWith(" 平均值            1800.25" + QString(12, ' ')));

        // Nine voltages must be refused, not averaged over nine.
        QVERIFY_THROWS_EXCEPTION(MeasurementError, MeasurementReport(MeasurementKind::Sediment, rowOf(kSedimentRow),
                                                                     std::vector<float>(9, 1800.0f)));
        // A voltage the sediment formula cannot take ends the report, as a drawn one would.
        std::vector<float> negative(10, 1800.0f);
        negative[2] = -1.5f;
        QVERIFY_THROWS_EXCEPTION(MeasurementError,
                                 MeasurementReport(MeasurementKind::Sediment, rowOf(kSedimentRow), negative));
    }

    void eachDrawFollowsItsReseed() {
        ReplayRandom random({0.0f});
        MeasurementRun(MeasurementKind::WaterTemp, rowOf(kWaterRow), random);
        // The order matters, not just the counts: one reseed before ten draws would also give ten
        // voltages but fails here.
        QStringList expected;
        for (int i = 0; i < 10; ++i)
            expected << "reseed"
                     << "draw";
        QCOMPARE(random.calls, expected);
    }

    void voltageBounds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<float>("draw");
        QTest::addColumn<QString>("voltage");
        // The largest single below 1. Added to the base in single precision, 1500 + 550 * draw
        // would round up to 2050, so the expected 2049 also guards against flooring too late; 2599
        // does the same for 2450 + 150.
        const float justBelowOne = 0.99999994f;
        QTest::newRow("sediment lowest") << int(MeasurementKind::Sediment) << 0.0f << "1500";
        QTest::newRow("sediment highest") << int(MeasurementKind::Sediment) << justBelowOne << "2049";
        QTest::newRow("water lowest") << int(MeasurementKind::WaterTemp) << 0.0f << "2450";
        QTest::newRow("water highest") << int(MeasurementKind::WaterTemp) << justBelowOne << "2599";
    }
    void voltageBounds() {
        QFETCH(int, kind);
        QFETCH(float, draw);
        QFETCH(QString, voltage);
        ReplayRandom random({draw});
        const auto k = MeasurementKind(kind);
        const QStringList lines =
            linesOf(MeasurementRun(k, rowOf(k == MeasurementKind::Sediment ? kSedimentRow : kWaterRow), random));
        QCOMPARE(lines[1].mid(2 + 19, voltage.size()), voltage);
        // The blank after the number proves that it ends there: a voltage of 2049.9 would pass the
        // comparison above but has a point at this place.
        QCOMPARE(lines[1].at(2 + 19 + voltage.size()), QChar(' '));
    }

    void coefficientReadingOrder() {
        QList<int> sediment, water;
        ReplayRandom random({0.5f});
        MeasurementRun(MeasurementKind::Sediment, rowOf(kSedimentRow, &sediment), random);
        MeasurementRun(MeasurementKind::WaterTemp, rowOf(kWaterRow, &water), random);
        // Six positions for ten readings show that the cells are read once per run and not once
        // per reading. The water row is read D first, then K.
        QCOMPARE(sediment, QList<int>({3, 4, 5, 6, 7, 8}));
        QCOMPARE(water, QList<int>({4, 3}));
    }

    void failures_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QString>("mentions");
        const int sed = int(MeasurementKind::Sediment);
        const int wat = int(MeasurementKind::WaterTemp);
        // Changes one cell in a copy of a good row, so the error can come from that cell alone.
        auto sediment = [](int position, const QString& text) {
            QStringList row = kSedimentRow;
            row[position] = text;
            return row;
        };
        auto water = [](int position, const QString& text) {
            QStringList row = kWaterRow;
            row[position] = text;
            return row;
        };
        QTest::newRow("empty coefficient") << sed << sediment(5, "") << "系数 C 为空";
        QTest::newRow("text coefficient") << sed << sediment(8, "abc") << "系数 U 的值“abc”不是数字";
        // 1e40 still fits a double but not a single, whose limit is about 3.4e38. The next row
        // overflows the double as well and must give the same message, not the one for text that
        // is no number.
        QTest::newRow("coefficient beyond single") << wat << water(3, "1e40") << "系数 K 的值“1e40”超出单精度范围";
        QTest::newRow("coefficient beyond double") << sed << sediment(4, "1e400") << "系数 B 的值“1e400”超出单精度范围";
        QTest::newRow("missing column") << wat << QStringList({"3", "河道", "1号", "5"}) << "系数 D 为空";
        QTest::newRow("A zero") << sed << sediment(3, "0") << "第 1 次读数";
        QTest::newRow("A negative") << sed << sediment(3, "-5") << "不能取对数";
        // 3e38 is itself a valid single, as is 1e38 in the next row, so these pass the check of
        // the cell and must be caught in the calculation.
        QTest::newRow("threshold overflow") << sed << sediment(7, "3e38") << "超出单精度范围";
        QTest::newRow("mass step overflow") << sed << sediment(8, "1e38") << "超出单精度范围";
        QTest::newRow("D zero") << wat << water(4, "0") << "系数 D 为 0";
        // 1e-38 is tiny but not zero as a single, so the zero check lets it through; 2525 / 1e-38
        // is about 2.5e41 and overflows.
        QTest::newRow("quotient overflow") << wat << water(4, "1e-38") << "超出单精度范围";
        QStringList zeroDenominator = kSedimentRow;  // B = K = U = 0 below the threshold: 0 / 0
        zeroDenominator[4] = "0";
        zeroDenominator[6] = "0";
        zeroDenominator[7] = "10";
        zeroDenominator[8] = "0";
        QTest::newRow("zero denominator") << sed << zeroDenominator << "分母为 0";
    }
    void failures() {
        QFETCH(int, kind);
        QFETCH(QStringList, row);
        QFETCH(QString, mentions);
        // A draw of 0.5 gives ordinary voltages, 1775 for sediment and 2525 for water, so the
        // failure is due to the row.
        ReplayRandom random({0.5f});
        try {
            const QString report = MeasurementRun(MeasurementKind(kind), rowOf(row), random);
            QFAIL(qPrintable("no error; report: " + report));
        } catch (const MeasurementError& error) {
            QVERIFY2(error.Description().contains(mentions), qPrintable(error.Description()));
            QVERIFY(!error.Description().contains("inf", Qt::CaseInsensitive));
        }
    }

    // Ten readings each within range whose sum is not: the averages would be
    // infinite, printed and logged as numbers.
    void measuredSumsBeyondRange_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<QString>("mentions");
        const int sed = int(MeasurementKind::Sediment);
        const int wat = int(MeasurementKind::WaterTemp);
        // One voltage of 3.0e38 is in range, but two already add up to 6.0e38.
        QTest::newRow("sediment, 3.0e38 mV") << sed << kSedimentRow << 3.0e38f << "电压之和超出单精度范围";
        QTest::newRow("water temperature, 3.0e38 mV") << wat << kWaterRow << 3.0e38f << "电压之和超出单精度范围";
        // Here the voltages add up to 3.0e38, which still fits. With K = 0 and D = 0.1 each
        // temperature is 3.0e38, so it is the sum of the results that overflows.
        QTest::newRow("water temperatures of 3.0e38")
            << wat << QStringList({"3", "河道", "1号", "0", "0.1"}) << 3.0e37f << "结果之和超出数值范围";
    }
    void measuredSumsBeyondRange() {
        QFETCH(int, kind);
        QFETCH(QStringList, row);
        QFETCH(float, voltage);
        QFETCH(QString, mentions);
        try {
            const Measurement run =
                MeasureFromVoltages(MeasurementKind(kind), rowOf(row), std::vector<float>(10, voltage));
            QFAIL(qPrintable("no error; report: " + run.report));
        } catch (const MeasurementError& error) {
            QVERIFY2(error.Description().contains(mentions), qPrintable(error.Description()));
            QVERIFY(!error.Description().contains("inf", Qt::CaseInsensitive));
        }
    }

    void realSourceVariesWithinOneRun() {
        ClockSeededRandom random;
        std::set<float> seen;
        for (int i = 0; i < 10; ++i) {
            // Ten reseeds follow each other within a very short time; a seed that changed too
            // slowly with the clock would give ten equal draws.
            random.ReseedFromClock();
            seen.insert(random.Draw());
        }
        QVERIFY(seen.size() > 1);
        for (int i = 0; i < 100000; ++i) {
            // A draw of exactly 1 would lift the sediment voltage to 1500 + 550 = 2050, one above
            // its highest value.
            const float r = random.Draw();
            QVERIFY(r >= 0.0f && r < 1.0f);
        }
    }
};

// No application object is created, as nothing here needs widgets or an event loop. The moc file
// is included because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestMeasurementRun)
#include "tst_measurementrun.moc"
