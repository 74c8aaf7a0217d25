#include "calibration/StandardsPaste.h"

#include <QTest>

namespace {

// A line as the table will show it: known, voltage, readings, spread, and "否" when not used.
QString shown(const StandardLine& line) {
    QStringList cells{line.known, line.voltage, line.readings, line.spread};
    if (!line.used)
        cells << "否";
    return cells.join('|');
}

QStringList shownLines(const PastedStandards& pasted) {
    QStringList lines;
    for (const StandardLine& line : pasted.lines)
        lines << shown(line);
    return lines;
}

}  // namespace

// What a spreadsheet puts on the clipboard, read into the standards'
// table: each good line taken, each other one refused by its line in the
// pasted text, with why.
class TestStandardsPaste : public QObject {
    Q_OBJECT
private slots:
    void pastedLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("known value and voltage") << "0\t2399.4\n5\t2351.7\n"
                                                 << QStringList{"0|2399.4||", "5|2351.7||"} << QStringList{};
        QTest::newRow("every column, one not used, CR LF, a blank line between")
            << "10\t2305.6\t10\t1.22\t是\r\n\r\n20\t2212.6\t10\t0.74\t否\r\n"
            << QStringList{"10|2305.6|10|1.22", "20|2212.6|10|0.74|否"} << QStringList{};
        QTest::newRow("under a header naming the columns in its own order, a column of its own beside them")
            << "序号\t电压\t已知值\t使用\n1\t2399.4\t0\t否\n2\t2351.7\t5\t是\n"
            << QStringList{"0|2399.4|||否", "5|2351.7||"} << QStringList{};
        QTest::newRow("blanks around the numbers, an exponent, a sign")
            << " 1e2 \t +1709.9 \t 10 \n"
            << QStringList{"1e2|+1709.9|10|"} << QStringList{};
        QTest::newRow("a cell that is no number, a decimal comma, full-width digits")
            << "5\tabc\n10\t2305,6\n２０\t2212.6\n30\t2124.1\n"
            << QStringList{"30|2124.1||"}
            << QStringList{"第 1 行:电压“abc”不是数。", "第 2 行:电压“2305,6”不是数。", "第 3 行:已知值“２０”不是数。"};
        QTest::newRow("a voltage missing, readings not a whole number, a spread below 0, 使用 neither 是 nor 否")
            << "5\n5\t2351.7\t2.5\n5\t2351.7\t10\t-1\n5\t2351.7\t10\t1\t对\n40\t2037.6\n"
            << QStringList{"40|2037.6||"}
            << QStringList{"第 1 行:没有电压。", "第 2 行:读数次数“2.5”不是不小于 0 的整数。",
                           "第 3 行:电压标准差“-1”不是不小于 0 的数。", "第 4 行:使用“对”应为“是”或“否”。"};
        QTest::newRow("more columns than there are, without a header")
            << "1\t0\t2399.4\t10\t1.08\t是\n"
            << QStringList{} << QStringList{"第 1 行:有 6 列,最多 5 列(已知值、电压、读数次数、电压标准差、使用)。"};
        // A first line of words that does not name the columns is no header.
        QTest::newRow("a heading the window does not know")
            << "标准\t毫伏\n0\t2399.4\n"
            << QStringList{"0|2399.4||"} << QStringList{"第 1 行:已知值“标准”不是数。"};
        QTest::newRow("nothing but blank lines") << "\n \n\t\n" << QStringList{} << QStringList{};
    }
    void pastedLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, refused);
        const PastedStandards pasted = ParsePastedStandards(text);
        QCOMPARE(shownLines(pasted), lines);
        QCOMPARE(pasted.refused, refused);
    }
};

QTEST_GUILESS_MAIN(TestStandardsPaste)
#include "tst_standardspaste.moc"
