#include "csv/CsvImport.h"
#include "db/DbError.h"
#include "history/HistoryRecorder.h"
#include "tests/support/Bits.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"

#include <QStringEncoder>
#include <QTest>

#include <algorithm>
#include <map>

// The import of a coefficient CSV file on a real prepared database: how
// each line is matched and classified, what the plan refuses and why, and
// that only applying it writes, in one transaction, with history.
namespace {

const QString kSedimentHeader = QStringLiteral("类别,名称,A,B,C,K,P,U\n");
const QString kWaterTempHeader = QStringLiteral("类别,名称,K,D\n");

// The plan as one line per file line, in line order: "add 3", "change 2 ID 1",
// "same 4", "refuse 5 <reason>".
QStringList outcomes(const CsvImportPlan& plan) {
    std::map<int, QString> byLine;
    for (const ImportedRecord& record : plan.additions)
        byLine[record.line] = QStringLiteral("add %1").arg(record.line);
    for (const ImportedChange& change : plan.changes)
        byLine[change.record.line] = QStringLiteral("change %1 ID %2").arg(change.record.line).arg(change.id);
    for (const ImportedRecord& record : plan.unchanged)
        byLine[record.line] = QStringLiteral("same %1").arg(record.line);
    for (const RefusedLine& refused : plan.refused)
        byLine[refused.line] = QStringLiteral("refuse %1 %2").arg(refused.line).arg(refused.reason);
    QStringList lines;
    for (const auto& [line, outcome] : byLine)
        lines << outcome;
    return lines;
}

// A refusal is expected by its line and the part of its reason that
// matters; every other outcome exactly.
bool matches(const QString& actual, const QString& expected) {
    if (!expected.startsWith(u"refuse "))
        return actual == expected;
    const QString head = expected.section(u' ', 0, 1) + u' ';
    return actual.startsWith(head) && actual.contains(expected.mid(head.size()));
}

QString outcomeDifference(const QStringList& actual, const QStringList& expected) {
    if (actual.size() == expected.size() && std::equal(actual.begin(), actual.end(), expected.begin(), matches))
        return {};
    return QStringLiteral("got\n  %1\nexpected\n  %2").arg(actual.join("\n  "), expected.join("\n  "));
}

struct Opened {
    Connection connection;
    explicit Opened(const TestDatabase& db) {
        connection.Open(Connection::ConnectionStringFor(db.path()));
        KeepCoefficientHistory(connection);
    }
};

CsvImportPlan plan(const TestDatabase& db, const QString& table, const QByteArray& bytes) {
    Opened opened(db);
    return PlanCsvImport(opened.connection, table, bytes);
}

void apply(const TestDatabase& db, const CsvImportPlan& plan) {
    Opened opened(db);
    ApplyCsvImport(opened.connection, plan);
}

QString planRefusal(const TestDatabase& db, const QString& table, const QByteArray& bytes) {
    try {
        plan(db, table, bytes);
    } catch (const UserError& error) {
        return error.Description();
    }
    return {};
}

}  // namespace

class TestCsvImport : public QObject {
    Q_OBJECT

private slots:
    // On the sample records: 黄河/1号传感器 (ID 1) 2400 300 250 5 0.8 1,
    // 黄河/2号传感器 (ID 2), 长江/3号传感器 (ID 3); 水温 河道/1号探头 5 100.
    void linesAreMatchedByCategoryAndName_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("newCategories");
        const QString one = "黄河,1号传感器,2400,300,250,5,0.8,1\n";
        QTest::newRow("identical") << "泥沙" << kSedimentHeader + one << QStringList{"same 2"} << QStringList{};
        QTest::newRow("one coefficient differs")
            << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,300,250,5,0.8,1.5\n"
            << QStringList{"change 2 ID 1"} << QStringList{};
        QTest::newRow("an empty coefficient differs from a number")
            << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,,250,5,0.8,1\n"
            << QStringList{"change 2 ID 1"} << QStringList{};
        QTest::newRow("a longer text of the same double")
            << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,300,250,5,0.80000000000000004,1\n"
            << QStringList{"same 2"} << QStringList{};
        QTest::newRow("the next double is a change")
            << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,300,250,5,0.8000000000000002,1\n"
            << QStringList{"change 2 ID 1"} << QStringList{};
        QTest::newRow("a new name") << "泥沙" << kSedimentHeader + "黄河,4号传感器,1,2,3,4,5,6\n"
                                    << QStringList{"add 2"} << QStringList{};
        QTest::newRow("the name under another category is another record")
            << "泥沙" << kSedimentHeader + "长江,1号传感器,2400,300,250,5,0.8,1\n"
            << QStringList{"add 2"} << QStringList{};
        QTest::newRow("an ID is read past")
            << "泥沙"
            << "ID,类别,名称,A,B,C,K,P,U\n3,黄河,1号传感器,2400,300,250,5,0.8,1\n99,黄河,新,1,1,1,1,1,1\n"
            << QStringList{"same 2", "add 3"} << QStringList{};
        QTest::newRow("columns in any order, names padded")
            << "泥沙"
            << " U ,P,K,C,B,A,名称,类别\n1,0.8,5,250,300,2400,1号传感器,黄河\n"
            << QStringList{"same 2"} << QStringList{};
        QTest::newRow("unknown categories, each once")
            << "泥沙" << kSedimentHeader + "渭河,甲,1,1,1,1,1,1\n渭河,乙,1,1,1,1,1,1\n洛河,丙,1,1,1,1,1,1\n"
            << QStringList{"add 2", "add 3", "add 4"} << QStringList{"渭河", "洛河"};
        QTest::newRow("no category needs none") << "泥沙" << kSedimentHeader + ",无类别的,1,1,1,1,1,1\n"
                                                << QStringList{"add 2"} << QStringList{};
        QTest::newRow("not a number") << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,abc,250,5,0.8,1\n"
                                      << QStringList{"refuse 2 系数 B:“abc”不是数字"} << QStringList{};
        QTest::newRow("a decimal comma") << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,300,250,5,\"0,8\",1\n"
                                         << QStringList{"refuse 2 系数 P:“0,8”不是数字"} << QStringList{};
        QTest::newRow("beyond a double") << "泥沙" << kSedimentHeader + "黄河,1号传感器,1e400,300,250,5,0.8,1\n"
                                         << QStringList{"refuse 2 系数 A:“1e400”超出了双精度数的范围"} << QStringList{};
        QTest::newRow("not finite") << "泥沙" << kSedimentHeader + "黄河,1号传感器,inf,300,250,5,0.8,1\n"
                                    << QStringList{"refuse 2 不是有限的数"} << QStringList{};
        QTest::newRow("too few fields") << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,300\n"
                                        << QStringList{"refuse 2 只有 4 个字段,第 1 行的列有 8 个"} << QStringList{};
        QTest::newRow("too many fields") << "泥沙" << kSedimentHeader + "黄河,1号传感器,2400,300,250,5,0.8,1,9\n"
                                         << QStringList{"refuse 2 有 9 个字段"} << QStringList{};
        QTest::newRow("an empty name") << "泥沙" << kSedimentHeader + "黄河,  ,1,1,1,1,1,1\n"
                                       << QStringList{"refuse 2 名称为空"} << QStringList{};
        QTest::newRow("the same record twice: neither line is taken")
            << "泥沙" << kSedimentHeader + one + "黄河,新,1,1,1,1,1,1\n" + "黄河,1号传感器,1,1,1,1,1,1\n"
            << QStringList{"refuse 2 出现了不止一次(第 2、4 行)", "add 3", "refuse 4 出现了不止一次(第 2、4 行)"}
            << QStringList{};
        QTest::newRow("line numbers count the breaks inside quotes; blank lines are read past")
            << "泥沙" << kSedimentHeader + "黄河,\"上\r\n下\",1,1,1,1,1,1\r\n\r\n,,,,,,,\n黄河,1号传感器,x,1,1,1,1,1\n"
            << QStringList{"add 2", "refuse 6 “x”不是数字"} << QStringList{};
        QTest::newRow("水温") << "水温"
                              << kWaterTempHeader + "河道,1号探头,5,100\n河道,2号探头,4.5,103\n湖泊,新探头,1,2\n"
                              << QStringList{"same 2", "change 3 ID 2", "add 4"} << QStringList{"湖泊"};
    }
    void linesAreMatchedByCategoryAndName() {
        QFETCH(QString, table);
        QFETCH(QString, csv);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, newCategories);
        TestDatabase db;
        const CsvImportPlan planned = plan(db, table, csv.toUtf8());
        const QString difference = outcomeDifference(outcomes(planned), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(planned.newCategories, newCategories);
    }

    // More lines than a sheet of standards may have, in an order unlike
    // the table's: each line is found among the table's records by its key,
    // every change gets its history row, every addition its row.
    void manyLinesEachFindTheirRecord() {
        TestDatabase db(false);
        constexpr int kRecords = 120000;
        db.exec(
            QString("INSERT INTO tblClass (id, 泥沙名称) VALUES (1, '黄河'); "
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) SELECT '黄河', 'S' || i, i, 1, 1, 1, 1, 1 FROM n")
                .arg(kRecords - 1));
        // Backwards: every third an addition, every third a change, the
        // rest as the table holds them.
        QByteArray csv = kSedimentHeader.toUtf8();
        for (int i = kRecords - 1; i >= 0; --i) {
            const int kind = i % 3;
            const QString name = kind == 0 ? QString("新%1").arg(i) : QString("S%1").arg(i);
            csv += QString("黄河,%1,%2,1,1,1,1,1\n")
                       .arg(name)
                       .arg(QString::number(kind == 1 ? i + 0.5 : i, 'f', 1))
                       .toUtf8();
        }
        const CsvImportPlan planned = plan(db, "泥沙", csv);
        QCOMPARE(CsvImportSummary(planned), QString("新增 40000 条、修改 40000 条、不变 40000 条、拒绝 0 行"));
        for (const ImportedChange& change : planned.changes)
            QCOMPARE(change.before.front().toDouble() + 0.5, *change.record.coefficients.front());
        apply(db, planned);
        QCOMPARE(db.count("泥沙"), kRecords + 40000);
        QCOMPARE(db.count("泥沙历史"), 40000);
        QCOMPARE(db.count("泥沙历史 h JOIN 泥沙 r ON r.ID = h.ID", "r.A = h.A + 0.5"), 40000);
        QCOMPARE(db.count("泥沙", "名称 LIKE '新%' AND A = CAST(substr(名称, 2) AS REAL)"), 40000);
    }

    void aChangeKeepsTheOldAndTheNewValues() {
        TestDatabase db;
        const CsvImportPlan planned =
            plan(db, "泥沙", (kSedimentHeader + "黄河,1号传感器,2411,300,,5,0.30000000000000004,1\n").toUtf8());
        QCOMPARE(planned.changes.size(), size_t(1));
        const ImportedChange& change = planned.changes.front();
        QCOMPARE(change.before, QVariantList({2400.0, 300.0, 250.0, 5.0, 0.8, 1.0}));
        QCOMPARE(change.record.coefficients[0], std::optional<double>(2411.0));
        QVERIFY(!change.record.coefficients[2]);
        QCOMPARE(ChangeText(planned, change),
                 QString("第 2 行 黄河 / 1号传感器(ID 1):A 2400 → 2411,C 250 → 空,P 0.8 → 0.30000000000000004"));
        QCOMPARE(CsvImportSummary(planned), QString("新增 0 条、修改 1 条、不变 0 条、拒绝 0 行"));
    }

    void aNameTheTableHoldsTwiceIsRefused() {
        TestDatabase db;
        db.exec("INSERT INTO 泥沙 (类别, 名称, A) VALUES ('黄河', '1号传感器', 1)");
        const CsvImportPlan planned = plan(db, "泥沙", (kSedimentHeader + "黄河,1号传感器,1,1,1,1,1,1\n").toUtf8());
        const QString difference =
            outcomeDifference(outcomes(planned), {"refuse 2 表中有 2 条类别为“黄河”、名称为“1号传感器”的记录"});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void aFileTheImportCannotReadIsRefusedWhole_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("an unknown column") << "泥沙" << QString("类别,名称,A,B,C,K,P,U,备注\n").toUtf8()
                                           << "CSV 文件第 1 行的列“备注”不是表 泥沙 的列";
        QTest::newRow("a coefficient of the other table")
            << "水温" << kSedimentHeader.toUtf8() << "CSV 文件第 1 行的列“A”不是表 水温 的列";
        QTest::newRow("missing columns") << "泥沙" << QString("类别,名称,A,B,C,U\n").toUtf8()
                                         << "CSV 文件第 1 行缺少列 K、P。";
        QTest::newRow("no 名称") << "水温" << QString("类别,K,D\n").toUtf8() << "缺少列 名称。";
        QTest::newRow("a column twice") << "水温" << QString("类别,名称,K,D,K\n").toUtf8()
                                        << "CSV 文件第 1 行的列“K”出现了两次。";
        QTest::newRow("an empty file") << "泥沙" << QByteArray() << "第 1 行应是列名";
        QTest::newRow("neither UTF-8 nor GBK") << "泥沙" << QByteArray("\xEF\xBB\xBF\xFF\n") << "不是 UTF-8";
        QTest::newRow("not a coefficient table") << "tblClass" << kSedimentHeader.toUtf8() << "表“tblClass”不是系数表";
    }
    void aFileTheImportCannotReadIsRefusedWhole() {
        QFETCH(QString, table);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        TestDatabase db;
        const QString refusal = planRefusal(db, table, bytes);
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));
    }

    // A hostile file's texts reach the preview and the terminal written
    // out, wherever they are quoted: an addition, a new category, a refusal,
    // a header refused whole. The file's texts themselves are kept.
    void fileTextsAreShownEscaped_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("kept");  // a name as the plan holds it; "" for none
        const QByteArray header = kSedimentHeader.toUtf8();
        QTest::newRow("BEL in a name") << header + "黄河,名\a称,1,1,1,1,1,1\n"
                                       << "第 2 行 黄河 / 名\\x07称:A=1"
                                       << "名\a称";
        QTest::newRow("ESC in a new category") << header + "\x1B[2J河,1号,1,1,1,1,1,1\n"
                                               << "新类别 \\x1B[2J河"
                                               << "1号";
        QTest::newRow("a right-to-left override in a name") << header + "黄河,1号\u202Ecba,1,1,1,1,1,1\n"
                                                            << "黄河 / 1号\\u202Ecba:"
                                                            << "1号\u202Ecba";
        QTest::newRow("a line break in a quoted name") << header + "黄河,\"上\n下\",1,1,1,1,1,1\n"
                                                       << "第 2 行 黄河 / 上\\x0A下:"
                                                       << "上\n下";
        QTest::newRow("ESC in a coefficient") << header + "黄河,1号,1\x1B[31m,1,1,1,1,1\n"
                                              << "第 2 行:系数 A:“1\\x1B[31m”不是数字"
                                              << "";
        QTest::newRow("BEL in a record twice") << header + "黄河,名\a,1,1,1,1,1,1\n黄河,名\a,2,1,1,1,1,1\n"
                                               << "名称“名\\x07”在文件中出现了不止一次"
                                               << "";
        QTest::newRow("BEL in a header") << QByteArray("类别,名称,A,B,C,K,P,U,X\a\n") << "列“X\\x07”不是表 泥沙 的列"
                                         << "";
    }
    void fileTextsAreShownEscaped() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QString, kept);
        TestDatabase db;
        QStringList texts;
        try {
            const CsvImportPlan planned = plan(db, "泥沙", bytes);
            for (const ImportedRecord& addition : planned.additions) {
                texts << AdditionText(planned, addition);
                QCOMPARE(addition.name, kept);
            }
            for (const RefusedLine& refused : planned.refused)
                texts << RefusedLineText(refused);
            texts << "新类别 " + NewCategoriesText(planned);
        } catch (const UserError& error) {
            texts << error.Description();
        }
        const QString all = texts.join(u'\n');
        QVERIFY2(all.contains(shown), qPrintable(all));
        for (const QString& text : texts)
            for (const QChar c : text)
                QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                         qPrintable(QString::number(c.unicode(), 16) + " in " + text));
    }

    // A spreadsheet on Chinese Windows saves GBK; others save UTF-8 with or
    // without the mark: the same lines in each.
    void everyEncodingGivesTheSamePlan_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = kSedimentHeader + "黄河,1号传感器,2411,300,250,5,0.8,1\n渭河,“新”,1,1,1,1,1,1\n";
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("GBK") << QByteArray(QStringEncoder("GBK").encode(text));
    }
    void everyEncodingGivesTheSamePlan() {
        QFETCH(QByteArray, bytes);
        TestDatabase db;
        const CsvImportPlan planned = plan(db, "泥沙", bytes);
        QCOMPARE(outcomes(planned), QStringList({"change 2 ID 1", "add 3"}));
        QCOMPARE(planned.additions.front().name, QString("“新”"));
        QCOMPARE(planned.newCategories, QStringList({"渭河"}));
    }

    void planningWritesNothing() {
        TestDatabase db;
        const QByteArray before = FileBytes(db.path());
        const CsvImportPlan planned =
            plan(db, "泥沙", (kSedimentHeader + "黄河,1号传感器,2411,300,250,5,0.8,1\n渭河,新,1,1,1,1,1,1\n").toUtf8());
        QVERIFY(planned.HasWrites());
        QCOMPARE(FileBytes(db.path()), before);
    }

    // The changed record's old values go to its history, as with an edit in
    // the window; an addition has no earlier version.
    void applyingWritesTheLinesWithHistory() {
        TestDatabase db;
        apply(db,
              plan(db, "泥沙",
                   (kSedimentHeader + "黄河,1号传感器,2411,300,250,5,0.8,1\n黄河,2号传感器,2300,280,240,4,0.85,1.02\n"
                                      "长江,4号传感器,1,2,,4,5,6\n")
                       .toUtf8()));
        QCOMPARE(db.scalar("SELECT group_concat(ID || ':' || A, ' ') FROM 泥沙"), QString("1:2411.0 2:2300.0 3:2500.0 "
                                                                                          "4:1.0"));
        QCOMPARE(db.scalar("SELECT 类别 || 名称 || B || ifnull(C, '空') || U FROM 泥沙 WHERE ID = 4"),
                 QString("长江4号传感器2.0空6.0"));
        QCOMPARE(db.scalar("SELECT group_concat(操作 || ID || ':' || A || ',' || B, ' ') FROM 泥沙历史"),
                 QString("修改1:2400.0,300.0"));
        QVERIFY(!db.scalar("SELECT 用户 FROM 泥沙历史").isEmpty());
        QCOMPARE(db.count("tblClass"), 2);
    }

    void newCategoriesAreAddedOnlyWhenChosen_data() {
        QTest::addColumn<bool>("addCategories");
        QTest::newRow("added") << true;
        QTest::newRow("not added") << false;
    }
    void newCategoriesAreAddedOnlyWhenChosen() {
        QFETCH(bool, addCategories);
        TestDatabase db;
        const CsvImportPlan planned =
            plan(db, "水温", (kWaterTempHeader + "湖泊,甲,1,2\n河道,乙,3,4\n湖泊,丙,5,6\n").toUtf8());
        const CsvImportPlan chosen = addCategories ? planned : planned.WithoutNewCategories();
        if (!addCategories) {
            const QString difference = outcomeDifference(
                outcomes(chosen), {"refuse 2 类别“湖泊”不在水温的类别中", "add 3", "refuse 4 类别“湖泊”"});
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QVERIFY(chosen.newCategories.isEmpty());
        }
        apply(db, chosen);
        QCOMPARE(db.scalar("SELECT group_concat(id || 水温, ' ') FROM tblSubject"),
                 addCategories ? QString("1河道 2水库 3湖泊") : QString("1河道 2水库"));
        QCOMPARE(db.scalar("SELECT group_concat(名称, ' ') FROM 水温 WHERE ID > 3"),
                 addCategories ? QString("甲 乙 丙") : QString("乙"));
    }

    // Between the preview and 导入 another program may change the table:
    // then nothing of the plan is written, not even its categories.
    void aPlanTheTableNoLongerFitsWritesNothing_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the changed record changed") << "UPDATE 泥沙 SET A = 1 WHERE ID = 1";
        QTest::newRow("the changed record is gone") << "DELETE FROM 泥沙 WHERE ID = 1";
        QTest::newRow("the added record is there") << "INSERT INTO 泥沙 (类别, 名称) VALUES ('黄河', '新')";
        QTest::newRow("the new category is there") << "INSERT INTO tblClass VALUES (9, '渭河')";
        QTest::newRow("an unchanged record changed") << "UPDATE 泥沙 SET U = 2 WHERE ID = 3";
    }
    void aPlanTheTableNoLongerFitsWritesNothing() {
        QFETCH(QString, meanwhile);
        TestDatabase db;
        const CsvImportPlan planned =
            plan(db, "泥沙",
                 (kSedimentHeader + "黄河,1号传感器,2411,300,250,5,0.8,1\n黄河,新,1,1,1,1,1,1\n渭河,甲,1,1,1,1,1,1\n"
                                    "长江,3号传感器,2500,310,260,6,0.75,1\n")
                     .toUtf8());
        db.exec(meanwhile);
        const QByteArray before = FileBytes(db.path());
        try {
            apply(db, planned);
            QFAIL("a plan the table no longer fits was applied");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("没有导入任何记录"), qPrintable(error.Description()));
        }
        QCOMPARE(FileBytes(db.path()), before);
    }

    // The rows export-csv writes, read back, are the table unchanged to the bit.
    void theExportedTableImportsUnchanged() {
        TestDatabase db(false);
        db.exec("INSERT INTO tblClass VALUES (1, '黄河')");
        db.exec(
            "INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) VALUES ('黄河', '名,\"甲\"\n一', 0.1 + 0.2, 2650.0 / 3, "
            "1.7976931348623157e308, -1.23e-300, 4.9406564584124654e-324, NULL), (NULL, '无类别', 1, 2, 3, 4, 5, 6)");
        Opened opened(db);
        const CsvImportPlan planned =
            PlanCsvImport(opened.connection, "泥沙", CsvBytes(CoefficientTableCsv(opened.connection, "泥沙")));
        QCOMPARE(outcomes(planned), QStringList({"same 2", "same 4"}));
        QCOMPARE(BitsOf(*planned.unchanged.front().coefficients[0]), BitsOf(0.1 + 0.2));
    }
};

QTEST_GUILESS_MAIN(TestCsvImport)
#include "tst_csvimport.moc"
