/*
 * Runs the export tool on databases prepared for each case and judges it by exit code, output
 * streams and the exact bytes it writes. initTestCase fills four shared databases once, and the
 * tests afterwards only read them; tests that need runs, calibrations or many rows build a
 * database of their own. Plain tables are checked by tableDifference, which asks cellDifference
 * about each cell. The log tables are checked by looking up the parent and child row of every
 * line, and a large log by building the expected bytes again and comparing the whole file.
 */
#include "calibrations/CalibrationRecords.h"
#include "csv/Csv.h"
#include "db/Sqlite.h"
#include "runlog/RunCsv.h"
#include "tests/calibrations/SampleFits.h"
#include "tests/support/Bits.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ToolRun.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>
#include <map>

#include <sys/resource.h>

// veradun-dbtool export-csv on real database files, its output read back
// with the CSV reader and compared with the database cell by cell, to the
// bit for the coefficients.
namespace {

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

// Why a field does not stand for the cell the database holds; "" when it does.
QString cellDifference(const QVariant& stored, const QString& field) {
    // The type the stored value came back with decides the comparison, cell by cell, because an
    // SQLite column does not force one type on its rows.
    switch (stored.typeId()) {
    case QMetaType::Double:
        try {
            const std::optional<double> read = CsvNumber(field);
            // Bits are compared because == would take 0.0 and -0.0 for the same number. An empty
            // result, for a field without a number, falls through to the message below.
            if (read && BitsOf(*read) == BitsOf(stored.toDouble()))
                return {};
        } catch (const CsvError& error) {
            // A field that is no number becomes a reason like the others, so the caller can still
            // name the record and column instead of the test ending in an exception.
            return error.Description();
        }
        // 17 significant digits tell any two doubles apart: a lost last bit shows as
        // 0.30000000000000004 against 0.3, where fewer digits would print the same number twice.
        return QStringLiteral("“%1” is not %2").arg(field).arg(stored.toDouble(), 0, 'g', 17);
    case QMetaType::LongLong:
    // Integers and texts must match character for character, so 7 has to be "7" and not "7.0". The
    // field is taken as read, without CsvText, so a text carrying the export's apostrophe mark
    // would be reported as a difference.
    case QMetaType::QString:
        return field == stored.toString() ? QString()
                                          : QStringLiteral("“%1” is not “%2”").arg(field, stored.toString());
    default:
        // NULL has to be an empty field. A stored empty text also gives one, through the case
        // above, so this comparison does not tell the two apart.
        return field.isEmpty() ? QString() : QStringLiteral("“%1” for NULL").arg(field);
    }
}

// What differs between the rows and the table as SQLite reads it, ordered
// by ID under its column names; "" when nothing.
QString tableDifference(const CsvRows& rows, const QString& path, const QString& table) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    // A table name cannot be bound as a parameter, so it goes into the text as a quoted
    // identifier. The asterisk brings in columns added later too, such as 备注, which the export
    // then has to hold as well.
    SqliteStatement select(db, QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(QuotedIdentifier(table)));
    QStringList header;
    for (int column = 0; column < select.columnCount(); ++column)
        header << select.columnName(column);
    // The test for no rows comes first because front() needs at least one.
    if (rows.empty() || rows.front() != header)
        return QStringLiteral("the header is not %1").arg(header.join(u','));
    // Row 0 is the header, so records count from 1. If the table has three records but the file
    // only a header and two, row reaches 3, equal to rows.size(), and the message says only 2
    // records.
    size_t row = 1;
    for (; select.step(); ++row) {
        if (row >= rows.size())
            return QStringLiteral("only %1 records").arg(row - 1);
        // The width is settled before the loop below indexes the fields; a short line would
        // otherwise be read past its end.
        if (rows[row].size() != header.size())
            return QStringLiteral("line %1 has %2 fields").arg(row + 1).arg(rows[row].size());
        for (int column = 0; column < header.size(); ++column)
            if (const QString why = cellDifference(select.value(column), rows[row][column]); !why.isEmpty())
                return QStringLiteral("record %1, %2: %3").arg(row).arg(header[column], why);
    }
    // After three records row is 4. A file of four rows matches, and one of six has 2 records too
    // many.
    return row == rows.size() ? QString() : QStringLiteral("%1 records too many").arg(rows.size() - row);
}

// One ideograph of the basic CJK block is enough. Full-width punctuation lies outside this range,
// so it does not make a message Chinese on its own.
bool hasChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'\u4E00' && c <= u'\u9FFF'; });
}

// The largest finite double needs 17 digits to come back: rounded to 16 it is
// 1.797693134862316e308, which reads as infinity.
const double kMax = std::numeric_limits<double>::max();
// The smallest positive double, about 4.9e-324, has a single significant bit, so any rounding or
// flushing towards zero on the way loses it altogether.
const double kDenormal = std::numeric_limits<double>::denorm_min();

}  // namespace

// Qt Test runs initTestCase before the other slots. A slot whose name ends in _data fills the rows
// for the test of the same name, which then runs once for each row and fetches its values with
// QFETCH.
class TestExportCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Built with false, these databases start without records, so the 3 and 2 records expected of
    // this one are just the rows initTestCase inserts. The other three are each altered so that an
    // export of one table has to be refused.
    TestDatabase records_{false};
    TestDatabase withoutWaterTemp_{false};
    TestDatabase withBytes_{false};
    TestDatabase withoutLog_{false};

private slots:
    // IDs inserted out of order; names that must be quoted, a NULL
    // coefficient, values whose grid text loses bits, and a column the
    // program does not have.
    void initTestCase() {
        // ID 7 goes in before 3, so an export in order of insertion would fail against the ORDER
        // BY ID of tableDifference. The name holds a comma, a quote and a bare LF, each of which
        // requires quoting.
        InsertRow(records_.path(), "泥沙",
                  {7, "黄河", "名,称\"1\n号", 0.1 + 0.2, 2650.0 / 3, kMax, -1.23e-300, 2400.0, 0.8});
        InsertRow(records_.path(), "泥沙", {3, "长江", "2号", 1e-5, kDenormal, QVariant(), 2400.0, 0.8, -kMax});
        // Here the 类别 is NULL as well, so an empty field has to work among the texts and not only
        // among the numbers.
        InsertRow(records_.path(), "泥沙",
                  {12, QVariant(), "3号", 1.0, QVariant(), QVariant(), QVariant(), QVariant(), 5.0});
        // ALTER TABLE puts the new column last, which is why the rows below give its value at the
        // end; the second row leaves it NULL.
        records_.exec("ALTER TABLE 水温 ADD COLUMN 备注 TEXT");
        InsertRow(records_.path(), "水温", {2, "河道", "探头,\"甲\"\n二", 0.1 + 0.2, kDenormal, "旧表的列"});
        InsertRow(records_.path(), "水温", {1, "河道", "1号", QVariant(), kMax, QVariant()});

        withoutWaterTemp_.exec("DROP TABLE 水温");
        withBytes_.exec("ALTER TABLE 泥沙 ADD COLUMN 照片 BLOB");
        // The length is passed because the first byte is NUL: taken as a C string the array would
        // be empty, and the cell would not hold the two bytes the export has to refuse.
        InsertRow(withBytes_.path(), "泥沙",
                  {4, "黄河", "4号", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, QByteArray("\x00\x01", 2)});
        // Only the child tables go. 测量记录 and 率定记录 stay, so the export has to notice the missing
        // half and not just an unknown table.
        withoutLog_.exec("DROP TABLE 测量读数; DROP TABLE 率定点");
    }

    void exportHoldsEveryCellOfTheTable_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("toFile");
        // The expected number of records serves twice: in the message the tool prints and in the
        // count of line ends.
        QTest::addColumn<int>("records");
        QTest::newRow("泥沙 to standard output") << "泥沙" << false << 3;
        QTest::newRow("泥沙 to a file") << "泥沙" << true << 3;
        QTest::newRow("水温 to standard output") << "水温" << false << 2;
        QTest::newRow("水温 to a file") << "水温" << true << 2;
    }
    void exportHoldsEveryCellOfTheTable() {
        QFETCH(QString, table);
        QFETCH(bool, toFile);
        QFETCH(int, records);
        const QString file = dir_.filePath(table + ".csv");
        QStringList args{"export-csv", records_.path(), table};
        if (toFile)
            args << "--output" << file;
        const ToolRun run = runTool(args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        // Raw bytes are taken from either destination because the byte order mark and the exact
        // line ends are checked before any decoding.
        const QByteArray csv = toFile ? FileBytes(file) : run.outBytes;
        // The message is expected only when the CSV goes to a file. On standard output it would
        // mix with the data, and the comparisons below would fail on it.
        if (toFile)
            QCOMPARE(run.out, QStringLiteral("已导出表 %1 的 %2 条记录: %3\n").arg(table).arg(records).arg(file));

        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        // The names' own line breaks are bare LF inside quotes: every CR LF
        // ends a line, the header's or a record's.
        QVERIFY(csv.endsWith("\r\n"));
        // One more than the records, for the header: 泥沙 with three records has to hold four.
        QCOMPARE(csv.count("\r\n"), records + 1);
        const CsvContent read = ReadCsv(csv);
        QCOMPARE(read.encoding, CsvEncoding::Utf8WithBom);
        const QString difference = tableDifference(read.rows, records_.path(), table);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The log and the calibrations, each with one of either table: every
    // reading (every point) a line of its own under its run's (its
    // calibration's) columns, in the order of the runs and their readings,
    // each cell what the tables hold, to the bit.
    void logsAreOneLinePerReadingOrPoint_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QStringList>("empty");  // line:column, the cells of a table without that column
        // The first column is also the key that links parent and child, and the test takes it from
        // here. The run's averages follow the reading's own voltage and result, so the columns of
        // the two tables are not simply one block after the other.
        const QStringList runs{"测量ID", "时间", "用户", "计算机", "来源", "表",       "记录ID",
                               "类别",   "名称", "A",    "B",      "C",    "K",        "P",
                               "U",      "D",    "序号", "电压",   "结果", "平均电压", "平均结果"};
        const QStringList calibrations{
            "率定ID",     "时间",       "用户",       "计算机",   "表",     "记录ID", "类别", "名称",
            "A",          "B",          "C",          "K",        "P",      "U",      "D",    "阈值方式",
            "上段点数",   "下段点数",   "单段点数",   "上段R2",   "下段R2", "单段R2", "RMSE", "最大残差",
            "已知值下限", "已知值上限", "电压下限",   "电压上限", "说明",   "原因",   "序号", "已知值",
            "电压",       "读数次数",   "电压标准差", "分段",     "计算值", "残差",   "使用"};
        // Two destinations and two tables give four rows, each with the same header and cells
        // whichever way the CSV leaves the tool.
        for (const bool toFile : {false, true}) {
            const char* to = toFile ? "to a file" : "to standard output";
            QTest::addRow("测量记录 %s", to)
                << "测量记录" << toFile << runs << "测量记录中的 20 个读数" << QStringList{"1:D", "11:A"};
            QTest::addRow("率定记录 %s", to) << "率定记录" << toFile << calibrations << "率定记录中的 9 个率定点"
                                             << QStringList{"1:D", "7:A", "7:阈值方式", "3:读数次数"};
        }
    }
    void logsAreOneLinePerReadingOrPoint() {
        QFETCH(QString, table);
        QFETCH(bool, toFile);
        QFETCH(QStringList, header);
        QFETCH(QString, told);
        QFETCH(QStringList, empty);
        TestDatabase db;
        // The log is filled by the tool's own measure command, the calibrations through
        // SaveCalibration. Both go 泥沙 first and 水温 second, which the checks of the first and last
        // line at the end rely on.
        const bool runs = table == "测量记录";
        if (runs) {
            for (const auto& [records, id] : {std::pair{"泥沙", "2"}, std::pair{"水温", "3"}}) {
                const ToolRun measured = runTool({"measure", db.path(), records, id});
                QVERIFY2(measured.exitCode == 0, qPrintable(measured.err));
            }
        } else {
            // The connection lives only in this block, so its scope has ended before the tool is
            // started on the same file.
            Connection connection;
            connection.Open(Connection::ConnectionStringFor(db.path()));
            // The comma in the explanation makes the export quote this cell; unquoted it would
            // split the line and fail the check of its width.
            SaveCalibration(connection, "泥沙", SedimentSampleFit(), CalibrationTarget::Existing(2), "年度率定",
                            "含逗号,的说明");
            SaveCalibration(connection, "水温", WaterTempSampleFit(), CalibrationTarget::NewRecord("河道", "新探头"),
                            "新探头", QString());
        }
        const QString child = runs ? "测量读数" : "率定点";
        // 测量ID or 率定ID, the column by which the queries below find both the parent row and its
        // child rows.
        const QString key = header.front();
        const QString file = dir_.filePath(table + ".csv");
        QStringList args{"export-csv", db.path(), table};
        if (toFile)
            args << "--output" << file;
        const ToolRun run = runTool(args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        if (toFile)
            QCOMPARE(run.out, QStringLiteral("已导出%1: %2\n").arg(told, file));
        const QByteArray csv = toFile ? FileBytes(file) : run.outBytes;
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        const CsvRows rows = ReadCsv(csv).rows;
        QCOMPARE(rows.front(), header);
        SqliteDatabase log(db.path(), SqliteDatabase::Mode::ReadOnly);
        // The lines in the order of their runs (calibrations) and 序号, one for each of the child table's rows.
        const int order = header.indexOf("序号");
        // Each line is reduced to a text such as "2/7", key and 序号. value() gives an empty text
        // for a missing field instead of failing, since the width of the lines is checked only
        // later.
        QStringList lines;
        for (std::size_t line = 1; line < rows.size(); ++line)
            lines << rows[line].value(0) + "/" + rows[line].value(order);
        QStringList expected;
        // ORDER BY 1, 2 sorts by the two selected columns. Comparing whole lists finds a missing,
        // doubled or misplaced line at once, before any cell is looked at.
        SqliteStatement children(log, QString("SELECT %1, 序号 FROM %2 ORDER BY 1, 2").arg(key, child));
        while (children.step())
            expected << children.value(0).toString() + "/" + children.value(1).toString();
        QCOMPARE(lines, expected);
        for (size_t line = 1; line < rows.size(); ++line) {
            const QStringList& row = rows[line];
            QCOMPARE(row.size(), header.size());
            // Each column from the table that has it.
            std::map<QString, QVariant> cells;
            // The expected cells come from two single-row lookups by key instead of a join, so
            // they do not depend on how the export puts the tables together.
            SqliteStatement parentRow(log, QString("SELECT * FROM %1 WHERE %2 = ?").arg(table, key));
            SqliteStatement childRow(log, QString("SELECT * FROM %1 WHERE %2 = ? AND 序号 = ?").arg(child, key));
            parentRow.bind(1, row[0].toLongLong());
            childRow.bind(1, row[0].toLongLong());
            childRow.bind(2, row[order].toLongLong());
            // Both statements must stand on a row before their values are read; a line whose key
            // or 序号 is in neither table fails here.
            QVERIFY(parentRow.step() && childRow.step());
            // The child is copied second and wins where both have a column. For the key that
            // changes nothing, since both statements were bound to the same one.
            for (SqliteStatement* source : {&parentRow, &childRow})
                for (int column = 0; column < source->columnCount(); ++column)
                    cells[source->columnName(column)] = source->value(column);
            for (int column = 0; column < header.size(); ++column) {
                // This check has to come before the lookup: operator[] would insert an invalid
                // value for an unknown column, and an empty field would then pass as NULL.
                QVERIFY2(cells.contains(header[column]), qPrintable(header[column]));
                const QString why = cellDifference(cells[header[column]], row[column]);
                QVERIFY2(why.isEmpty(),
                         qPrintable(QStringLiteral("line %1, %2: %3").arg(line).arg(header[column], why)));
            }
        }
        QCOMPARE(rows[1][header.indexOf("表")], QString("泥沙"));
        QCOMPARE(rows.back()[header.indexOf("表")], QString("水温"));
        // "11:A" is split at the colon into row 11 and column A. Row 0 is the header, so the
        // number is that of the data line. QString() equals any empty text, so an empty field
        // matches.
        for (const QString& cell : empty)
            QCOMPARE(rows[cell.section(':', 0, 0).toUInt()][header.indexOf(cell.section(':', 1))], QString());
    }

    // A record named as a formula, measured and calibrated: no export
    // holds a cell a spreadsheet would run, its texts read back as they
    // were, and its negative coefficient (K) is a number, unmarked.
    void formulaTextsAreMarkedInEveryExport_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("texts");
        // The texts as they must read after the mark is taken off; the second also holds commas
        // and quotes, so marking and quoting have to work together.
        const QStringList record{"=cmd|' /C calc'!A0", "=HYPERLINK(\"http://x\",\"点\")"};
        QTest::newRow("泥沙") << "泥沙" << record;
        QTest::newRow("测量记录") << "测量记录" << record;
        QTest::newRow("率定记录") << "率定记录" << record + QStringList{"+年度率定", "@说明"};
    }
    void formulaTextsAreMarkedInEveryExport() {
        QFETCH(QString, table);
        QFETCH(QStringList, texts);
        TestDatabase db;
        // Inside an SQL literal two apostrophes stand for one, so the stored texts are the two of
        // the data rows. -2.25 is exact in binary, which gives its field one plain spelling to
        // look for below.
        db.exec(
            "UPDATE 泥沙 SET 类别 = '=cmd|'' /C calc''!A0', 名称 = '=HYPERLINK(\"http://x\",\"点\")', "
            "K = -2.25 WHERE ID = 2");
        // The log and the calibrations hold the texts only after a run or a calibration of the
        // renamed record; for 泥沙 the update alone is enough.
        if (table == "测量记录") {
            const ToolRun measured = runTool({"measure", db.path(), "泥沙", "2"});
            QVERIFY2(measured.exitCode == 0, qPrintable(measured.err));
        } else if (table == "率定记录") {
            Connection connection;
            connection.Open(Connection::ConnectionStringFor(db.path()));
            SaveCalibration(connection, "泥沙", SedimentSampleFit(), CalibrationTarget::Existing(2), "+年度率定",
                            "@说明");
        }
        const ToolRun run = runTool({"export-csv", db.path(), table});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The mark is an apostrophe in front of the text. The commas on either side show that the
        // field is not quoted: it holds no comma, quote or line break.
        QVERIFY(run.outBytes.contains(",'=cmd|' /C calc'!A0,"));
        const CsvRows rows = ReadCsv(run.outBytes).rows;
        const QString formulaStarts = "=+-@\t\r";
        QStringList read;
        bool negativeNumber = false;
        for (std::size_t line = 1; line < rows.size(); ++line)
            for (const QString& field : rows[line]) {
                // front() needs a field that is not empty. One that begins with such a character
                // may stand only if all of it is a number; an exception and an empty result both
                // fail the test.
                if (!field.isEmpty() && formulaStarts.contains(field.front())) {
                    try {
                        QVERIFY(CsvNumber(field));
                    } catch (const CsvError&) {
                        QFAIL(qPrintable("a cell a spreadsheet runs: " + field));
                    }
                    // Only an unmarked field gets this far: "'-2.25" would begin with the
                    // apostrophe and leave the flag false.
                    negativeNumber = negativeNumber || field == "-2.25";
                }
                // CsvText takes the mark off, so the texts can be compared with what was stored.
                read << CsvText(field);
            }
        for (const QString& text : texts)
            QVERIFY2(read.contains(text), qPrintable(text));
        QVERIFY(negativeNumber);
    }

    // Years of runs exported on a machine with little memory: the lines go
    // out as they are read, and the file gets its name only when whole.
    void aLargeLogIsExportedWithinAMemoryLimit_data() {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("to a file") << true;
        QTest::newRow("to standard output") << false;
    }
    void aLargeLogIsExportedWithinAMemoryLimit() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#else
        QFETCH(bool, toFile);
        TestDatabase db(false);
        // The recursive query counts i from 1 to 30000. The 200 digits of 报告 are not among the
        // exported columns, but they add about 6 MB to the table being read.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
            "INSERT INTO 测量记录 (测量ID, 时间, 用户, 计算机, 来源, 表, 记录ID, 类别, 名称, 报告, A, B, C, K, P, U, "
            "平均电压, 平均结果) SELECT i, '2026-12-01T08:00:00Z', 'tech', 'lab-1', '模拟', '泥沙', 1, '黄河', "
            "'1号传感器', printf('%0200d', i), 2400, 300, 250, 5, 0.8, 1, 1800.5, 0.125 FROM n");
        // Integer division spreads the readings ten to a run: i = 0 is reading 1 of run 1, i =
        // 299999 reading 10 of run 30000. Both values are exact in binary, so their text in the
        // last line is known beforehand.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299999) "
            "INSERT INTO 测量读数 (测量ID, 序号, 电压, 结果) SELECT i / 10 + 1, i % 10 + 1, 1800.25, 0.0625 FROM n");
        const QString output = dir_.filePath(QString("large-%1.csv").arg(toFile));
        QStringList args{"export-csv", db.path(), "测量记录"};
        if (toFile)
            args << "--output" << output;
        // The whole log as text is about 100 MB, held twice over before.
        const ToolRun run = RunTool(DBTOOL_PATH, args, [] {
            // Soft and hard limit are the same, so an unprivileged process cannot raise it again.
            // 150 MB has room for the tool but not for two copies of the text.
            const rlimit limit{150u * 1024 * 1024, 150u * 1024 * 1024};
            setrlimit(RLIMIT_AS, &limit);
        });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err.right(300)));
        const QByteArray bytes = toFile ? FileBytes(output) : run.outBytes;
        // 300000 readings and the header.
        QCOMPARE(bytes.count("\r\n"), 300001);
        // The last reading with its run's averages after it, complete to the line end: an output
        // cut short would not end like this.
        QVERIFY(bytes.endsWith(",1800.25,0.0625,1800.5,0.125\r\n"));
        if (toFile)
            QCOMPARE(run.out, QString("已导出测量记录中的 300000 个读数: %1\n").arg(output));
#endif
    }

    // A log of many runs with numbers all different, runs of either table
    // (whose coefficients differ in which are NULL), texts to quote or mark
    // and a zero of either sign: every line as each of its cells gives it
    // alone, read with a statement of the test's own.
    void aLargeLogIsExportedCellForCell() {
        TestDatabase db(false);
        // The remainders of i mix the cases. Run 6 is a 水温 run, so its A is NULL and its D 6 / 3.0
        // = 2; 6 % 4 = 2 makes its 类别 NULL, and 6 % 5 = 1 writes its C as -0.0. Run 7 is 泥沙 with A
        // = 2401 and no D. random() makes the averages differ each time, so what is expected can
        // only be read back from the database.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO 测量记录 (测量ID, 时间, 用户, 计算机, 来源, 表, 记录ID, 类别, 名称, 报告, A, B, C, K, P, U, "
            "D, "
            "平均电压, 平均结果) SELECT i, strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || i || ' minutes'), "
            "'tech', 'lab-1', '模拟', CASE i % 3 WHEN 0 THEN '水温' ELSE '泥沙' END, i % 7, "
            "CASE i % 4 WHEN 0 THEN '黄,河' WHEN 1 THEN '=1+1' WHEN 2 THEN NULL ELSE '长江\"' END, '传感器' || (i % "
            "5), "
            "'', CASE WHEN i % 3 = 0 THEN NULL ELSE 2400 + i / 7.0 END, 300.25, CASE i % 5 WHEN 0 THEN 0.0 WHEN 1 THEN "
            "-0.0 ELSE i * 1e-300 END, 5, 0.8, 1, CASE WHEN i % 3 = 0 THEN i / 3.0 END, (random() % 100000) / 997.0, "
            "i / 13.0 FROM n");
        // Apart from the zeros the results run from 2e17 to about 2e22, whole numbers so large
        // that their written form matters as much as their digits.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999) "
            "INSERT INTO 测量读数 (测量ID, 序号, 电压, 结果) SELECT i / 10 + 1, i % 10 + 1, (random() % 1000000) / "
            "7.0, CASE i % 11 WHEN 0 THEN -0.0 WHEN 1 THEN 0 ELSE i * 1e17 END FROM n");
        const QString output = dir_.filePath("cells.csv");
        const ToolRun run = runTool({"export-csv", db.path(), "测量记录", "--output", output});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.path()));
        // The query is the program's own, so this test checks how the cells are written, not which
        // are selected; that is what logsAreOneLinePerReadingOrPoint checks.
        const CsvQuery query = RunCsvQuery(connection);
        SqliteDatabase read(db.path(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement select(read, query.sql);
        CsvRows rows{query.header};
        while (select.step()) {
            QStringList& row = rows.emplace_back();
            // Each cell is turned into text by itself, without regard to its column or the line
            // before, which is what the tool's output has to equal.
            for (int column = 0; column < select.columnCount(); ++column)
                row << CsvCellText(select.value(column)).value_or(QString());
        }
        // Without this count, a query that returned too few rows would shorten both sides alike
        // and still pass.
        QCOMPARE(rows.size(), std::size_t{200001});
        const QByteArray expected = CsvBytes(rows);
        const QByteArray written = FileBytes(output);
        // The files are too large for a useful printout of both, so on a difference only its place
        // is looked for. If one is the beginning of the other, the place is the end of the
        // shorter.
        if (written != expected) {
            qsizetype at = 0;
            while (at < written.size() && at < expected.size() && written[at] == expected[at])
                ++at;
            // at never exceeds expected.size(), so first(at) is valid; the line feeds before it
            // plus one give the line.
            QFAIL(qPrintable(QString("differs at byte %1, line %2").arg(at).arg(expected.first(at).count('\n') + 1)));
        }
    }

    void failureIsSaidInChinese_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // Each of these texts must appear in the message, so that it names the table, path or cell
        // concerned and not just that something failed.
        QTest::addColumn<QStringList>("named");
        const QString missing = dir_.filePath("没有.mdb");
        QTest::newRow("unknown table") << QStringList{"export-csv", records_.path(), "tblClass"} << 1
                                       << QStringList{"tblClass", "泥沙", "水温", "测量记录", "率定记录"};
        QTest::newRow("database without the log")
            << QStringList{"export-csv", withoutLog_.path(), "测量记录"} << 1 << QStringList{"测量读数", "upgrade"};
        QTest::newRow("database without the calibrations")
            << QStringList{"export-csv", withoutLog_.path(), "率定记录"} << 1 << QStringList{"率定点", "upgrade"};
        QTest::newRow("missing database") << QStringList{"export-csv", missing, "泥沙"} << 1 << QStringList{missing};
        QTest::newRow("database without the table")
            << QStringList{"export-csv", withoutWaterTemp_.path(), "水温"} << 1 << QStringList{"水温"};
        QTest::newRow("folder of the output missing")
            << QStringList{"export-csv", records_.path(), "泥沙", "--output", dir_.filePath("无/泥沙.csv")} << 1
            << QStringList{dir_.filePath("无/泥沙.csv")};
        // The message has to lead to the cell, with the ID of its record and the name of its
        // column.
        QTest::newRow("bytes in a cell") << QStringList{"export-csv", withBytes_.path(), "泥沙"} << 1
                                         << QStringList{"ID 为 4", "照片"};
        // Wrong arguments give 2 and show the usage line, while a request that was understood but
        // cannot be carried out gives 1.
        QTest::newRow("no table given") << QStringList{"export-csv", records_.path()} << 2
                                        << QStringList{"export-csv DATABASE"};
        QTest::newRow("--output without a file") << QStringList{"export-csv", records_.path(), "泥沙", "--output"} << 2
                                                 << QStringList{"export-csv DATABASE"};
    }
    void failureIsSaidInChinese() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, named);
        const ToolRun run = runTool(args);
        QCOMPARE(run.exitCode, exitCode);
        // Nothing may be printed before the failure, not even the header for the table with bytes
        // in a cell, so that a pipe never receives part of a table.
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QVERIFY2(hasChinese(run.err), qPrintable(run.err));
        // The prefix is required for failures of the work itself, not for the usage text that
        // comes with code 2.
        if (exitCode == 1)
            QVERIFY2(run.err.startsWith("错误: "), qPrintable(run.err));
        for (const QString& part : named)
            QVERIFY2(run.err.contains(part), qPrintable(run.err));
    }
};

// The test runs without a GUI application and so needs no display. Q_OBJECT stands in a .cpp file
// here, so the generated moc file has to be included after the class.
QTEST_GUILESS_MAIN(TestExportCsv)
#include "tst_exportcsv.moc"
