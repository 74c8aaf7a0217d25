/*
 * Feeds small byte arrays to ReadStandardsCsv and compares what comes back, with no file on disk.
 * One data-driven test flattens the standards into strings and checks them in file order. The
 * other expects a CsvError and looks for a piece of its description. The inputs vary line endings,
 * encoding, column order and blank rows, so the line number in each result shows how lines are
 * counted.
 */
#include "calibrations/StandardsCsv.h"
#include "csv/Csv.h"

#include <QStringEncoder>
#include <QTest>

// The standards file as a lab's spreadsheet writes it: the columns found by
// their names in any order, the optional ones where present, the encodings
// the record files' import takes, and every refusal naming the line a text
// editor shows.
class TestStandardsCsv : public QObject {
    Q_OBJECT

    static QByteArray gbk(const QString& text) {
        // GBK is not among the encodings Qt names in its own enum, so this look-up by name depends
        // on the codecs Qt was built with.
        QStringEncoder encoder("GBK");
        return encoder.encode(text);
    }

private slots:
    void readsTheStandards_data() {
        QTest::addColumn<QByteArray>("file");
        // line known voltage readings spread used, a standard each
        QTest::addColumn<QStringList>("standards");
        QTest::newRow("the two columns") << QByteArray("已知值,电压\r\n0,2400\r\n12.5,2100.25\r\n")
                                         << QStringList{"2 0 2400 0 - 1", "3 12.5 2100.25 0 - 1"};
        // The bytes before the first column name are a UTF-8 byte order mark, which must not
        // become part of that name.
        QTest::newRow("every column, in another order, with one more")
            << QByteArray(
                   "\xEF\xBB\xBF电压,备注,已知值,使用,读数次数,电压标准差\n"
                   "2400,空白,0,是,10,1.5\n1800,,86.4,否,5,0.25\n")
            << QStringList{"2 0 2400 10 1.5 1", "3 86.4 1800 5 0.25 0"};
        QTest::newRow("GBK, blank lines read past")
            << gbk(QStringLiteral("已知值,电压,使用\r\n\r\n5,2300,\r\n,,\r\n7,2200,是\r\n"))
            << QStringList{"3 5 2300 0 - 1", "5 7 2200 0 - 1"};
        QTest::newRow("a line break inside quotes counts as a line")
            << QByteArray("已知值,电压,说明\n1,2300,\"两行\n说明\"\n2,2200,\n")
            << QStringList{"2 1 2300 0 - 1", "4 2 2200 0 - 1"};
    }
    void readsTheStandards() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, standards);
        QStringList read;
        // An absent spread shows as "-", which keeps it apart from a spread of 0.
        for (const CalibrationStandard& standard : ReadStandardsCsv(file))
            read << QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(standard.line)
                        .arg(standard.known)
                        .arg(standard.voltage)
                        .arg(standard.readings)
                        .arg(standard.spread ? QString::number(*standard.spread) : QStringLiteral("-"))
                        .arg(standard.used ? 1 : 0);
        QCOMPARE(read, standards);
    }

    void refusesWhatIsNoStandard_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "文件是空的";
        QTest::newRow("no voltage column") << QByteArray("已知值,电流\n1,2\n") << "第 1 行:没有“电压”列";
        QTest::newRow("a voltage that is no number") << QByteArray("已知值,电压\n1,2300\n2,abc\n") << "第 3 行:电压:";
        QTest::newRow("a known value missing") << QByteArray("已知值,电压\n,2300\n") << "第 2 行:缺少已知值";
        QTest::newRow("a count that is no count")
            << QByteArray("已知值,电压,读数次数\n1,2300,2.5\n") << "第 2 行:读数次数";
        QTest::newRow("使用 neither 是 nor 否") << QByteArray("已知值,电压,使用\n1,2300,yes\n") << "第 2 行:使用只能是";
        // 1e999 is beyond the range of a double.
        QTest::newRow("an infinite known value") << QByteArray("已知值,电压\n1e999,2300\n") << "第 2 行:已知值:";
    }
    void refusesWhatIsNoStandard() {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        try {
            ReadStandardsCsv(file);
            QFAIL("the file was read");
        } catch (const CsvError& error) {
            QVERIFY2(error.Description().contains(reason), qPrintable(error.Description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestStandardsCsv)
#include "tst_standardscsv.moc"
