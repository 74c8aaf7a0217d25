#include "csv/Csv.h"
#include "tests/support/Bits.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/stat.h>

// The CSV the tool writes and a later import reads: quoting, parsing, the
// encodings found, and coefficient texts that read back to the same bits.
namespace {

using Rows = QList<QStringList>;

Rows listOf(const CsvRows& rows) {
    return Rows(rows.begin(), rows.end());
}

const QByteArray kBom("\xEF\xBB\xBF");

// What ReadCsv refused the bytes with; "" when it read them.
QString refusal(const QByteArray& bytes) {
    try {
        ReadCsv(bytes);
    } catch (const CsvError& error) {
        return error.Description();
    }
    return {};
}

// What CsvFileBytes refused the file with; "" when it read it, the bytes then
// in read.
QString fileRefusal(const QString& path, QByteArray& read) {
    try {
        read = CsvFileBytes(path);
    } catch (const CsvError& error) {
        return error.Description();
    }
    return {};
}

QString numberRefusal(const QString& field) {
    try {
        CsvNumber(field);
    } catch (const CsvError& error) {
        return error.Description();
    }
    return {};
}

}  // namespace

class TestCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void fieldIsQuotedOnlyWhereItMust_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "1号传感器"
                               << "1号传感器";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces and a semicolon stay bare") << " a; b "
                                                          << " a; b ";
        QTest::newRow("comma") << "1,5"
                               << "\"1,5\"";
        QTest::newRow("quote doubled") << "5\" 探头"
                                       << "\"5\"\" 探头\"";
        QTest::newRow("only quotes") << "\"\""
                                     << "\"\"\"\"\"\"";
        QTest::newRow("LF") << "上\n下"
                            << "\"上\n下\"";
        QTest::newRow("CR") << "上\r下"
                            << "\"上\r下\"";
        QTest::newRow("CR LF") << "上\r\n下"
                               << "\"上\r\n下\"";
    }
    void fieldIsQuotedOnlyWhereItMust() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(CsvField(text), field);
    }

    // A text that a spreadsheet would run as a formula gets an apostrophe,
    // and so does one that already begins with apostrophes before such a
    // start; reading back takes exactly one off, through a whole file too.
    void textCellOfAFormulaStartIsMarked_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "黄河1号"
                               << "黄河1号";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("=HYPERLINK") << "=HYPERLINK(\"http://x\",\"点\")"
                                    << "'=HYPERLINK(\"http://x\",\"点\")";
        QTest::newRow("=cmd") << "=cmd|' /C calc'!A0"
                              << "'=cmd|' /C calc'!A0";
        QTest::newRow("plus") << "+1+1"
                              << "'+1+1";
        QTest::newRow("a text of a negative number") << "-1.5"
                                                     << "'-1.5";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("CR") << "\r=1"
                            << "'\r=1";
        QTest::newRow("a formula start later") << "1=1"
                                               << "1=1";
        QTest::newRow("a space first") << " =1"
                                       << " =1";
        QTest::newRow("LF is no formula start") << "\n=1"
                                                << "\n=1";
        QTest::newRow("an apostrophe before text") << "'abc"
                                                   << "'abc";
        QTest::newRow("apostrophes alone") << "''"
                                           << "''";
        QTest::newRow("an apostrophe before a formula") << "'=1"
                                                        << "''=1";
        QTest::newRow("two apostrophes before a formula") << "''-1"
                                                          << "'''-1";
    }
    void textCellOfAFormulaStartIsMarked() {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(CsvTextCell(text), cell);
        QCOMPARE(CsvText(cell), text);
        // Through a file, and marked twice: each reading takes one off.
        const CsvRows read = ReadCsv(CsvBytes({{cell, CsvTextCell(cell)}})).rows;
        QCOMPARE(read.size(), std::size_t(1));
        QCOMPARE(read[0].size(), 2);
        QCOMPARE(CsvText(read[0][0]), text);
        QCOMPARE(CsvText(CsvText(read[0][1])), text);
    }

    // A file written by hand, a formula without the apostrophe: its text is
    // what it says.
    void fieldWithoutTheMarkIsItsOwnText_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("a formula") << "=1+1";
        QTest::newRow("a number") << "-1.5";
        QTest::newRow("an apostrophe before text") << "'abc";
        QTest::newRow("an apostrophe alone") << "'";
    }
    void fieldWithoutTheMarkIsItsOwnText() {
        QFETCH(QString, field);
        QCOMPARE(CsvText(field), field);
    }

    // The exact bytes, and the reader giving back the rows they came from.
    void writtenRowsReadBack_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("none") << Rows{} << kBom;
        QTest::newRow("header and a record")
            << Rows{{"ID", "名称", "A"}, {"1", "黄河", "2400"}} << kBom + "ID,名称,A\r\n1,黄河,2400\r\n";
        QTest::newRow("awkward fields") << Rows{{"名,称\"1\n号", "", "x\r\ny"}, {"", ""}}
                                        << kBom + "\"名,称\"\"1\n号\",,\"x\r\ny\"\r\n,\r\n";
    }
    void writtenRowsReadBack() {
        QFETCH(Rows, rows);
        QFETCH(QByteArray, bytes);
        const QByteArray written = CsvBytes(CsvRows(rows.begin(), rows.end()));
        QCOMPARE(written, bytes);
        const CsvContent read = ReadCsv(written);
        QCOMPARE(read.encoding, CsvEncoding::Utf8WithBom);
        QCOMPARE(listOf(read.rows), rows);
    }

    void textIsParsedIntoRows_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("empty file") << QByteArray() << Rows{};
        QTest::newRow("CR LF line ends") << QByteArray("a,b\r\nc,d\r\n") << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("LF line ends") << QByteArray("a,b\nc,d\n") << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("last line without end") << QByteArray("a,b\r\nc,d") << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("empty fields") << QByteArray(",,\r\n") << Rows{{"", "", ""}};
        QTest::newRow("trailing comma on the last line") << QByteArray("a,") << Rows{{"a", ""}};
        QTest::newRow("empty line in between") << QByteArray("a\r\n\r\nb\r\n") << Rows{{"a"}, {""}, {"b"}};
        QTest::newRow("quoted comma") << QByteArray("\"1,5\",2\r\n") << Rows{{"1,5", "2"}};
        QTest::newRow("doubled quotes") << QByteArray("\"5\"\" 探头\",\"\"\"\"\r\n") << Rows{{"5\" 探头", "\""}};
        QTest::newRow("empty quoted field") << QByteArray("\"\",x\r\n") << Rows{{"", "x"}};
        QTest::newRow("CR LF inside quotes") << QByteArray("\"上\r\n下\",b\r\nc\r\n") << Rows{{"上\r\n下", "b"}, {"c"}};
        QTest::newRow("LF and a lone CR inside quotes")
            << QByteArray("\"a\nb\rc\"\n\"\n\"\n") << Rows{{"a\nb\rc"}, {"\n"}};
        QTest::newRow("quoted last field without line end") << QByteArray("a,\"b\"") << Rows{{"a", "b"}};
    }
    void textIsParsedIntoRows() {
        QFETCH(QByteArray, bytes);
        QFETCH(Rows, rows);
        QCOMPARE(listOf(ReadCsv(bytes).rows), rows);
        const DecodedCsv decoded = DecodeCsv(bytes);
        CsvRowReader reader(decoded.text);
        CsvRows oneAtATime;
        while (std::optional<QStringList> row = reader.Next())
            oneAtATime.push_back(*row);
        QCOMPARE(listOf(oneAtATime), rows);
    }

    // Each row's first line as a text editor counts them, a break inside
    // quotes starting a new one; and no bound on how many rows there are.
    void rowsComeOneAtATimeWithTheirLines() {
        CsvRowReader reader(u"a\r\n\"上\r\n下\",b\r\n\"\n\n\"\nc");
        QList<int> lines;
        while (reader.Next())
            lines << reader.Line();
        QCOMPARE(lines, QList<int>({1, 2, 4, 7}));
        const QString many = QStringLiteral("a\n").repeated(kMostCsvRows + 1);
        CsvRowReader all(many);
        std::size_t count = 0;
        while (all.Next())
            ++count;
        QCOMPARE(count, kMostCsvRows + 1);
        QCOMPARE(all.Line(), static_cast<int>(kMostCsvRows) + 1);
    }

    // The line named is the one a text editor shows, line breaks inside
    // quotes counted.
    void malformedTextIsRefusedNamingItsLine_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        QTest::newRow("unterminated quote") << QByteArray("a,b\r\nc,\"d\r\ne,f\r\n") << "第 2 行"
                                            << "引号没有结束";
        QTest::newRow("unterminated quote after a quoted line break") << QByteArray("\"a\nb\",c\n\"d") << "第 3 行"
                                                                      << "引号没有结束";
        QTest::newRow("text after the closing quote") << QByteArray("a\n\"b\"c,d\n") << "第 2 行"
                                                      << "引号结束后";
        QTest::newRow("quote inside a bare field") << QByteArray("a\nb\n5\" 探头\n") << "第 3 行"
                                                   << "含有引号";
        QTest::newRow("lone CR as a line end") << QByteArray("a\rb\n") << "第 1 行"
                                               << "回车符";
    }
    void malformedTextIsRefusedNamingItsLine() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QFETCH(QString, fault);
        const QString why = refusal(bytes);
        QVERIFY2(why.contains(line) && why.contains(fault), qPrintable(why));
    }

    // Files no spreadsheet writes as CSV text, refused naming the line and
    // the cause: a spreadsheet's "Unicode text" (UTF-16, with its mark or
    // without), a NUL that a server's text cannot hold, a byte-order mark
    // where files were put together. Control characters are text, read as
    // they are (and shown escaped where a message quotes them).
    void hostileFilesAreRefusedNamingLineAndCause_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        const QString utf16 = "UTF-16";
        QTest::newRow("UTF-16 LE with its mark")
            << QByteArray("\xFF\xFE\x0D\x54\xF0\x79\r\0\n\0", 10) << "第 1 行" << utf16;
        QTest::newRow("UTF-16 BE with its mark") << QByteArray("\xFE\xFF\x54\x0D\0\n", 6) << "第 1 行" << utf16;
        QTest::newRow("UTF-16 LE without a mark") << QByteArray("I\0D\0\n\0", 6) << "第 1 行" << utf16;
        QTest::newRow("UTF-16 BE without a mark") << QByteArray("\0I\0D\0\n", 6) << "第 1 行" << utf16;
        QTest::newRow("a NUL in a name") << QByteArray("名称\n黄河\n黄\0河\n", 22) << "第 3 行"
                                         << "空字符(NUL";
        QTest::newRow("a NUL in a quoted name after a quoted line break")
            << QByteArray("名称\n\"上\n下\"\n\"\0\"\n", 21) << "第 4 行"
            << "空字符(NUL";
        QTest::newRow("a NUL in GBK") << QByteArray("\xC3\xFB\xB3\xC6\n\0\n", 7) << "第 2 行"
                                      << "空字符(NUL";
        QTest::newRow("a second mark") << kBom + kBom + "a"
                                       << "第 1 行"
                                       << "字节顺序标记(U+FEFF)";
        QTest::newRow("a mark in the middle") << kBom + "名称\r\n黄河\r\n" + kBom + "名称\r\n长江\r\n"
                                              << "第 3 行"
                                              << "字节顺序标记(U+FEFF)";
        QTest::newRow("a mark in the middle, none at the start") << QByteArray("名称\n黄河\n") + kBom + "长江\n"
                                                                 << "第 3 行"
                                                                 << "字节顺序标记(U+FEFF)";
        QTest::newRow("a mark inside a name") << kBom + "名称\n黄\xEF\xBB\xBF河\n"
                                              << "第 2 行"
                                              << "字节顺序标记(U+FEFF)";
    }
    void hostileFilesAreRefusedNamingLineAndCause() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QFETCH(QString, fault);
        const QString why = refusal(bytes);
        QVERIFY2(why.contains(line) && why.contains(fault), qPrintable(why));
    }

    void controlCharactersAreText() {
        QCOMPARE(listOf(ReadCsv(QByteArray("\x07\x1B[2J,\x7F\n\"\x01\"\n")).rows),
                 Rows({{"\x07\x1B[2J", "\x7F"}, {"\x01"}}));
    }

    // 黄河 is BB C6 BA D3 in GBK, 名称 C3 FB B3 C6: neither is UTF-8.
    void encodingIsFound_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CsvEncoding>("encoding");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("UTF-8 with BOM") << kBom + "名称\r\n黄河\r\n"
                                        << CsvEncoding::Utf8WithBom << Rows{{"名称"}, {"黄河"}};
        QTest::newRow("only a BOM") << kBom << CsvEncoding::Utf8WithBom << Rows{};
        QTest::newRow("UTF-8 without BOM")
            << QByteArray("名称\n黄河\n") << CsvEncoding::Utf8 << Rows{{"名称"}, {"黄河"}};
        QTest::newRow("ASCII") << QByteArray("ID,A\n1,2400\n") << CsvEncoding::Utf8 << Rows{{"ID", "A"}, {"1", "2400"}};
        QTest::newRow("GBK") << QByteArray("\xC3\xFB\xB3\xC6,A\r\n\xBB\xC6\xBA\xD3,\"1,5\"\r\n") << CsvEncoding::Gbk
                             << Rows{{"名称", "A"}, {"黄河", "1,5"}};
    }
    void encodingIsFound() {
        QFETCH(QByteArray, bytes);
        QFETCH(CsvEncoding, encoding);
        QFETCH(Rows, rows);
        const CsvContent read = ReadCsv(bytes);
        QCOMPARE(read.encoding, encoding);
        QCOMPARE(listOf(read.rows), rows);
    }

    // 81 20 is a GBK lead byte before a space, and no UTF-8; E2 82 AC is €
    // in UTF-8, and in GBK a character and then a lead byte with nothing
    // after it.
    void bytesOfNoEncodingAreRefusedNamingTheLine_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("neither UTF-8 nor GBK") << QByteArray("ID\n1\n\x81 x\n") << QStringList{"第 3 行", "GBK"};
        QTest::newRow("BOM, then GBK") << kBom + "ID\r\n\xBB\xC6\xBA\xD3\r\n" << QStringList{"第 2 行", "UTF-8"};
        QTest::newRow("GBK and UTF-8 mixed")
            << QByteArray("\xBB\xC6\xBA\xD3\n\xE2\x82\xAC\n") << QStringList{"第 1 行不是 UTF-8", "第 2 行不是 GBK"};
    }
    void bytesOfNoEncodingAreRefusedNamingTheLine() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, named);
        const QString why = refusal(bytes);
        for (const QString& part : named)
            QVERIFY2(why.contains(part), qPrintable(why));
    }

    // Only a regular file is read, and only up to the bound whatever its
    // size says; anything else is refused at once, in Chinese. The FIFO
    // has no writer: opening it for a read would wait for one.
    void fileIsReadOnlyWhenRegularAndWithinTheBound_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");  // "" when read
        QTest::addColumn<qint64>("size");    // read, -1 for any but none
        const QString pipe = dir_.filePath("管道.csv");
        QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const QString device = dir_.filePath("零.csv");
        QVERIFY(QFile::link("/dev/zero", device));
        QVERIFY(QDir(dir_.path()).mkdir("文件夹.csv"));
        const QString largest = FileIn(dir_, "最大.csv", QByteArray(kLargestCsvFile, 'a'));
        const QString tooLarge = dir_.filePath("过大.csv");
        QFile sparse(tooLarge);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(kLargestCsvFile + 1));
        const QString plain = FileIn(dir_, "表.csv", "名称\n黄河\n");
        const QString link = dir_.filePath("链接.csv");
        QVERIFY(QFile::link(plain, link));
        QTest::newRow("a plain file") << plain << "" << qint64(14);
        QTest::newRow("a link to a plain file") << link << "" << qint64(14);
        QTest::newRow("as large as the bound") << largest << "" << kLargestCsvFile;
        QTest::newRow("one byte more") << tooLarge << "大于 8 MB" << qint64(-1);
        QTest::newRow("a size of 0 that holds more") << "/proc/self/status"
                                                     << "" << qint64(-1);
        QTest::newRow("missing") << dir_.filePath("没有.csv") << "文件不存在" << qint64(-1);
        QTest::newRow("a folder") << dir_.filePath("文件夹.csv") << "是一个文件夹" << qint64(-1);
        QTest::newRow("a FIFO") << pipe << "不是普通文件" << qint64(-1);
        QTest::newRow("a link to /dev/zero") << device << "不是普通文件" << qint64(-1);
    }
    void fileIsReadOnlyWhenRegularAndWithinTheBound() {
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(qint64, size);
        QElapsedTimer clock;
        clock.start();
        QByteArray read;
        const QString why = fileRefusal(path, read);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        if (fault.isEmpty()) {
            QVERIFY2(why.isEmpty(), qPrintable(why));
            QVERIFY(size < 0 ? !read.isEmpty() : read.size() == size);
        } else {
            QVERIFY2(why.contains(fault) && why.contains(path), qPrintable(why));
        }
    }

    void rowsAreReadUpToTheirBound_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");
        const QByteArray most = QByteArray("a\n").repeated(kMostCsvRows);
        QTest::newRow("as many as the bound") << most << true;
        QTest::newRow("as many, the last line without its end") << most.chopped(1) << true;
        QTest::newRow("an empty line more") << most + "\n" << false;
        QTest::newRow("a row more") << most + "a" << false;
    }
    void rowsAreReadUpToTheirBound() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        const QString why = refusal(bytes);
        if (read)
            QVERIFY2(why.isEmpty(), qPrintable(why));
        else
            QVERIFY2(why.contains("超过 100000 行"), qPrintable(why));
    }

    // Where the grids' 15 digits read back to the same double the texts are
    // one; otherwise the shortest text that does.
    void numberTextReadsBackToTheSameBits_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("2650 / 3") << 2650.0 / 3 << "883.3333333333334";
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
        QTest::newRow("-1.23e-300") << -1.23e-300 << "-1.23E-300";
        QTest::newRow("2400") << 2400.0 << "2400";
        QTest::newRow("0.8") << 0.8 << "0.8";
        QTest::newRow("1e-5") << 1e-5 << "1E-05";
        QTest::newRow("smallest denormal") << std::numeric_limits<double>::denorm_min() << "4.94065645841247E-324";
        QTest::newRow("negative zero") << -0.0 << "-0";
        QTest::newRow("beyond 15 digits") << 123456789012345678.0 << "123456789012345680";
    }
    void numberTextReadsBackToTheSameBits() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(CsvNumberText(value), text);
        const std::optional<double> back = CsvNumber(text);
        QVERIFY(back);
        QCOMPARE(BitsOf(*back), BitsOf(value));
        // Also through a whole file.
        const CsvContent read = ReadCsv(CsvBytes({{CsvNumberText(value)}}));
        QCOMPARE(BitsOf(CsvNumber(read.rows.at(0).at(0)).value_or(1)), BitsOf(value));
    }

    void emptyFieldIsNull() { QVERIFY(!CsvNumber(QString())); }

    void textThatIsNoNumberIsRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("fault");
        QTest::newRow("letters") << "abc"
                                 << "不是数字";
        QTest::newRow("decimal comma") << "1,5"
                                       << "不是数字";
        QTest::newRow("leading space") << " 1"
                                       << "不是数字";
        QTest::newRow("trailing space") << "1 "
                                        << "不是数字";
        QTest::newRow("plus sign") << "+7"
                                   << "不是数字";
        QTest::newRow("full-width digits") << "１２"
                                           << "不是数字";
        QTest::newRow("hexadecimal") << "0x10"
                                     << "不是数字";
        QTest::newRow("a minus alone") << "-"
                                       << "不是数字";
        QTest::newRow("too large") << "1e400"
                                   << "超出了双精度数的范围";
        QTest::newRow("too small") << "1e-400"
                                   << "超出了双精度数的范围";
        QTest::newRow("infinity") << "Inf"
                                  << "不是有限的数";
        QTest::newRow("NaN") << "nan"
                             << "不是有限的数";
    }
    void textThatIsNoNumberIsRefused() {
        QFETCH(QString, field);
        QFETCH(QString, fault);
        const QString why = numberRefusal(field);
        QVERIFY2(why.contains(fault) && why.contains(field), qPrintable(why));
    }

    void cellText_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("NULL") << QVariant() << "";
        QTest::newRow("NULL of a REAL column") << QVariant(QMetaType::fromType<double>()) << "";
        QTest::newRow("zero is no NULL") << QVariant(0.0) << "0";
        QTest::newRow("double") << QVariant(0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("integer") << QVariant(qlonglong(9007199254740993)) << "9007199254740993";
        QTest::newRow("text kept as it is") << QVariant(QStringLiteral("名,称\"1\n号")) << "名,称\"1\n号";
        QTest::newRow("a formula's text marked") << QVariant(QStringLiteral("=1+1")) << "'=1+1";
        QTest::newRow("a negative double unmarked") << QVariant(-1.5) << "-1.5";
        QTest::newRow("a negative integer unmarked") << QVariant(qlonglong(-3)) << "-3";
    }
    void cellText() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(CsvCellText(value), std::optional<QString>(text));
    }

    void bytesHaveNoCellText() { QVERIFY(!CsvCellText(QVariant(QByteArray("\x00\x01", 2)))); }
};

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
