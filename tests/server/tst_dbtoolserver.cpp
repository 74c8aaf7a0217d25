/*
 * Runs the preparation tool against a real PostgreSQL server: creating, checking, upgrading,
 * copying between files and the server, and importing an Access file. Each test that needs a
 * database asks FreshServerDatabase for one under its own name, lets Init make the tables, and
 * then reads the outcome through its own PgDatabase or SqliteDatabase connection. Init comes
 * before Copy or Import, without sample records, because both refuse tables that are already
 * filled. Refusals are expected as DbError, and the row counts taken afterwards show that nothing
 * was half written.
 */
#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "db/Sqlite.h"
#include "schema/Schema.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"
#include "tools/DbCopy.h"
#include "tools/DbPreparation.h"
#include "tools/JetImport.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/resource.h>

namespace {

// Every row of the four tables, every value written out exactly.
QStringList rowsOfFile(const QString& path) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    QStringList rows;
    std::vector<TableDescription> tables = DatabaseTables();
    // The optional tables are compared too, so a history, log or calibration row lost on the way
    // shows up as a difference.
    tables.insert(tables.end(), OptionalTables().begin(), OptionalTables().end());
    for (const TableDescription& table : tables) {
        // Sorting by the first two columns makes the list independent of the order in which rows
        // were stored, so two files can be compared line by line.
        SqliteStatement select(db, "SELECT * FROM " + QuotedIdentifier(table.name) + " ORDER BY 1, 2");
        while (select.step()) {
            QStringList values;
            for (int c = 0; c < table.columns.size(); ++c) {
                const QVariant value = select.value(c);
                // Seventeen significant digits tell any two different doubles apart: 0.1 is
                // written as 0.10000000000000001, and a value one bit away gives another text.
                // NULL gets a word of its own so that it does not pass for an empty text.
                values << (!value.isValid()                      ? "NULL"
                           : value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 17)
                                                                 : value.toString());
            }
            rows << table.name + ":" + values.join('|');
        }
    }
    return rows;
}

}  // namespace

// The preparation tool on the server: the same four tables as in a file.
class TestDbToolServer : public QObject {
    Q_OBJECT

private slots:
    void initCreatesTheTablesOnceAndCheckFindsThemSound() {
        const QString uri = FreshServerDatabase("tool_init");
        // The flag asks for the sample records, which the queries further down rely on.
        DbPreparation::Init(uri, true);
        QCOMPARE(DbPreparation::Check(uri), QStringList());
        PgDatabase db(uri);
        // Sorted by position because the order of the columns is part of what is tested, not just
        // their names and types.
        const PgResult columns = db.query(
            "SELECT column_name, data_type FROM information_schema.columns "
            "WHERE table_name = '泥沙' ORDER BY ordinal_position");
        QStringList described;
        for (int row = 0; row < columns.rows(); ++row)
            described << columns.value(row, 0).toString() + " " + columns.value(row, 1).toString();
        QCOMPARE(described,
                 QStringList({"ID bigint", "类别 text", "名称 text", "A double precision", "B double precision",
                              "C double precision", "K double precision", "P double precision", "U double precision"}));
        const PgResult sample =
            db.query("SELECT \"A\", \"U\" FROM \"泥沙\" WHERE \"名称\" = $1", {QString("2号传感器")});
        QCOMPARE(sample.value(0, 0).toDouble(), 2300.0);
        QCOMPARE(sample.value(0, 1).toDouble(), 1.02);
        // New records get their ID from the server; category ids are keys.
        const PgResult added =
            db.query("INSERT INTO \"水温\" (\"类别\", \"名称\") VALUES ('河道', '新') RETURNING \"ID\"");
        // The three sample records hold IDs 1 to 3, so the first number the server gives out must
        // be 4 and not collide with them.
        QCOMPARE(added.value(0, 0).toLongLong(), 4);
        // Category 1 exists among the samples, so a second one must break the primary key.
        QVERIFY_THROWS_EXCEPTION(DbError, db.query("INSERT INTO \"tblClass\" VALUES (1, '重复')"));

        try {
            // Even without samples a second Init must stop, since the tables are already there.
            DbPreparation::Init(uri, false);
            QFAIL("a second init went through");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("不会覆盖"), qPrintable(error.Description()));
        }
    }

    void checkReportsWhatIsMissingOrWrong() {
        const QString uri = FreshServerDatabase("tool_check");
        {
            PgDatabase db(uri);
            // One fault of each kind: a table missing (tblSubject), two columns swapped (B third,
            // A fourth), a coefficient in single precision (K), one as text (U), and a column
            // missing (D in 水温).
            db.exec(
                "CREATE TABLE \"tblClass\" (\"id\" bigint PRIMARY KEY, \"泥沙名称\" text);"
                "CREATE TABLE \"泥沙\" (\"ID\" bigint, \"类别\" text, \"名称\" text, \"B\" double precision, "
                "\"A\" double precision, \"C\" double precision, \"K\" real, \"P\" double precision, \"U\" text);"
                "CREATE TABLE \"水温\" (\"ID\" bigint, \"类别\" text, \"名称\" text, \"K\" double precision)");
        }
        // The whole list is compared, so an extra message fails the test as much as a lost one.
        // The swap yields two lines, one for each column out of place.
        QCOMPARE(DbPreparation::Check(uri),
                 QStringList({"缺少表 tblSubject", "表 泥沙 的列 A 应在第 3 位,实际在第 4 位",
                              "表 泥沙 的列 B 应在第 4 位,实际在第 3 位",
                              "表 泥沙 的系数列 K 应为 double precision 类型,实际声明为“real”",
                              "表 泥沙 的系数列 U 应为 double precision 类型,实际声明为“text”", "表 水温 缺少列 D"}));
    }

    // The server keeps NaN as well as the infinities; none is a measured number.
    void checkReportsNumbersThatAreNotFinite() {
        const QString uri = FreshServerDatabase("tool_check_finite");
        DbPreparation::Init(uri, true);
        {
            PgDatabase db(uri);
            // 3e38 is large but finite in double precision and must pass. The readings are
            // inserted without an ID of their own, so the server numbers them 1 and 2, and the
            // report names the second.
            db.exec(
                "INSERT INTO \"测量记录\" (\"测量ID\", \"表\", \"记录ID\", \"平均电压\", \"平均结果\") "
                "VALUES (1, '泥沙', 1, 'Infinity', 2.5), (2, '水温', 1, 1800, 'NaN');"
                "INSERT INTO \"测量读数\" (\"测量ID\", \"序号\", \"电压\", \"结果\") "
                "VALUES (1, 1, 3e38, 2.5), (1, 2, '-Infinity', 2.5)");
        }
        const QStringList problems = DbPreparation::Check(uri);
        QCOMPARE(problems, QStringList({"表 测量记录 中 测量ID 为 1 的记录,列 平均电压 不是有限的数:正无穷大",
                                        "表 测量记录 中 测量ID 为 2 的记录,列 平均结果 不是有限的数:非数(NaN)",
                                        "表 测量读数 中 读数ID 为 2 的记录,列 电压 不是有限的数:负无穷大"}));
    }

    void copyFileToServerToFileKeepsEveryRow() {
        QTemporaryDir dir;
        const QString original = dir.filePath("original.mdb");
        DbPreparation::Init(original, true);
        {
            SqliteDatabase db(original, SqliteDatabase::Mode::ReadWrite);
            // Values that a careless copy would damage: a quote, text that looks like SQL, a tiny
            // number, digits beyond single precision, and a NULL coefficient. The row gets ID 4,
            // after the three samples.
            db.exec(
                "INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) VALUES "
                "('O''Neil 河', '引号;--', 0.1, 0.3333333333333333, 1e-300, NULL, 2.5e-7, 1.0000001)");
            db.exec("DELETE FROM 泥沙 WHERE ID = 2");  // a gap in the IDs
            db.exec("INSERT INTO tblClass VALUES (9, '珠江')");
            // The star supplies ID to U from record 1, so the history columns must be listed in
            // the same order as those of 泥沙.
            db.exec(
                "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, A, B, C, K, P, U) "
                "SELECT '删除', '2026-12-01T08:00:00Z', 'tech', 'lab-1', * FROM 泥沙 WHERE ID = 1");
            // The log goes along with its exact numbers.
            db.exec(
                "INSERT INTO 测量记录 (时间, 用户, 计算机, 来源, 表, 记录ID, 类别, 名称, 报告, K, D, 平均电压, "
                "平均结果) "
                "VALUES ('2026-12-02T09:00:00Z', 'tech', 'lab-1', '模拟', '水温', 1, '河道', '1号探头', '报告\r\n', 5, "
                "100, 2495.5, 0.30000000000000004)");
            db.exec("INSERT INTO 测量读数 (测量ID, 序号, 电压, 结果) VALUES (1, 1, 2450, 19.5), (1, 2, 2460, 19.6)");
            // So do the calibrations, with the empty cells of a temperature one.
            db.exec(
                "INSERT INTO 率定记录 (时间, 用户, 计算机, 表, 记录ID, 类别, 名称, K, D, 单段点数, 单段R2, RMSE, "
                "最大残差, "
                "已知值下限, 已知值上限, 电压下限, 电压上限, 原因) "
                "VALUES ('2026-12-03T10:00:00Z', 'tech', 'lab-1', '水温', 1, '河道', '1号探头', 5.5, 100.1, 2, 1, "
                "0, 0, 5, 25, 1050.5, 2550, '年度率定')");
            // The first point has a residual near the last digits of a double, the second has no
            // reading count or deviation. Both the digits and the NULLs must survive two copies.
            db.exec(
                "INSERT INTO 率定点 (率定ID, 序号, 已知值, 电压, 读数次数, 电压标准差, 分段, 计算值, 残差, 使用) "
                "VALUES "
                "(1, 1, 5, 1050.5, 10, 0.5, '单', 5.0000000000000009, 0.0000000000000009, '是'), "
                "(1, 2, 25, 2550, NULL, NULL, '单', 25, 0, '否')");
            db.exec(
                "INSERT INTO 测站记录 (站点, 测量, 计划时间, 开始, 结束, 结果, 原因, 测量ID) VALUES ('河岸1', '浊度', "
                "'2026-12-03T10:10:00Z', '2026-12-03T10:10:00Z', '2026-12-03T10:10:09Z', '成功', '', 1)");
        }
        const QString server = FreshServerDatabase("tool_copy");
        // No samples here, because Copy refuses a target that holds records.
        DbPreparation::Init(server, false);
        QStringList progress;
        DbPreparation::Copy(original, server, [&](const QString& table, qint64 done, qint64 total) {
            progress << QString("%1 %2/%3").arg(table).arg(done).arg(total);
        });
        // Every table is reported, an empty one as 0/0. 泥沙 has 3 rows: three samples plus one
        // added, less the deleted ID 2. tblClass has its two samples and number 9.
        QCOMPARE(progress, QStringList({"tblClass 3/3", "tblSubject 2/2", "泥沙 3/3", "水温 3/3", "泥沙历史 1/1",
                                        "水温历史 0/0", "测量记录 1/1", "测量读数 2/2", "率定记录 1/1", "率定点 2/2",
                                        "率定规则 0/0", "率定检查 0/0", "测站记录 1/1"}));
        const QString back = dir.filePath("back.mdb");
        DbPreparation::Init(back, false);
        DbPreparation::Copy(server, back);
        // Both sides are read from files by the same function, so a value changed on either leg,
        // file to server or server to file, appears here.
        QCOMPARE(rowsOfFile(back), rowsOfFile(original));

        // The server numbers the next record after the highest copied one.
        PgDatabase db(server);
        // IDs 1, 3 and 4 were copied with their numbers. The next must be 5: neither the gap at 2
        // nor a counter still at its start may be used.
        const PgResult added = db.query("INSERT INTO \"泥沙\" (\"名称\") VALUES ('新') RETURNING \"ID\"");
        QCOMPARE(added.value(0, 0).toLongLong(), 5);

        // Into tables that hold records: refused, nothing written.
        try {
            DbPreparation::Copy(original, server);
            QFAIL("a copy into filled tables went through");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("已经有记录"), qPrintable(error.Description()));
        }
        // Three copied rows and the one inserted above; a partly done second copy would raise the
        // count.
        QCOMPARE(db.query("SELECT count(*) FROM \"泥沙\"").value(0, 0).toLongLong(), 4);

        // A history that the target could not keep is not left behind silently.
        const QString old = FreshServerDatabase("tool_copy_old");
        DbPreparation::Init(old, false);
        // The original holds one history row, so without this table the copy would lose it. The
        // refusal has to come with 泥沙 still empty, and its message must name the upgrade that adds
        // the table.
        PgDatabase(old).exec("DROP TABLE \"泥沙历史\"");
        try {
            DbPreparation::Copy(original, old);
            QFAIL("a copy losing the history went through");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("upgrade"), qPrintable(error.Description()));
        }
        QCOMPARE(PgDatabase(old).query("SELECT count(*) FROM \"泥沙\"").value(0, 0).toLongLong(), 0);
    }

    // Text the server cannot hold as it is (a NUL, bytes that are not UTF-8)
    // refuses the copy by table, ID and column, instead of being cut or
    // guessed at; the server's tables stay empty.
    void copyToTheServerRefusesTextItCannotKeep_data() {
        // Each row below becomes one run of the test of the same name. The texts are built by
        // casting a blob, because SQLite then keeps the bytes unchecked, which a quoted literal
        // could not express.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("cause");
        QTest::newRow("NUL in a record's name")
            << "INSERT INTO 泥沙 (ID, 类别, 名称, A) VALUES (7, '黄河', CAST(X'4E554C00696E73696465' AS TEXT), 1)"
            << "表 泥沙 中 ID 为 7 的记录,列 名称 含有空字符";
        QTest::newRow("NUL in a category") << "INSERT INTO tblClass VALUES (5, CAST(X'4E554C00696E73696465' AS TEXT))"
                                           << "表 tblClass 中 id 为 5 的记录,列 泥沙名称 含有空字符";
        QTest::newRow("GBK bytes in a category") << "INSERT INTO tblSubject VALUES (6, CAST(X'BBC6BAD3' AS TEXT))"
                                                 << "表 tblSubject 中 id 为 6 的记录,列 水温 的文本不是有效的 UTF-8";
        QTest::newRow("GBK bytes in a record")
            << "INSERT INTO 水温 (ID, 类别, 名称, K, D) VALUES (8, CAST(X'BBC6BAD3' AS TEXT), 'x', 1, 2)"
            << "表 水温 中 ID 为 8 的记录,列 类别 的文本不是有效的 UTF-8";
    }
    void copyToTheServerRefusesTextItCannotKeep() {
        QFETCH(QString, row);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString original = dir.filePath("original.mdb");
        DbPreparation::Init(original, true);
        // The row goes in behind the tool's back, next to valid samples, so the copy meets good
        // records as well as the bad one.
        SqliteDatabase(original, SqliteDatabase::Mode::ReadWrite).exec(row);
        const QString server = FreshServerDatabase("tool_copy_text");
        DbPreparation::Init(server, false);
        try {
            DbPreparation::Copy(original, server);
            QFAIL("text the server cannot keep was copied");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains(cause), qPrintable(error.Description()));
        }
        PgDatabase db(server);
        // All the main tables are counted, not just the one with the bad text. 水温 is copied after
        // three others, so a bad row there must not leave the earlier tables filled.
        for (const TableDescription& table : DatabaseTables())
            QCOMPARE(db.query("SELECT count(*) FROM " + QuotedIdentifier(table.name)).value(0, 0).toLongLong(), 0);
    }

    // Columns kept beyond the program's own reach the server too, texts and bytes.
    void columnsBeyondTheProgramsOwnReachTheServer() {
        QTemporaryDir dir;
        const QString original = dir.filePath("original.mdb");
        DbPreparation::Init(original, true);
        // Only record 2 gets values in the new columns; the others keep NULL, which is checked at
        // the end.
        SqliteDatabase(original, SqliteDatabase::Mode::ReadWrite)
            .exec(
                "ALTER TABLE 泥沙 ADD COLUMN 备注 TEXT; ALTER TABLE 泥沙 ADD COLUMN 照片 BLOB;"
                "UPDATE 泥沙 SET 备注 = '校准于长江', 照片 = X'00FF10' WHERE ID = 2;");
        const QString server = FreshServerDatabase("tool_copy_beyond");
        DbPreparation::Init(server, false);
        DbPreparation::Copy(original, server);
        PgDatabase db(server);
        // Init made the server table without these two columns, so the query works only if Copy
        // added them. PostgreSQL's encode takes bytea and writes lower-case hex, hence 00ff10 for
        // X'00FF10'; the zero byte shows that the value was not treated as text.
        const PgResult row = db.query("SELECT \"备注\", encode(\"照片\", 'hex') FROM \"泥沙\" WHERE \"ID\" = 2");
        QCOMPARE(row.value(0, 0).toString(), QString("校准于长江"));
        QCOMPARE(row.value(0, 1).toString(), QString("00ff10"));
        QVERIFY(db.query("SELECT \"备注\" FROM \"泥沙\" WHERE \"ID\" = 1").isNull(0, 0));
    }

    void aServerDatabaseIsNotCopiedOntoItself() {
        const QString server = FreshServerDatabase("tool_copy_self");
        DbPreparation::Init(server, true);
        try {
            DbPreparation::Copy(server, server);
            QFAIL("a copy onto itself went through");
        } catch (const DbError& error) {
            // The target holds samples and would be refused as filled in any case, so the message
            // is checked to prove that the sameness was noticed.
            QVERIFY2(error.Description().contains("是同一个"), qPrintable(error.Description()));
        }
        QCOMPARE(PgDatabase(server).query("SELECT count(*) FROM \"泥沙\"").value(0, 0).toLongLong(), 3);
    }

    // The older program's Access file straight onto the server: every row
    // with its ID, the next record number past the highest one kept.
    void anAccessFileIsImportedOntoTheServer() {
        const QString server = FreshServerDatabase("tool_import");
        DbPreparation::Init(server, false);
        const DbPreparation::ImportSummary summary =
            DbPreparation::Import(QStringLiteral(JET_FIXTURES) + "/jet4-types.mdb", server);
        // Only the start is compared: the counts per table, with the categories given as sediment
        // plus water temperature.
        QVERIFY2(DbPreparation::SummaryText(summary).startsWith("已转换:泥沙 3 条,水温 3 条,类别 2+1 条。"),
                 qPrintable(DbPreparation::SummaryText(summary)));
        PgDatabase db(server);
        // QCOMPARE allows doubles a relative difference of about 1e-12. One third passed through
        // single precision would be off by about 3e-8 and fail, and the largest double below would
        // turn into infinity.
        QCOMPARE(db.query("SELECT \"B\" FROM \"泥沙\" WHERE \"ID\" = 1").value(0, 0).toDouble(), 1.0 / 3.0);
        QCOMPARE(db.query("SELECT \"D\" FROM \"水温\" WHERE \"ID\" = 3").value(0, 0).toDouble(),
                 std::numeric_limits<double>::max());
        const PgResult added = db.query("INSERT INTO \"泥沙\" (\"名称\") VALUES ('新') RETURNING \"ID\"");
        QCOMPARE(added.value(0, 0).toLongLong(), 4);
        // Onto tables that hold records: refused, nothing mixed in.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 DbPreparation::Import(QStringLiteral(JET_FIXTURES) + "/jet4-sample.mdb", server));
        // Three imported rows and the one just added; the refused import contributed none.
        QCOMPARE(db.query("SELECT count(*) FROM \"泥沙\"").value(0, 0).toLongLong(), 4);
    }

    void upgradeAddsTheHistoryAndKeepsEveryRow() {
        const QString uri = FreshServerDatabase("tool_upgrade");
        DbPreparation::Init(uri, true);
        // Leaves a database with some optional tables gone but 测量记录 and 率定记录 still present, so the
        // upgrade has to fill gaps and not just add a complete set.
        PgDatabase(uri).exec(
            "DROP TABLE \"泥沙历史\"; DROP TABLE \"水温历史\"; DROP TABLE \"测量读数\"; DROP TABLE \"率定点\"");
        // Missing optional tables are no fault to Check; MissingOptional is what lists them.
        QCOMPARE(DbPreparation::Check(uri), QStringList());
        QCOMPARE(DbPreparation::MissingOptional(uri), QStringList({"泥沙历史", "水温历史", "测量读数", "率定点"}));
        QCOMPARE(DbPreparation::Upgrade(uri).tables, QStringList({"泥沙历史", "水温历史", "测量读数", "率定点"}));
        QCOMPARE(DbPreparation::MissingOptional(uri), QStringList());
        QCOMPARE(DbPreparation::Check(uri), QStringList());
        QCOMPARE(PgDatabase(uri).query("SELECT count(*) FROM \"泥沙\"").value(0, 0).toLongLong(), 3);
        // With nothing missing, a further upgrade adds nothing and does not fail.
        QCOMPARE(DbPreparation::Upgrade(uri).tables, QStringList());
    }

    // A lab's years on the server copied into a file by a machine with
    // little memory: the rows travel one at a time, never all at once.
    void aMillionServerRowsCopyIntoAFileWithinAMemoryLimit() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#else
        const QString server = FreshServerDatabase("tool_copy_large");
        DbPreparation::Init(server, false);
        // The rows are generated on the server, so this process never holds them. A equals the
        // running number, which gives a known sum to check against.
        PgDatabase(server).exec(
            "INSERT INTO 泥沙 (类别, 名称, \"A\", \"B\", \"C\", \"K\", \"P\", \"U\") "
            "SELECT '黄河', '探头 ' || i, i, 0.1, 0.2, 0.3, 0.4, 0.5 FROM generate_series(1, 1000000) AS i");
        QTemporaryDir dir;
        const QString file = dir.filePath("copy.mdb");
        DbPreparation::Init(file, false);
        // The copy runs as a separate program, and the limit is handed over as a callback; set
        // here directly, it would bind the test process itself.
        const ToolRun copy = RunTool(DBTOOL_PATH, {"copy", server, file}, [] {
            // 150 MiB is 157,286,400 bytes, as both the soft and the hard limit. RLIMIT_AS counts
            // address space, so libraries and mappings use it up along with the heap.
            const rlimit limit{150u * 1024 * 1024, 150u * 1024 * 1024};
            setrlimit(RLIMIT_AS, &limit);
        });
        QVERIFY2(copy.exitCode == 0, qPrintable(copy.err.right(400)));
        SqliteDatabase copied(file, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement count(copied, "SELECT count(*), sum(A) FROM 泥沙");
        QVERIFY(count.step());
        QCOMPARE(count.value(0).toLongLong(), 1000000);
        // The numbers 1 to 1,000,000 add up to 1,000,000 × 1,000,001 / 2 = 500,000,500,000.
        // Together with the count this catches a row that was lost while another was written
        // twice.
        QCOMPARE(count.value(1).toDouble(), 500000500000.0);
#endif
    }

    void anUnreachableServerIsOneClearError() {
        try {
            DbPreparation::Check(TestServerUriWith("/socket", "/no-socket"));
            QFAIL("no failure");
        } catch (const DbError& error) {
            // The message must begin with the tool's own sentence; what follows it is left open.
            QVERIFY2(error.Description().startsWith("无法连接到数据库服务器"), qPrintable(error.Description()));
        }
    }
};

// The tests need no windows, so this main sets up only a core application and runs without a
// display.
QTEST_GUILESS_MAIN(TestDbToolServer)
#include "tst_dbtoolserver.moc"
