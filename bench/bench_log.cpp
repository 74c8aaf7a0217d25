// The measurement log's costs, side by side in one run:
// 1. a run with its log entry written against the same run alone, on a
//    database file (the difference per run is what logging costs);
// 2. the log window's query of 100,000 runs (with the history version each
//    used) against the record set's open of the same rows and columns
//    without it.
#include "bench/BenchSupport.h"
#include "calc/RandomSource.h"
#include "db/Sqlite.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "runlog/MeasurementLog.h"
#include "tools/DbPreparation.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

const QStringList kRow{"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"};

Measurement simulated(RandomSource& random) {
    return MeasureSimulated(
        MeasurementKind::Sediment, [](int position) { return kRow.value(position); }, random);
}

void runsAgainstLoggedRuns(const QString& file, const QString& where) {
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(file));
    KeepCoefficientHistory(connection);
    ClockSeededRandom random;
    constexpr int kRuns = 200;
    const Pair pair = alternate(
        5, [] {},
        [&] {
            for (int i = 0; i < kRuns; ++i)
                LogMeasurement(connection, {QStringLiteral("模拟"), QStringLiteral("泥沙"), kRow, simulated(random)});
        },
        [] {},
        [&] {
            for (int i = 0; i < kRuns; ++i)
                simulated(random);
        });
    out() << QStringLiteral("%1:一次测量加写入测量记录 %2 ms,只测量 %3 ms,记录的开销每次 %4 ms(目标 ≤ 1 ms)\n")
                 .arg(where)
                 .arg(pair.contender / kRuns, 0, 'f', 3)
                 .arg(pair.baseline / kRuns, 0, 'f', 3)
                 .arg((pair.contender - pair.baseline) / kRuns, 0, 'f', 3);
}

// 100,000 runs of both tables over 300 records, and a history in which
// every tenth record changed a few times.
void fillLog(const QString& file) {
    SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
    db.exec(QStringLiteral("BEGIN"));
    db.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO 测量记录 (时间, 用户, 计算机, 来源, 表, 记录ID, 类别, 名称, 报告, A, B, C, K, P, U, 平均电压, "
        "平均结果) "
        "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || i || ' minutes'), 'tech', 'lab-1', '模拟', "
        "CASE i % 2 WHEN 0 THEN '泥沙' ELSE '水温' END, i % 300 + 1, '黄河', '传感器' || (i % 300 + 1), "
        "'报告', 2400, 300, 250, 5, 0.8, 1, 1774.3, 86.39 FROM n"));
    db.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90) "
        "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, A, B, C, K, P, U) "
        "SELECT '修改', strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || (i * 1000) || ' minutes'), 'x', 'y', "
        "(i % 30) * 10 + 1, '黄河', '传感器', 2400, 300, 250, 5, 0.8, 1 FROM n"));
    db.exec(QStringLiteral("COMMIT"));
}

void logWindowAgainstPlainOpen(const QString& file) {
    fillLog(file);
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(file));
    KeepCoefficientHistory(connection);
    const LogQuery logQuery = LogQueryFor(Connection::DatabaseOf(*connection.SharedState()), {});
    const QString plain = QStringLiteral(
        "SELECT r.测量ID, r.时间, r.表, r.类别, r.名称, r.记录ID, r.来源, r.平均电压, r.平均结果, '' "
        "AS 系数已改, coalesce(r.率定状态, '') AS 率定状态, coalesce(r.超出率定范围, '') AS 超出率定范围 FROM 测量记录 "
        "r "
        "ORDER BY r.测量ID DESC");
    Recordset rows;
    qint64 marked = 0;
    const Pair pair = alternate(
        7, [&] { rows.Close(); },
        [&] {
            rows.Open(logQuery.sql, connection, 1, Recordset::adLockOptimistic, logQuery.parameters);
            marked = rows.RecordCount();
        },
        [&] {
            if (rows.IsOpen())
                rows.Close();
        },
        [&] { rows.Open(plain, connection, 1, Recordset::adLockOptimistic); });
    out() << QStringLiteral("测量记录窗口打开 %1 条: %2 ms,同样的行和列不查系数是否已改: %3 ms,比值 %4(目标 ≤ 1.2)\n")
                 .arg(marked)
                 .arg(pair.contender, 0, 'f', 1)
                 .arg(pair.baseline, 0, 'f', 1)
                 .arg(pair.ratio(), 0, 'f', 2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Data.mdb"));
    DbPreparation::Init(file, true);
    runsAgainstLoggedRuns(file, QStringLiteral("磁盘上的文件(每次提交等待落盘)"));
    // The same without the disk's wait, where the machine has a file
    // system in memory: what the program itself adds to a run.
    if (QTemporaryDir memory(QStringLiteral("/dev/shm/veradun-bench-XXXXXX")); memory.isValid()) {
        const QString inMemory = memory.filePath(QStringLiteral("Data.mdb"));
        DbPreparation::Init(inMemory, true);
        runsAgainstLoggedRuns(inMemory, QStringLiteral("内存中的文件系统(不等待落盘)"));
    }
    const QString big = dir.filePath(QStringLiteral("Log.mdb"));
    DbPreparation::Init(big, true);
    logWindowAgainstPlainOpen(big);
    out().flush();
    return 0;
}
