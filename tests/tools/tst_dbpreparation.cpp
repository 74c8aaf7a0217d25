#include "calc/MeasurementRun.h"
#include "db/DbError.h"
#include "db/ServerLink.h"
#include "db/Sqlite.h"
#include "schema/Schema.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ToolRun.h"
#include "tools/DbCopy.h"
#include "tools/DbPreparation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList columnsOf(const QString& path, const QString& table) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement info(db, "SELECT name FROM pragma_table_info(?1)");
    info.bind(1, table);
    QStringList columns;
    while (info.step())
        columns << info.value(0).toString();
    return columns;
}

int rowsOf(const QString& path, const QString& sql) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement count(db, sql);
    count.step();
    return count.value(0).toInt();
}

void writeDatabase(const QString& path, const QString& sql) {
    SqliteDatabase db(path, SqliteDatabase::Mode::Create);
    db.exec(sql);
}

// A database as an older program left it: the tables in order but not
// STRICT, so that a coefficient cell may hold any text.
const char* const kOlderRows = R"SQL(
INSERT INTO tblClass VALUES (1, CAST(X'BBC6BAD3' AS TEXT));
INSERT INTO tblSubject VALUES (1, '河道');
INSERT INTO 泥沙 VALUES (1, CAST(X'BBC6BAD3' AS TEXT), '1号', 2400, 300, 250, 5, 0.8, 1);
INSERT INTO 泥沙 VALUES (2, '长江', '2号', 'abc', 300, 250, 5, 0.8, 1);
INSERT INTO 水温 VALUES (3, '河道', '探头', 5, 100);
)SQL";

void writeOlderDatabase(const QString& path, const QString& rows) {
    writeDatabase(path, SchemaSql().replace(" STRICT", "") + rows);
}

// The cells of one column exactly as the file keeps them.
QStringList hexCells(const QString& path, const QString& table, const QString& column) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement select(
        db, QString("SELECT typeof(\"%1\") || ':' || hex(\"%1\") FROM \"%2\" ORDER BY 1").arg(column, table));
    QStringList cells;
    while (select.step())
        cells << select.value(0).toString();
    return cells;
}

// fileSizeLimit > 0 runs the tool as on a disk that takes only so many bytes.
ToolRun runTool(const QStringList& args, rlim_t fileSizeLimit = 0) {
    if (fileSizeLimit == 0)
        return RunTool(DBTOOL_PATH, args);
    return RunTool(DBTOOL_PATH, args, [fileSizeLimit] {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
}

}  // namespace

class TestDbPreparation : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initCreatesTablesInColumnOrder() {
        const QString file = path("plain.mdb");
        DbPreparation::Init(file, false);
        QCOMPARE(columnsOf(file, "泥沙"), QStringList({"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"}));
        QCOMPARE(columnsOf(file, "水温"), QStringList({"ID", "类别", "名称", "K", "D"}));
        QCOMPARE(columnsOf(file, "tblClass"), QStringList({"id", "泥沙名称"}));
        QCOMPARE(columnsOf(file, "tblSubject"), QStringList({"id", "水温"}));
        QCOMPARE(rowsOf(file, "SELECT count(*) FROM 泥沙"), 0);
        QVERIFY(DbPreparation::Check(file).isEmpty());
    }

    void databaseFillsIdAndRefusesTextInNumbers() {
        const QString file = path("strict.mdb");
        DbPreparation::Init(file, false);
        SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
        db.exec("INSERT INTO 水温 (类别, 名称, K, D) VALUES ('a', 'b', 1, 2)");
        QCOMPARE(rowsOf(file, "SELECT ID FROM 水温"), 1);
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec("INSERT INTO 水温 (K) VALUES ('abc')"));
    }

    void sampleHoldsTheWorkedExamples() {
        const QString file = path("sample.mdb");
        DbPreparation::Init(file, true);
        QCOMPARE(rowsOf(file,
                        "SELECT count(*) FROM 泥沙 WHERE A = 2400 AND B = 300 AND C = 250 AND K = 5 "
                        "AND P = 0.8 AND U = 1 AND 类别 IN (SELECT 泥沙名称 FROM tblClass)"),
                 1);
        QCOMPARE(rowsOf(file,
                        "SELECT count(*) FROM 水温 WHERE K = 5 AND D = 100 "
                        "AND 类别 IN (SELECT 水温 FROM tblSubject)"),
                 1);
        QVERIFY(rowsOf(file, "SELECT count(*) FROM tblClass") > 0);
    }

    // A failed init leaves neither the target nor its temporary, so that the
    // next try, on a disk with room, succeeds.
    void aFailedInitLeavesNothing() {
        QTemporaryDir folder;
        const QString file = folder.filePath("Data.mdb");
        ToolRun full = runTool({"init", "--sample", file}, 2048);
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.err.startsWith("错误: "), qPrintable(full.err));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        ToolRun retry = runTool({"init", "--sample", file});
        QCOMPARE(retry.exitCode, 0);
        QVERIFY(rowsOf(file, "SELECT count(*) FROM 泥沙") > 0);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"Data.mdb"}));
    }

    void initRefusesToOverwrite() {
        const QString file = path("existing.mdb");
        QVERIFY(WriteFile(file, "keep me"));
        QVERIFY_THROWS_EXCEPTION(DbError, DbPreparation::Init(file, true));
        QCOMPARE(FileBytes(file), QByteArray("keep me"));
        QVERIFY_THROWS_EXCEPTION(DbError, DbPreparation::Init(path("no/such/folder/x.mdb"), false));
    }

    void checkFindsEveryProblem_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("problems");
        const QString sediment = "CREATE TABLE 泥沙(ID, 类别, 名称, A REAL, B REAL, C REAL, K REAL, P REAL, U REAL);";
        QTest::newRow("coefficients swapped")
            << "CREATE TABLE tblClass(id, 泥沙名称); CREATE TABLE tblSubject(id, 水温);" + sediment +
                   "CREATE TABLE 水温(ID, 名称, 类别, D REAL, K REAL);"
            << QStringList({"表 水温 的列 K 应在第 3 位,实际在第 4 位", "表 水温 的列 D 应在第 4 位,实际在第 3 位"});
        QTest::newRow("missing table and column")
            << "CREATE TABLE tblClass(id); CREATE TABLE 泥沙(ID, 类别, 名称, A REAL, B REAL, C REAL, K REAL, P REAL, "
               "U REAL, extra); CREATE TABLE 水温(ID, 类别, 名称, K REAL, D REAL);"
            << QStringList({"表 tblClass 缺少列 泥沙名称", "缺少表 tblSubject"});
        // 类别 at position 2 is allowed: 类别 and 名称 may swap.
        QTest::newRow("column in front")
            << "CREATE TABLE tblClass(id, 泥沙名称); CREATE TABLE tblSubject(id, 水温);"
               "CREATE TABLE 泥沙(x, ID, 类别, 名称, A REAL, B REAL, C REAL, K REAL, P REAL, U REAL);"
               "CREATE TABLE 水温(ID, 类别, 名称, K REAL, D REAL);"
            << QStringList({"表 泥沙 的列 ID 应在第 0 位,实际在第 1 位", "表 泥沙 的列 名称 应在第 2 位,实际在第 3 位",
                            "表 泥沙 的列 A 应在第 3 位,实际在第 4 位", "表 泥沙 的列 B 应在第 4 位,实际在第 5 位",
                            "表 泥沙 的列 C 应在第 5 位,实际在第 6 位", "表 泥沙 的列 K 应在第 6 位,实际在第 7 位",
                            "表 泥沙 的列 P 应在第 7 位,实际在第 8 位", "表 泥沙 的列 U 应在第 8 位,实际在第 9 位"});
        QTest::newRow("coefficients without REAL")
            << "CREATE TABLE tblClass(id, 泥沙名称); CREATE TABLE tblSubject(id, 水温);" + sediment +
                   "CREATE TABLE 水温(ID, 类别, 名称, K, D NUMERIC);"
            << QStringList({"表 水温 的系数列 K 应为 REAL 类型,实际声明为“”",
                            "表 水温 的系数列 D 应为 REAL 类型,实际声明为“NUMERIC”"});
        // No history table is sound; a history table that would not take the
        // record's values is not.
        // Among the numbers of 率定点, a count and a text are no coefficients.
        QTest::newRow("calibration points without REAL")
            << "CREATE TABLE tblClass(id, 泥沙名称); CREATE TABLE tblSubject(id, 水温);" + sediment +
                   "CREATE TABLE 水温(ID, 类别, 名称, K REAL, D REAL);"
                   "CREATE TABLE 率定点(点ID INTEGER, 率定ID INTEGER, 序号 INTEGER, 已知值 REAL, 电压, 读数次数 "
                   "INTEGER, "
                   "电压标准差 REAL, 分段 TEXT, 计算值 REAL, 残差 NUMERIC, 使用 TEXT);"
            << QStringList({"表 率定点 的系数列 电压 应为 REAL 类型,实际声明为“”",
                            "表 率定点 的系数列 残差 应为 REAL 类型,实际声明为“NUMERIC”"});
        QTest::newRow("history without its coefficients")
            << "CREATE TABLE tblClass(id, 泥沙名称); CREATE TABLE tblSubject(id, 水温);" + sediment +
                   "CREATE TABLE 水温(ID, 类别, 名称, K REAL, D REAL);"
                   "CREATE TABLE 水温历史(历史ID, 操作, 时间, 用户, 计算机, ID, 类别, 名称, K REAL);"
            << QStringList({"表 水温历史 缺少列 D"});
    }
    void checkFindsEveryProblem() {
        QFETCH(QString, sql);
        QFETCH(QStringList, problems);
        const QString file = path(QString("check_%1.mdb").arg(QTest::currentDataTag()));
        writeDatabase(file, sql);
        const QByteArray before = FileBytes(file);
        QCOMPARE(DbPreparation::Check(file), problems);
        QCOMPARE(FileBytes(file), before);
    }

    void commandLine() {
        const QString file = path("cli.mdb");
        ToolRun init = runTool({"init", "--sample", file});
        QCOMPARE(init.exitCode, 0);
        ToolRun again = runTool({"init", file});
        QVERIFY(again.exitCode != 0);
        QVERIFY(again.err.contains("不会覆盖"));
        // A file has neither the server's stamps nor its CONNECT right: nothing to say of them.
        const ToolRun sound = runTool({"check", file});
        QCOMPARE(sound.exitCode, 0);
        QCOMPARE(sound.out, "正常: " + file + "\n");

        const QString swapped = path("swapped.mdb");
        writeDatabase(swapped,
                      "CREATE TABLE tblClass(id, 泥沙名称); CREATE TABLE tblSubject(id, 水温);"
                      "CREATE TABLE 泥沙(ID, 类别, 名称, B REAL, A REAL, C REAL, K REAL, P REAL, U REAL);"
                      "CREATE TABLE 水温(ID, 类别, 名称, K REAL, D REAL);");
        ToolRun check = runTool({"check", swapped});
        QCOMPARE(check.exitCode, 1);
        QCOMPARE(check.out.split('\n', Qt::SkipEmptyParts).size(), 2);
    }

    // An older file lacks the tables of what the program has kept since:
    // check says what it does not keep, upgrade adds them without touching
    // a row, and then the file is as init makes it.
    void upgradeAddsWhatAnOlderFileLacks_data() {
        QTest::addColumn<QStringList>("lacking");
        QTest::addColumn<QString>("notKept");
        QTest::newRow("before the history")
            << QStringList{"泥沙历史", "水温历史", "测量记录", "测量读数", "率定记录", "率定点"}
            << "不保存修改历史、测量记录和率定记录";
        QTest::newRow("before the log") << QStringList{"测量记录", "测量读数", "率定记录", "率定点"}
                                        << "不保存测量记录和率定记录";
        QTest::newRow("before the calibrations") << QStringList{"率定记录", "率定点"} << "不保存率定记录";
        QTest::newRow("before the rules and checks")
            << QStringList{"率定规则", "率定检查"} << "不保存率定规则和率定检查";
        QTest::newRow("before the station") << QStringList{"测站记录"} << "不保存测站记录";
    }
    void upgradeAddsWhatAnOlderFileLacks() {
        QFETCH(QStringList, lacking);
        QFETCH(QString, notKept);
        const QString file = path(QString("older-%1.mdb").arg(QTest::currentDataTag()));
        DbPreparation::Init(file, true);
        {
            SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
            for (const QString& table : lacking)
                db.exec("DROP TABLE " + table);
            db.exec("VACUUM");
            db.exec("INSERT INTO 泥沙 (类别, 名称, A) VALUES ('长江', '旧记录', 0.30000000000000004)");
        }
        const auto everyRow = [&] {
            QStringList rows;
            SqliteDatabase db(file, SqliteDatabase::Mode::ReadOnly);
            for (const char* table : {"tblClass", "tblSubject", "泥沙", "水温"}) {
                SqliteStatement select(db, QString("SELECT rowid, * FROM %1").arg(table));
                while (select.step()) {
                    QStringList values;
                    for (int c = 0; c < select.columnCount(); ++c)
                        values << select.value(c).toString() + "/" + select.value(c).typeName();
                    rows << values.join('|');
                }
            }
            return rows;
        };
        const QStringList before = everyRow();
        ToolRun check = runTool({"check", file});
        QCOMPARE(check.exitCode, 0);
        const QString said = notKept + "(缺少表 " + lacking.join("、") + "),可用 veradun-dbtool upgrade 添加。";
        QVERIFY2(check.out.contains(said), qPrintable(check.out));

        ToolRun upgrade = runTool({"upgrade", file});
        QCOMPARE(upgrade.exitCode, 0);
        QVERIFY2(upgrade.out.contains("已添加表 " + lacking.join("、") + ":"), qPrintable(upgrade.out));
        QCOMPARE(everyRow(), before);
        QCOMPARE(columnsOf(file, "泥沙历史"), QStringList({"历史ID", "操作", "时间", "用户", "计算机", "ID", "类别",
                                                           "名称", "A", "B", "C", "K", "P", "U"}));
        QCOMPARE(columnsOf(file, "水温历史"),
                 QStringList({"历史ID", "操作", "时间", "用户", "计算机", "ID", "类别", "名称", "K", "D"}));
        QCOMPARE(columnsOf(file, "测量记录"), QStringList({"测量ID",   "时间",
                                                           "用户",     "计算机",
                                                           "来源",     "表",
                                                           "记录ID",   "类别",
                                                           "名称",     "报告",
                                                           "A",        "B",
                                                           "C",        "K",
                                                           "P",        "U",
                                                           "D",        "平均电压",
                                                           "平均结果", "率定状态",
                                                           "率定ID",   "超出率定范围",
                                                           "原测量ID", "说明"}));
        QCOMPARE(columnsOf(file, "测量读数"), QStringList({"读数ID", "测量ID", "序号", "电压", "结果"}));
        QCOMPARE(columnsOf(file, "率定记录"),
                 QStringList({"率定ID", "时间",     "用户",     "计算机",     "表",         "记录ID",   "类别",
                              "名称",   "A",        "B",        "C",          "K",          "P",        "U",
                              "D",      "阈值方式", "上段点数", "下段点数",   "单段点数",   "上段R2",   "下段R2",
                              "单段R2", "RMSE",     "最大残差", "已知值下限", "已知值上限", "电压下限", "电压上限",
                              "说明",   "原因",     "类型",     "证书编号",   "率定单位",   "原A"}));
        QCOMPARE(columnsOf(file, "率定规则"),
                 QStringList({"规则ID", "表", "有效天数", "检查允许误差", "误差方式", "检查间隔天数"}));
        QCOMPARE(columnsOf(file, "率定检查"),
                 QStringList({"检查ID", "时间", "用户", "计算机", "表", "记录ID", "已知值", "电压", "读数次数",
                              "计算值", "误差", "允许误差", "结论", "说明"}));
        QCOMPARE(columnsOf(file, "率定点"), QStringList({"点ID", "率定ID", "序号", "已知值", "电压", "读数次数",
                                                         "电压标准差", "分段", "计算值", "残差", "使用"}));
        QCOMPARE(columnsOf(file, "测站记录"),
                 QStringList({"测站记录ID", "站点", "测量", "计划时间", "开始", "结束", "结果", "原因", "测量ID"}));
        check = runTool({"check", file});
        QVERIFY2(!check.out.contains("不保存"), qPrintable(check.out));
        QVERIFY(runTool({"upgrade", file}).out.contains("已是最新"));
    }

    // A slot of a station's measurement is done once: the file itself
    // refuses its second row, whatever writes it, an upgraded file too.
    void aStationSlotHasOneRow_data() {
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("made by init") << false;
        QTest::newRow("added by upgrade") << true;
    }
    void aStationSlotHasOneRow() {
        QFETCH(bool, upgraded);
        const QString file = path(QString("slots-%1.mdb").arg(QTest::currentDataTag()));
        DbPreparation::Init(file, false);
        if (upgraded) {
            SqliteDatabase(file, SqliteDatabase::Mode::ReadWrite).exec("DROP TABLE 测站记录");
            QCOMPARE(DbPreparation::Upgrade(file).tables, QStringList{"测站记录"});
        }
        SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
        const QString slot =
            "INSERT INTO 测站记录 (站点, 测量, 计划时间, 结果) VALUES ('河岸1', '%1', "
            "'2027-01-04T08:10:00Z', '缺测')";
        db.exec(slot.arg("浊度"));
        db.exec(slot.arg("水温"));  // another measurement of the same slot
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec(slot.arg("浊度")));
    }

    // A file from before the calibrations' kinds, rules and checks: the
    // columns added later are missing and so are the two tables. check
    // calls it sound and says what upgrade adds; copy from it leaves the
    // columns empty, copy into it refuses a source that has them; upgrade
    // adds both, every row kept as it was and the new columns empty.
    void upgradeAddsTheColumnsAddedLater() {
        const QString file = path("before-validity.mdb");
        DbPreparation::Init(file, true);
        {
            SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
            db.exec("DROP TABLE 率定规则; DROP TABLE 率定检查");
            for (const char* column : {"率定状态", "率定ID", "超出率定范围", "原测量ID", "说明"})
                db.exec(QString("ALTER TABLE 测量记录 DROP COLUMN \"%1\"").arg(column));
            for (const char* column : {"类型", "证书编号", "率定单位", "原A"})
                db.exec(QString("ALTER TABLE 率定记录 DROP COLUMN \"%1\"").arg(column));
            db.exec(
                "INSERT INTO 测量记录 (时间, 表, 记录ID, 平均结果) VALUES ('2026-01-02T03:04:05Z', '泥沙', 1, "
                "0.30000000000000004)");
            db.exec(
                "INSERT INTO 率定记录 (时间, 表, 记录ID, A, 原因) VALUES ('2026-01-01T00:00:00Z', '泥沙', 1, "
                "2400.5, '年度率定')");
        }
        const auto rows = [&](const QString& table, const QString& columns) {
            SqliteDatabase db(file, SqliteDatabase::Mode::ReadOnly);
            SqliteStatement select(db, QString("SELECT %1 FROM %2 ORDER BY 1").arg(columns, table));
            QStringList found;
            while (select.step()) {
                QStringList values;
                for (int c = 0; c < select.columnCount(); ++c)
                    values << select.value(c).toString() + "/" + select.value(c).typeName();
                found << values.join('|');
            }
            return found;
        };
        const QString runColumns = "测量ID, 时间, 表, 记录ID, 平均结果";
        const QString calibrationColumns = "率定ID, 时间, 表, 记录ID, A, 原因";
        const QStringList runsBefore = rows("测量记录", runColumns);
        const QStringList calibrationsBefore = rows("率定记录", calibrationColumns);

        ToolRun check = runTool({"check", file});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.contains("正常: "), qPrintable(check.out));
        QVERIFY2(check.out.contains("不保存率定规则和率定检查(缺少表 率定规则、率定检查)"), qPrintable(check.out));
        QVERIFY2(check.out.contains("表 测量记录 的列 率定状态、率定ID、超出率定范围、原测量ID、说明 还没有"),
                 qPrintable(check.out));
        QVERIFY2(check.out.contains("表 率定记录 的列 类型、证书编号、率定单位、原A 还没有"), qPrintable(check.out));

        // Out of the older file: the target's new columns stay empty.
        const QString newer = path("newer-from-older.mdb");
        DbPreparation::Init(newer, false);
        DbPreparation::Copy(file, newer);
        QCOMPARE(rowsOf(newer, "SELECT count(*) FROM 测量记录 WHERE 率定状态 IS NULL AND 说明 IS NULL"), 1);
        QCOMPARE(rowsOf(newer, "SELECT count(*) FROM 率定记录 WHERE 类型 IS NULL AND A = 2400.5"), 1);
        // Into it: the values of the source's new columns would be lost.
        const QString source = path("newer-source.mdb");
        DbPreparation::Init(source, false);
        writeDatabase(source,
                      "DROP TABLE 率定规则; DROP TABLE 率定检查; "
                      "INSERT INTO 测量记录 (时间, 率定状态) VALUES ('2026-01-02T03:04:05Z', '有效')");
        const QString olderTarget = path("older-target.mdb");
        QVERIFY(QFile::copy(file, olderTarget));
        writeDatabase(olderTarget,
                      "DELETE FROM 测量记录; DELETE FROM 率定记录; DELETE FROM 泥沙; DELETE FROM 水温; "
                      "DELETE FROM tblClass; DELETE FROM tblSubject");
        const ToolRun refused = runTool({"copy", source, olderTarget});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("目标数据库的表 测量记录 没有列 率定状态") &&
                     refused.err.contains("请先用 veradun-dbtool upgrade"),
                 qPrintable(refused.err));

        const ToolRun upgrade = runTool({"upgrade", file});
        QCOMPARE(upgrade.exitCode, 0);
        QVERIFY2(upgrade.out.contains("已添加表 率定规则、率定检查"), qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains(
                     "已添加表 测量记录 的列 率定状态、率定ID、超出率定范围、原测量ID、说明(此前的记录为空)"),
                 qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains("已添加表 率定记录 的列 类型、证书编号、率定单位、原A(此前的记录为空)"),
                 qPrintable(upgrade.out));
        QCOMPARE(rows("测量记录", runColumns), runsBefore);
        QCOMPARE(rows("率定记录", calibrationColumns), calibrationsBefore);
        QCOMPARE(rows("测量记录", "率定状态, 率定ID, 超出率定范围, 原测量ID, 说明"), QStringList{"/|/|/|/|/"});
        QCOMPARE(rows("率定记录", "类型, 证书编号, 率定单位, 原A"), QStringList{"/|/|/|/"});
        check = runTool({"check", file});
        QVERIFY2(!check.out.contains("还没有") && !check.out.contains("不保存"), qPrintable(check.out));
        QCOMPARE(runTool({"upgrade", file}).out, "已是最新: " + file + "\n");
    }

    // A file has no roles: whoever may write the file and its folder may
    // change it, and the tool says so instead of pretending to grant.
    void aFileHasNoRolesToGrant() {
        const QString file = path("rights.mdb");
        DbPreparation::Init(file, true);
        const QByteArray before = FileBytes(file);
        for (const char* command : {"grant", "revoke"}) {
            const ToolRun run = runTool({command, file, "veradun_edit", "tech"});
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("文件的权限就是文件系统的权限"), qPrintable(run.err));
        }
        QCOMPARE(FileBytes(file), before);
        QCOMPARE(runTool({"grant", file, "veradun_edit"}).exitCode, 2);
    }

    // Asked for, the usage goes to standard output with 0; arguments not
    // understood get it on standard error with 2.
    void usageAskedForAndUsageRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("onStandardOutput");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << true;
        QTest::newRow("-h") << QStringList{"-h"} << 0 << true;
        QTest::newRow("no command") << QStringList{} << 2 << false;
        QTest::newRow("an unknown command") << QStringList{"frobnicate"} << 2 << false;
        QTest::newRow("a command without its arguments") << QStringList{"measure"} << 2 << false;
    }
    void usageAskedForAndUsageRefused() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, onStandardOutput);
        const ToolRun run = runTool(args);
        QCOMPARE(run.exitCode, exitCode);
        const QString usage = onStandardOutput ? run.out : run.err;
        QVERIFY2(usage.startsWith("用法: veradun-dbtool init") && usage.contains("import-csv") &&
                     usage.contains("grant URI ROLE USER") && usage.contains("measure DATABASE"),
                 qPrintable(usage));
        QCOMPARE(onStandardOutput ? run.err : run.out, QString());
    }

    void badInputIsOneLineError_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing file") << "missing.mdb"
                                      << "找不到数据库文件";
        QTest::newRow("folder") << "a_folder"
                                << "是一个文件夹";
        QTest::newRow("not a database") << "text.mdb"
                                        << "不是有效的数据库文件";
        // Read as files, these would block for a writer or never end.
        QTest::newRow("named pipe") << "pipe.mdb"
                                    << "不是普通文件";
        QTest::newRow("device") << "device.mdb"
                                << "不是普通文件";
    }
    void badInputIsOneLineError() {
        QFETCH(QString, target);
        QFETCH(QString, cause);
        QDir(dir_.path()).mkdir("a_folder");
        QVERIFY(WriteFile(path("text.mdb"), QByteArray(4096, 'x')));
        QVERIFY(QFileInfo::exists(path("pipe.mdb")) ||
                mkfifo(QFile::encodeName(path("pipe.mdb")).constData(), 0600) == 0);
        QVERIFY(QFileInfo::exists(path("device.mdb")) || QFile::link("/dev/zero", path("device.mdb")));
        QVERIFY_THROWS_EXCEPTION(DbError, DbPreparation::Check(path(target)));
        ToolRun run = runTool({"check", path(target)});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.trimmed().count('\n'), 0);
        QVERIFY(run.err.startsWith("错误: "));
        QVERIFY2(run.err.contains(cause), qPrintable(run.err));
        QVERIFY(!QFileInfo(path("missing.mdb")).exists());
    }

    // check says where the program cannot rely on a file, and says it
    // instead of 正常.
    void checkFindsWhatCannotBeReliedOn() {
        const QString older = path("older-cells.mdb");
        writeOlderDatabase(older, kOlderRows);
        const QStringList problems = DbPreparation::Check(older);
        QCOMPARE(problems, QStringList({"表 tblClass 中 id 为 1 的记录,列 泥沙名称 的文本不是有效的 UTF-8 编码",
                                        "表 泥沙 中 ID 为 1 的记录,列 类别 的文本不是有效的 UTF-8 编码",
                                        "表 泥沙 中 ID 为 2 的记录,系数 A 不是数字:“abc”"}));
        ToolRun run = runTool({"check", older});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.out.contains("正常"));

        const QString damaged = path("damaged.mdb");
        writeDatabase(damaged, SchemaSql() + kManyRecordsSql);
        QCOMPARE(DbPreparation::Check(damaged), QStringList());
        QVERIFY(WriteFile(damaged, WithLastPageDamaged(FileBytes(damaged))));
        const QStringList damage = DbPreparation::Check(damaged);
        QVERIFY(!damage.isEmpty());
        QVERIFY2(damage.first().startsWith("文件已损坏"), qPrintable(damage.join('\n')));
        QCOMPARE(runTool({"check", damaged}).exitCode, 1);
    }

    // An infinity a run of an older version logged is no measured number:
    // check names each one instead of saying 正常.
    void checkFindsNumbersThatAreNotFinite() {
        const QString logged = path("infinite-log.mdb");
        DbPreparation::Init(logged, true);
        {
            SqliteDatabase db(logged, SqliteDatabase::Mode::ReadWrite);
            db.exec(
                "INSERT INTO 测量记录 (测量ID, 表, 记录ID, 平均电压, 平均结果) VALUES (1, '泥沙', 1, 9e999, 2.5),"
                " (2, '泥沙', 1, 1800, -9e999);"
                "INSERT INTO 测量读数 (测量ID, 序号, 电压, 结果) VALUES (1, 1, 3e38, 2.5), (1, 2, 9e999, 2.5)");
        }
        QCOMPARE(DbPreparation::Check(logged),
                 QStringList({"表 测量记录 中 测量ID 为 1 的记录,列 平均电压 不是有限的数:正无穷大",
                              "表 测量记录 中 测量ID 为 2 的记录,列 平均结果 不是有限的数:负无穷大",
                              "表 测量读数 中 读数ID 为 2 的记录,列 电压 不是有限的数:正无穷大"}));
        const ToolRun run = runTool({"check", logged});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.out.contains("正常") && run.out.contains("不是有限的数"), qPrintable(run.out));
    }

    // A file-to-file copy keeps text bytes as they are, valid UTF-8 or not;
    // a coefficient the target cannot hold refuses the copy by table, ID and
    // column, and nothing is written.
    void copyKeepsBytesAndNamesWhatItRefuses() {
        const QString older = path("older-copy.mdb");
        writeOlderDatabase(older, QString(kOlderRows).replace("'abc'", "'2400'"));
        const QString target = path("copy-target.mdb");
        DbPreparation::Init(target, false);
        DbPreparation::Copy(older, target);
        QCOMPARE(hexCells(target, "tblClass", "泥沙名称"), QStringList({"text:BBC6BAD3"}));
        QCOMPARE(hexCells(target, "泥沙", "类别"), hexCells(older, "泥沙", "类别"));
        // A number kept as text arrives as the number.
        QCOMPARE(rowsOf(target, "SELECT count(*) FROM 泥沙 WHERE ID = 2 AND typeof(A) = 'real' AND A = 2400"), 1);

        const QString refusing = path("older-abc.mdb");
        writeOlderDatabase(refusing, kOlderRows);
        const QString empty = path("copy-empty.mdb");
        DbPreparation::Init(empty, false);
        ToolRun run = runTool({"copy", refusing, empty});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("表 泥沙 中 ID 为 2 的记录,列 A 的值“abc”不是数字"), qPrintable(run.err));
        QVERIFY(!run.out.contains("已复制"));
        QCOMPARE(rowsOf(empty, "SELECT count(*) FROM tblClass") + rowsOf(empty, "SELECT count(*) FROM 泥沙"), 0);
    }

    // Columns an older database kept beyond the program's own go with the
    // records; a target with other columns of its own is not mixed into.
    void copyCarriesColumnsBeyondTheProgramsOwn() {
        const QString source = path("with-notes.mdb");
        DbPreparation::Init(source, true);
        writeDatabase(source,
                      "ALTER TABLE 泥沙 ADD COLUMN 备注 TEXT; ALTER TABLE 泥沙 ADD COLUMN 日期 TEXT;"
                      "UPDATE 泥沙 SET 备注 = '校准于长江', 日期 = '2019-05-01T00:00:00' WHERE ID = 2;");
        QCOMPARE(DbPreparation::Check(source), QStringList());
        const QString target = path("notes-target.mdb");
        DbPreparation::Init(target, false);
        DbPreparation::Copy(source, target);
        QCOMPARE(hexCells(target, "泥沙", "备注"), hexCells(source, "泥沙", "备注"));
        QCOMPARE(rowsOf(target, "SELECT count(*) FROM 泥沙 WHERE 日期 = '2019-05-01T00:00:00' AND ID = 2"), 1);

        const QString other = path("other-columns.mdb");
        DbPreparation::Init(other, false);
        writeDatabase(other, "ALTER TABLE 泥沙 ADD COLUMN 别的 TEXT;");
        try {
            DbPreparation::Copy(source, other);
            QFAIL("a target with other columns was mixed into");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("另有列 别的"), qPrintable(error.Description()));
        }
        QCOMPARE(rowsOf(other, "SELECT count(*) FROM 泥沙"), 0);
    }

    // A simulated run from the command line: the twelve-line report the
    // window gives for the record's coefficients and the voltages drawn, and
    // with --output the file the window's 另存为 writes.
    void measurePrintsTheWindowsReport_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("sediment") << "泥沙"
                                  << QStringList({"2", "黄河", "2号传感器", "2300", "280", "240", "4", "0.85", "1.02"});
        QTest::newRow("water temperature") << "水温" << QStringList({"2", "河道", "2号探头", "4.5", "102.5"});
    }
    void measurePrintsTheWindowsReport() {
        QFETCH(QString, table);
        QFETCH(QStringList, row);
        const QString database = path("measure.mdb");
        if (!QFileInfo::exists(database))
            DbPreparation::Init(database, true);
        const QString saved = path("log-" + table + ".txt");
        ToolRun run = runTool({"measure", database, table, "2", "--output", saved});
        QCOMPARE(run.exitCode, 0);
        QStringList lines = run.out.split("\r\n");
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.takeLast(), QString());
        std::vector<float> voltages;
        for (int k = 1; k <= 10; ++k)
            voltages.push_back(lines[k].simplified().split(' ')[1].toFloat());
        const MeasurementKind kind = table == "泥沙" ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
        QCOMPARE(run.out, MeasurementReport(
                              kind, [&](int position) { return row.value(position); }, voltages));
        QCOMPARE(FileBytes(saved), QStringEncoder("GBK").encode(run.out + "\r\n"));

        ToolRun missing = runTool({"measure", database, table, "99"});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("没有 ID 为 99 的记录"), qPrintable(missing.err));
        QCOMPARE(runTool({"measure", database, "other", "2"}).exitCode, 2);
    }

    // A report that cannot be delivered fails the command, and a failed
    // command leaves no run in the log: a missing folder is found before the
    // run, a file that cannot be written after it, before the log.
    void measureLogsOnlyADeliveredReport_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing")
            << "/nonexistent/dir/r.txt"
            << "报告不能写到“/nonexistent/dir/r.txt”:文件夹“/nonexistent/dir”不存在或不能写入";
        QTest::newRow("a folder where the file goes") << "a_folder"
                                                      << "报告没有保存到";
    }
    void measureLogsOnlyADeliveredReport() {
        QFETCH(QString, output);
        QFETCH(QString, reason);
        const QString database = path("undelivered.mdb");
        if (!QFileInfo::exists(database))
            DbPreparation::Init(database, true);
        QDir(dir_.path()).mkpath("a_folder");
        const QString target = output.startsWith('/') ? output : path(output);
        const ToolRun run = runTool({"measure", database, "泥沙", "1", "--output", target});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        // The missing folder is found before the record is read; the file,
        // after the run that the state line comes before.
        const QString failure = run.err.mid(run.err.startsWith("率定状态: 未率定\n") ? 10 : 0);
        QVERIFY2(failure.startsWith("错误: ") && failure.contains(reason), qPrintable(run.err));
        QCOMPARE(rowsOf(database, "SELECT count(*) FROM 测量记录"), 0);
        QCOMPARE(rowsOf(database, "SELECT count(*) FROM 测量读数"), 0);
        // The same run delivered is logged.
        QCOMPARE(runTool({"measure", database, "泥沙", "1", "--output", path("delivered.txt")}).exitCode, 0);
        QCOMPARE(rowsOf(database, "SELECT count(*) FROM 测量记录"), 1);
        SqliteDatabase(database, SqliteDatabase::Mode::ReadWrite).exec("DELETE FROM 测量读数; DELETE FROM 测量记录");
    }

    // An account that may read a file and not write it measures all the
    // same: the report is printed, and standard error says why the run is
    // not in the log. (As root, the tool runs as nobody.)
    void measureOnAFileThisAccountMayNotWrite() {
        QTemporaryDir shared;
        QVERIFY(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        const QString database = shared.filePath("Data.mdb");
        DbPreparation::Init(database, true);
        QVERIFY(QFile::setPermissions(database, QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(shared.path(),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        const ToolRun run = RunTool(DBTOOL_PATH, {"measure", database, "水温", "1"}, [] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(99);
        });
        QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.count("\r\n"), 12);
        QCOMPARE(
            run.err,
            QString("率定状态: 未率定\n注意: 这次测量没有记入测量记录:这个账户不能写入数据库文件(文件或它所在的文件夹"
                    "没有写权限)。\n"));
        QCOMPARE(rowsOf(database, "SELECT count(*) FROM 测量记录"), 0);
    }

    // Answers of the tool that would mislead: each is refused with its own
    // cause, and nothing is written.
    void copyRefusesWhatWouldMislead_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("cause");
        QTest::newRow("onto itself") << "self.mdb"
                                     << "self.mdb"
                                     << "是同一个";
        QTest::newRow("onto itself by another name") << "self.mdb"
                                                     << "alias.mdb"
                                                     << "是同一个";
        QTest::newRow("onto an empty file") << "self.mdb"
                                            << "zero.mdb"
                                            << "是空文件";
        QTest::newRow("onto a file without the tables") << "self.mdb"
                                                        << "bare.mdb"
                                                        << "用 veradun-dbtool init 准备";
        QTest::newRow("a log onto a file that keeps none") << "logged.mdb"
                                                           << "nolog.mdb"
                                                           << "没有表 测量记录,复制会丢失测量记录";
        QTest::newRow("calibrations onto a file that keeps none") << "calibrated.mdb"
                                                                  << "uncalibrated.mdb"
                                                                  << "没有表 率定记录,复制会丢失率定记录";
    }
    void copyRefusesWhatWouldMislead() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, cause);
        QTemporaryDir folder;
        const auto at = [&](const QString& name) { return folder.filePath(name); };
        DbPreparation::Init(at("self.mdb"), false);
        QVERIFY(QFile::link(at("self.mdb"), at("alias.mdb")));
        QVERIFY(WriteFile(at("zero.mdb"), QByteArray()));
        writeDatabase(at("bare.mdb"), "CREATE TABLE other (x)");
        DbPreparation::Init(at("logged.mdb"), true);
        SqliteDatabase(at("logged.mdb"), SqliteDatabase::Mode::ReadWrite)
            .exec("INSERT INTO 测量记录 (时间, 来源, 表, 记录ID) VALUES ('2026-12-01T08:00:00Z', '模拟', '泥沙', 1)");
        DbPreparation::Init(at("nolog.mdb"), false);
        SqliteDatabase(at("nolog.mdb"), SqliteDatabase::Mode::ReadWrite)
            .exec("DROP TABLE 测量读数; DROP TABLE 测量记录");
        DbPreparation::Init(at("calibrated.mdb"), true);
        SqliteDatabase(at("calibrated.mdb"), SqliteDatabase::Mode::ReadWrite)
            .exec(
                "INSERT INTO 率定记录 (时间, 表, 记录ID, 原因) VALUES ('2026-12-01T08:00:00Z', '泥沙', 1, '年度率定')");
        DbPreparation::Init(at("uncalibrated.mdb"), false);
        SqliteDatabase(at("uncalibrated.mdb"), SqliteDatabase::Mode::ReadWrite)
            .exec("DROP TABLE 率定点; DROP TABLE 率定记录");
        const QByteArray before = FileBytes(at(target));
        ToolRun run = runTool({"copy", at(source), at(target)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cause), qPrintable(run.err));
        QVERIFY(!run.out.contains("已复制"));
        QCOMPARE(FileBytes(at(target)), before);
    }

    // A link file given to the tool is followed as the program follows it:
    // the answer is about the server it names, not "not a database".
    void theToolFollowsALinkFile() {
        const QString link = path("link-to-nowhere.mdb");
        QVERIFY(WriteFile(link, "postgresql:///veradun?host=/nonexistent-socket-folder\n"));
        for (const QStringList& args : {QStringList{"check", link}, QStringList{"copy", link, path("x.mdb")}}) {
            ToolRun run = runTool(args);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(!run.err.contains("不是有效的数据库文件") && run.err.contains("服务器"), qPrintable(run.err));
        }
    }

    // However libpq would read a password out of the address (percent-encoded
    // keyword or value, in the authority), it is refused before any connection
    // is tried, and never printed back.
    void aPasswordIsNeverTaken_data() {
        QTest::addColumn<QString>("uri");
        const QString base = "postgresql:///veradun?host=/nonexistent-socket-folder&user=tech";
        QTest::newRow("keyword") << base + "&password=secret";
        QTest::newRow("keyword with one letter encoded") << base + "&pass%77ord=secret";
        QTest::newRow("keyword fully encoded") << base + "&%70%61%73%73%77%6f%72%64=secret";
        QTest::newRow("value encoded") << base + "&password=%73%65%63%72%65%74";
        QTest::newRow("authority") << QString("postgresql://tech:secret@localhost/veradun");
        QTest::newRow("authority encoded") << QString("postgresql://tech:%73ecret@localhost/veradun");
    }
    void aPasswordIsNeverTaken() {
        QFETCH(QString, uri);
        QVERIFY(CarriesPassword(uri));
        for (const char* command : {"check", "init", "upgrade"}) {
            ToolRun run = runTool({command, uri});
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("密码不能写在连接地址里"), qPrintable(run.err));
            for (const QString& shown : {run.out, run.err}) {
                QVERIFY2(!shown.contains("secret") && !shown.contains("%73"), qPrintable(shown));
            }
        }
        const ToolRun grant = runTool({"grant", uri, "veradun_read", "tech"});
        QCOMPARE(grant.exitCode, 1);
        QVERIFY2(grant.err.contains("密码不能写在连接地址里") && !grant.err.contains("secret"), qPrintable(grant.err));
        const QString link = path("link.mdb");
        QVERIFY(WriteLinkFile(link, uri));
        try {
            ServerUriOf(link);
            QFAIL("a link file with a password was taken");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("密码不能写在共享的连接文件里"), qPrintable(error.Description()));
            QVERIFY(!error.Description().contains("secret"));
        }
    }

    void addressesWithoutAPasswordPass_data() {
        QTest::addColumn<QString>("uri");
        QTest::newRow("user only") << "postgresql://tech@db.lab/veradun";
        QTest::newRow("empty password") << "postgresql:///veradun?password=";
        QTest::newRow("a word that only contains it") << "postgresql:///veradun?application_name=password";
        QTest::newRow("not an address libpq reads") << "postgresql:///veradun?pass%7=x";
    }
    void addressesWithoutAPasswordPass() {
        QFETCH(QString, uri);
        QVERIFY(!CarriesPassword(uri));
    }

    // A link file is one line: a long file that starts like one is said to be
    // too long, not taken for a database that then fails to open.
    void aLinkFileIsOneLine() {
        const QString link = path("long-link.mdb");
        QVERIFY(WriteFile(link, "postgresql://db.lab/veradun\n" + QByteArray(100000, '#')));
        try {
            ServerUriOf(link);
            QFAIL("an oversized link file was taken");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("连接文件只有一行"), qPrintable(error.Description()));
        }
        QCOMPARE(ServerUriOf("/dev/zero"), QString());
        QVERIFY(mkfifo(QFile::encodeName(path("link-pipe.mdb")).constData(), 0600) == 0);
        QCOMPARE(ServerUriOf(path("link-pipe.mdb")), QString());  // returns at once: nothing is read
    }
};

QTEST_GUILESS_MAIN(TestDbPreparation)
#include "tst_dbpreparation.moc"
