/*
 * Drives the import tool with CSV files written into a temporary folder and reads the database
 * directly to see what became of them. Each test, and each data row of it, starts from databases
 * of its own, so no import depends on an earlier one. sedimentState condenses the table, its
 * history and its categories into one text to compare before and after. coefficientBits compares
 * two databases once data has gone out through the export and back in. Exit code 0 stands for
 * success, 1 for a failure that writes nothing, 2 for wrong arguments and 3 for refused lines.
 */
#include "db/Sqlite.h"
#include "tests/support/Bits.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>

// veradun-dbtool import-csv on real database files: the plan it prints, that
// only --yes writes, its exit codes, and coefficients that come back from
// export-csv to the bit.
namespace {

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

const QByteArray kSedimentCsv =
    "类别,名称,A,B,C,K,P,U\r\n"
    "黄河,1号传感器,2400,300,250,5,0.8,1\r\n"
    "黄河,2号传感器,2311,280,240,4,0.85,1.02\r\n"
    "长江,5号传感器,1,2,3,4,5,6\r\n";

// The 泥沙 table and its history, for telling whether anything was written.
QString sedimentState(const TestDatabase& db) {
    // The sample gives "1黄河1号传感器2400.0 2黄河2号传感器2300.0 3长江3号传感器2500.0 | 0 | 黄河,长江". Of the
    // coefficients only A is shown. A record with NULL in one of the four parts would drop out of
    // the list, because || with NULL is NULL and group_concat skips it.
    return db.scalar("SELECT group_concat(ID || 类别 || 名称 || A, ' ') FROM 泥沙") + " | " +
           db.scalar("SELECT count(*) FROM 泥沙历史") + " | " +
           db.scalar("SELECT group_concat(泥沙名称) FROM tblClass");
}

// Every coefficient of the table by 类别 and 名称, as bits, with the texts.
QStringList coefficientBits(const QString& path, const QString& table) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    // Sorted by 类别 and 名称 because the two databases compared may number the same records
    // differently.
    SqliteStatement select(db, QStringLiteral("SELECT * FROM %1 ORDER BY 类别, 名称").arg(QuotedIdentifier(table)));
    QStringList cells;
    while (select.step()) {
        QStringList row;
        // Starts at 1 to leave out the ID, for the same reason.
        for (int column = 1; column < select.columnCount(); ++column) {
            const QVariant value = select.value(column);
            // Written as hexadecimal bits, 0.0 is 0 and -0.0 is 8000000000000000, so two values
            // that are equal as numbers still show as different.
            row << (value.typeId() == QMetaType::Double ? QString::number(BitsOf(value.toDouble()), 16)
                                                        : value.toString());
        }
        cells << row.join(u',');
    }
    return cells;
}

const double kMax = std::numeric_limits<double>::max();

// Only where no sanitizer reserves the address space.
#if !defined(__SANITIZE_ADDRESS__)
constexpr rlim_t kMegabyte = 1024 * 1024;

// Runs the tool under a limit on its address space, which counts what is reserved and not only
// what is touched. Soft and hard limit are the same, so an unprivileged process cannot raise it.
ToolRun runWithin(rlim_t addressSpace, const QStringList& args) {
    return RunTool(DBTOOL_PATH, args, [addressSpace] {
        const rlimit limit{addressSpace, addressSpace};
        setrlimit(RLIMIT_AS, &limit);
    });
}

// The least address space, to 16 MB, in which the tool imports a file of
// one line on this machine: what it takes before a file's size counts.
rlim_t toolAddressSpace(const QStringList& importOfOneLine) {
    // Halves the range between a bound taken as enough and one taken as too little; neither is
    // tried itself. From 4080 MB apart, eight runs of the tool bring them within 16 MB.
    rlim_t enough = 4096 * kMegabyte, tooLittle = 16 * kMegabyte;
    while (enough - tooLittle > 16 * kMegabyte) {
        // The first try is at 2056 MB. The conditional below chooses which bound moves there:
        // enough after a success, tooLittle after a failure, so the answer stays between them.
        const rlim_t middle = (enough + tooLittle) / 2;
        (runWithin(middle, importOfOneLine).exitCode == 0 ? enough : tooLittle) = middle;
    }
    return enough;
}
#endif

}  // namespace

// The folder is the only thing the tests share. The _data slots write files into it that the tests
// use later, so it has to live as long as the object.
class TestImportCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString file(const QString& name, const QByteArray& bytes) { return FileIn(dir_, name, bytes); }

private slots:
    // The sample 泥沙: 黄河/1号传感器 (ID 1), 黄河/2号传感器 (ID 2), 长江/3号传感器 (ID 3).
    void planIsPrintedAndOnlyYesWrites_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("written");
        QTest::newRow("preview") << QStringList{} << false;
        QTest::newRow("--yes") << QStringList{"--yes"} << true;
    }
    void planIsPrintedAndOnlyYesWrites() {
        QFETCH(QStringList, options);
        QFETCH(bool, written);
        TestDatabase db;
        const QString before = sedimentState(db);
        // The options come last, so the same command serves as preview and as import.
        const ToolRun run =
            runTool(QStringList{"import-csv", db.path(), "泥沙", file("泥沙.csv", kSedimentCsv)} + options);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.mid(0, 3), QStringList({"新增 1 条、修改 1 条、不变 1 条、拒绝 0 行",
                                               "修改 第 3 行 黄河 / 2号传感器(ID 2):A 2300 → 2311",
                                               "新增 第 4 行 长江 / 5号传感器:A=1,B=2,C=3,K=4,P=5,U=6"}));
        if (!written) {
            QCOMPARE(lines.value(3), QString("没有写入数据库:加上 --yes 才会写入。"));
            QCOMPARE(sedimentState(db), before);
            return;
        }
        // value(3) gives an empty text if the line is missing, so the comparison fails instead of
        // the access.
        QCOMPARE(lines.value(3), "已写入数据库: " + db.path());
        // The new record takes ID 4. The history holds one row, since only a change leaves one;
        // the insertion does not.
        QCOMPARE(sedimentState(db), QString("1黄河1号传感器2400.0 2黄河2号传感器2311.0 3长江3号传感器2500.0 "
                                            "4长江5号传感器1.0 | 1 | 黄河,长江"));
        // The history keeps the value from before the change, 2300 and not 2311.
        QCOMPARE(db.scalar("SELECT 操作 || ID || ':' || A FROM 泥沙历史"), QString("修改2:2300.0"));
    }

    // 3 whenever a line is refused, so that a script sees the file needs a
    // look, whether the other lines were written (--yes) or not.
    void refusedLinesGiveExitCodeThree_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QString>("after");
        // These files end their lines with a bare LF, while kSedimentCsv uses CR LF, so between
        // them the tests cover both.
        const QByteArray header = "类别,名称,A,B,C,K,P,U\n";
        const QByteArray refused = header + "黄河,1号传感器,abc,300,250,5,0.8,1\n黄河,6号,1,1,1,1,1,1\n";
        const QByteArray newCategory = header + "渭河,7号,1,1,1,1,1,1\n";
        // The records of the sample, to which the rows below add what each import should have
        // written.
        const QString unchanged = "1黄河1号传感器2400.0 2黄河2号传感器2300.0 3长江3号传感器2500.0";
        QTest::newRow("a refused line, preview")
            << refused << QStringList{} << 3
            << QStringList{"新增 1 条、修改 0 条、不变 0 条、拒绝 1 行", "拒绝 第 2 行:系数 A:“abc”不是数字。"}
            << unchanged + " | 0 | 黄河,长江";
        QTest::newRow("a refused line, the rest written")
            << refused << QStringList{"--yes"} << 3 << QStringList{"已写入数据库"}
            << unchanged + " 4黄河6号1.0 | 0 | 黄河,长江";
        // Here --yes has nothing left to write, but the code stays 3 because the line was refused.
        QTest::newRow("a new category not chosen")
            << newCategory << QStringList{"--yes"} << 3
            << QStringList{"拒绝 第 2 行:类别“渭河”不在泥沙的类别中", "加上 --add-categories 才会添加",
                           "没有要写入的更改。"}
            << unchanged + " | 0 | 黄河,长江";
        // Choosing the category turns the refusal into a plan and the code into 0, yet without
        // --yes neither the record nor the category is stored.
        QTest::newRow("a new category chosen, preview")
            << newCategory << QStringList{"--add-categories"} << 0
            << QStringList{"新增 1 条、修改 0 条、不变 0 条、拒绝 0 行", "添加类别 渭河", "没有写入数据库"}
            << unchanged + " | 0 | 黄河,长江";
        QTest::newRow("a new category chosen and written")
            << newCategory << QStringList{"--add-categories", "--yes"} << 0 << QStringList{"已写入数据库"}
            << unchanged + " 4渭河7号1.0 | 0 | 黄河,长江,渭河";
        QTest::newRow("nothing to write") << header + "黄河,1号传感器,2400,300,250,5,0.8,1\n"
                                          << QStringList{"--yes"} << 0 << QStringList{"不变 1 条", "没有要写入的更改。"}
                                          << unchanged + " | 0 | 黄河,长江";
    }
    void refusedLinesGiveExitCodeThree() {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, printed);
        QFETCH(QString, after);
        TestDatabase db;
        const ToolRun run = runTool(QStringList{"import-csv", db.path(), "泥沙", file("行.csv", csv)} + options);
        QCOMPARE(run.exitCode, exitCode);
        for (const QString& part : printed)
            QVERIFY2(run.out.contains(part), qPrintable(run.out));
        QCOMPARE(sedimentState(db), after);
    }

    void failureWritesNothingAndIsSaidInChinese_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("named");
        // A file that would import, for rows in which something else must be the cause of the
        // failure.
        const QString good = file("好.csv", kSedimentCsv);
        QTest::newRow("missing file") << QStringList{"泥沙", dir_.filePath("没有.csv"), "--yes"} << 1
                                      << "不能读取 CSV 文件“" + dir_.filePath("没有.csv");
        QTest::newRow("an unknown column") << QStringList{"泥沙", file("列.csv", "类别,名称,A,B,C,K,P,U,X\n"), "--yes"}
                                           << 1 << "CSV 文件第 1 行的列“X”";
        // 0x81 cannot begin a character in UTF-8, and as the lead byte of a GBK character it would
        // need a second byte, which the LF is not.
        QTest::newRow("bytes in no encoding")
            << QStringList{"泥沙", file("码.csv", "类别,名称\n\x81\n"), "--yes"} << 1 << "第 2 行既不是";
        QTest::newRow("not a coefficient table") << QStringList{"tblClass", good, "--yes"} << 1 << "tblClass";
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const QByteArray sheet = utf16.encode(QString::fromUtf8(kSedimentCsv));
        QTest::newRow("a UTF-16 file") << QStringList{"泥沙", file("统一码.csv", sheet), "--yes"} << 1
                                       << "CSV 文件第 1 行:文件是 UTF-16 编码的";
        QTest::newRow("a mark in the middle")
            << QStringList{"泥沙", file("拼接.csv", "\xEF\xBB\xBF" + kSedimentCsv + "\xEF\xBB\xBF" + kSedimentCsv),
                           "--yes"}
            << 1 << "CSV 文件第 5 行有字节顺序标记";
        // The length has to be given because of the NUL in the name: as a C string the line would
        // end after the 6, and the file would hold no NUL. 26 counts the UTF-8 bytes, three for
        // each Chinese character.
        QTest::newRow("a NUL in a name")
            << QStringList{"泥沙", file("空字符.csv", kSedimentCsv + QByteArray("黄河,6\0号,1,1,1,1,1,1\r\n", 26)),
                           "--yes"}
            << 1 << "CSV 文件第 5 行有空字符";
        // Read as files, these would wait for a writer, or never end.
        const QString pipe = dir_.filePath("管道.csv");
        QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QTest::newRow("a FIFO") << QStringList{"泥沙", pipe, "--yes"} << 1 << "“" + pipe + "”不是普通文件";
        QTest::newRow("/dev/zero") << QStringList{"泥沙", "/dev/zero", "--yes"} << 1 << "“/dev/zero”不是普通文件";
        QVERIFY(QDir(dir_.path()).mkdir("文件夹.csv"));
        QTest::newRow("a folder") << QStringList{"泥沙", dir_.filePath("文件夹.csv"), "--yes"} << 1 << "是一个文件夹";
        const QString huge = dir_.filePath("巨大.csv");
        // resize() sets the length without writing data, so where the file system keeps holes the
        // file takes hardly any space. qint64 comes first in the product because 10 GB does not
        // fit an int.
        QFile sparse(huge);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(10) * 1024 * 1024 * 1024));
        QTest::newRow("a file of 10 GB") << QStringList{"泥沙", huge, "--yes"} << 1 << "大于 512 MB";
        QTest::newRow("no file given") << QStringList{"泥沙"} << 2 << "import-csv DATABASE";
    }
    void failureWritesNothingAndIsSaidInChinese() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, named);
        TestDatabase db;
        // Taken from this row's own database, so even a failure that comes after part of the work
        // would show in the comparison at the end.
        const QString before = sedimentState(db);
        const ToolRun run = runTool(QStringList{"import-csv", db.path()} + args);
        QCOMPARE(run.exitCode, exitCode);
        // The plan goes to standard output, so an empty one shows that the tool stopped before
        // printing any of it.
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
        if (exitCode == 1)
            QVERIFY2(run.err.startsWith("错误: "), qPrintable(run.err));
        QCOMPARE(sedimentState(db), before);
    }

    // What the tool prints of a hostile file reaches the terminal written
    // out: no byte of it rings, moves or recolours.
    void controlCharactersReachTheTerminalEscaped() {
        TestDatabase db;
        // ESC ]0; up to BEL sets a terminal's title and ESC [2J clears its screen. Category, name
        // and coefficient each carry such bytes, because each is printed at a different place.
        const QString hostile = file("控制.csv",
                                     "类别,名称,A,B,C,K,P,U\n\x1B]0;标题\a河,名\x1B[2J,1,1,1,1,1,1\n"
                                     "黄河,9号,1\a,1,1,1,1,1\n");
        const ToolRun run = runTool({"import-csv", db.path(), "泥沙", hostile, "--add-categories"});
        QCOMPARE(run.exitCode, 3);
        // The cast matters where char is signed: the bytes of Chinese characters would be negative
        // there and fail the comparison with 0x20.
        for (const char byte : run.outBytes)
            QVERIFY2(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20, qPrintable(run.out));
        const QStringList shown{"新增 第 2 行 \\x1B]0;标题\\x07河 / 名\\x1B[2J", "添加类别 \\x1B]0;标题\\x07河",
                                "拒绝 第 3 行:系数 A:“1\\x07”不是数字"};
        for (const QString& part : shown)
            QVERIFY2(run.out.contains(part), qPrintable(run.out));
    }

    // A file within the bounds that takes more memory than the tool may
    // have: said in Chinese, nothing written. The limit is what an import
    // of one line takes here, and 64 MB; the file's 40 MB of lines of empty
    // fields, with their text decoded, take about 120 MB, and without the
    // limit are read.
    void runningOutOfMemoryIsSaidAndWritesNothing() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#else
        TestDatabase db;
        const QString before = sedimentState(db);
        const QString oneLine = file(
            "一行.csv", kSedimentCsv.left(kSedimentCsv.indexOf('\n') + 1) + "黄河,1号传感器,2400,300,250,5,0.8,1\r\n");
        // Without --yes the repeated runs of the search write nothing, so the state taken above
        // still holds.
        const rlim_t needed = toolAddressSpace({"import-csv", db.path(), "泥沙", oneLine});
        const QByteArray header = kSedimentCsv.left(kSedimentCsv.indexOf('\n') + 1);
        // Seven commas make eight empty fields, one for each column of the header. With CR LF that
        // is 9 bytes a line, 40.5 MB for 4500000 lines.
        const QString wide = file("空字段.csv", header + QByteArray(7, ',').append("\r\n").repeated(4500000));
        const QStringList args{"import-csv", db.path(), "泥沙", wide, "--yes"};
        // The run without a limit comes first to show that the file itself is acceptable, so that
        // the failure below can only come from the memory.
        const ToolRun unlimited = RunTool(DBTOOL_PATH, args);
        QVERIFY2(unlimited.exitCode == 0 && unlimited.out.contains("没有要写入的更改"),
                 qPrintable(unlimited.err + unlimited.out));
        const ToolRun run = runWithin(needed + 64 * kMegabyte, args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QVERIFY2(run.err.startsWith("错误: 内存不足") && run.err.contains("什么也没有写入"), qPrintable(run.err));
        QCOMPARE(sedimentState(db), before);
#endif
    }

    // Texts that export-csv marks with an apostrophe, or that begin with
    // one of their own, come back into a fresh database as they were, and
    // a second import finds the same records.
    void markedTextsComeBackAsTheyWere_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written");
        // The mark goes inside the quotes: the second text gets its apostrophe first and is then
        // quoted, with its own quotes doubled.
        QTest::newRow("formulas") << "=cmd|' /C calc'!A0"
                                  << "=HYPERLINK(\"http://x\",\"点\")"
                                  << QByteArray("'=cmd|' /C calc'!A0,\"'=HYPERLINK(\"\"http://x\"\",\"\"点\"\")\"");
        QTest::newRow("signs") << "+黄河"
                               << "-1号" << QByteArray("'+黄河,'-1号");
        QTest::newRow("at, tab") << "@河"
                                 << "\t1号" << QByteArray("'@河,'\t1号");
        // Unlike the tab above, a CR makes the field need quotes as well as the mark.
        QTest::newRow("CR") << "河道"
                            << "\r1号" << QByteArray("河道,\"'\r1号\"");
        // An apostrophe before an ordinary character stays as it is, while one before a sign gets
        // another in front. Otherwise reading '=1号 back would take off an apostrophe that belongs
        // to the text.
        QTest::newRow("apostrophes of their own") << "'河"
                                                  << "'=1号" << QByteArray("'河,''=1号");
        // The same rule at its edges: a lone apostrophe has no sign after it and is left alone,
        // and ''- becomes '''-, of which reading removes exactly one.
        QTest::newRow("an apostrophe alone, apostrophes before a sign") << "'"
                                                                        << "''-" << QByteArray("',\'\'\'-");
    }
    void markedTextsComeBackAsTheyWere() {
        QFETCH(QString, category);
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        TestDatabase from(false);
        InsertRow(from.path(), "泥沙", {1, category, name, 2400.0, -1.5, 250.0, 5.0, 0.8, 1.0});
        const QString csv = dir_.filePath("标记.csv");
        const ToolRun exported = runTool({"export-csv", from.path(), "泥沙", "--output", csv});
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
        // The bytes of the file are checked as well as the round trip, since an export and an
        // import that both left out the mark would agree with each other. -1.5 stands unmarked
        // because it is a number.
        QVERIFY2(FileBytes(csv).contains("1," + written + ",2400,-1.5,"), FileBytes(csv).constData());

        TestDatabase to(false);
        // The fresh database has no categories, so without --add-categories the line would be
        // refused.
        const ToolRun imported = runTool({"import-csv", to.path(), "泥沙", csv, "--yes", "--add-categories"});
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err + imported.out));
        QCOMPARE(coefficientBits(to.path(), "泥沙"), coefficientBits(from.path(), "泥沙"));
        // The category list must hold the text without the mark too, not only the record.
        QCOMPARE(to.scalar("SELECT 泥沙名称 FROM tblClass"), category);
        // A preview is enough here: one unchanged record means that 类别 and 名称 were found again as
        // stored. With the mark left on, the line would count as new or be refused.
        const ToolRun again = runTool({"import-csv", to.path(), "泥沙", csv});
        QVERIFY2(again.out.startsWith("新增 0 条、修改 0 条、不变 1 条、拒绝 0 行"), qPrintable(again.out));
    }

    // Through the texts export-csv writes into a fresh database, every
    // coefficient arrives with its bits, the categories with it.
    void coefficientsComeBackToTheBit_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("泥沙") << "泥沙";
        QTest::newRow("水温") << "水温";
    }
    void coefficientsComeBackToTheBit() {
        QFETCH(QString, table);
        TestDatabase from(false);
        // Both ends of the range, values that need 17 digits, and zeros written with either sign;
        // the NULL in the second record has to come back as NULL and not as 0.
        InsertRow(from.path(), "泥沙",
                  {1, "黄河", "名,\"甲\"\n一", 0.1 + 0.2, 2650.0 / 3, kMax, -1.23e-300, -kMax, 0.0});
        InsertRow(from.path(), "泥沙", {2, "长江", "2号", -0.0, 1e-5, QVariant(), 2400.0, 0.8, 5e-324});
        // Both records are called 探头, so the import can tell them apart only by 类别 and 名称
        // together.
        InsertRow(from.path(), "水温", {1, "河道", "探头", 0.1 + 0.2, -1.23e-300});
        InsertRow(from.path(), "水温", {2, "湖泊", "探头", kMax, 2650.0 / 3});
        const QString csv = dir_.filePath(table + "-导出.csv");
        const ToolRun exported = runTool({"export-csv", from.path(), table, "--output", csv});
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));

        TestDatabase to(false);
        const ToolRun imported = runTool({"import-csv", to.path(), table, csv, "--yes", "--add-categories"});
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err + imported.out));
        // The IDs are not part of this comparison, but the texts are, including the name with a
        // comma, quotes and a line break.
        QCOMPARE(coefficientBits(to.path(), table), coefficientBits(from.path(), table));
        // Once more: the same file is now the table, unchanged.
        const ToolRun again = runTool({"import-csv", to.path(), table, csv});
        QVERIFY2(again.out.startsWith("新增 0 条、修改 0 条、不变 2 条、拒绝 0 行"), qPrintable(again.out));
    }
};

// Runs the tests without a GUI application. The moc file has to follow the class because Q_OBJECT
// is used in a .cpp file.
QTEST_GUILESS_MAIN(TestImportCsv)
#include "tst_importcsv.moc"
