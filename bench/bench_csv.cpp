// CSV out and in, side by side in one run with the sqlite3 shell on the
// same file, each as its own process so that getrusage gives each one's
// peak memory:
// 1. export-csv of 测量记录 against `sqlite3 -csv -header` of the same join,
//    both written to a file through standard output;
// 2. import-csv --yes of new records, and of changed records with their
//    history, against `.import` into a staging table and INSERT … SELECT
//    (and UPDATE … FROM with the history's INSERT … SELECT); the preview
//    (no --yes) against the same peer.
#include "bench/BenchSupport.h"
#include "db/Sqlite.h"
#include "recordset/Connection.h"
#include "runlog/RunCsv.h"
#include "tools/DbPreparation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ProcessRun {
    double milliseconds = 0;
    double peakMegabytes = 0;
    int exitCode = -1;
};

// The program run with its standard output into a file (or /dev/null) and
// its standard input from one, timed from start to exit.
ProcessRun runProcess(const QStringList& args, const QString& output, const QString& input = QString()) {
    std::vector<QByteArray> encoded;
    for (const QString& arg : args)
        encoded.push_back(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : encoded)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outPath = QFile::encodeName(output.isEmpty() ? QStringLiteral("/dev/null") : output);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray inPath = QFile::encodeName(input.isEmpty() ? QStringLiteral("/dev/null") : input);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.constData(), O_RDONLY, 0);
    ProcessRun run;
    const double start = nowMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.milliseconds = nowMs() - start;
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Contender and peer alternately, medians of time, the highest peaks.
struct Side {
    std::vector<double> times;
    double peak = 0;
    int exitCode = 0;
    void add(const ProcessRun& run) {
        times.push_back(run.milliseconds);
        peak = std::max(peak, run.peakMegabytes);
        if (run.exitCode != 0)
            exitCode = run.exitCode;
    }
};

QString sqliteShell() {
    return QStringLiteral("/usr/bin/sqlite3");
}

QString dbtool() {
    return QStringLiteral(VERADUN_DBTOOL);
}

// runs runs of ten readings each, their numbers all different, as a
// station logging every ten minutes leaves them.
void fillLog(const QString& file, int runs) {
    SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
    db.exec(QStringLiteral("BEGIN"));
    db.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO 测量记录 (测量ID, 时间, 用户, 计算机, 来源, 表, 记录ID, 类别, 名称, 报告, A, B, C, K, P, "
                "U, 平均电压, 平均结果) "
                "SELECT i, strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || (i * 10) || ' minutes'), 'tech', "
                "'lab-1', 'Modbus TCP', '泥沙', i % 300 + 1, '黄河', '传感器' || (i % 300 + 1), '', 2400.5, "
                "300.25, 250, 5, 0.8, 1, 1800 + (i % 997) / 7.0, 86 + (i % 991) / 13.0 FROM n")
                .arg(runs));
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO 测量读数 (测量ID, 序号, 电压, 结果) SELECT i / 10 + 1, i % 10 + 1, "
                           "1800 + (i % 9973) / 7.0, 86 + (i % 9967) / 13.0 FROM n")
                .arg(qint64(runs) * 10 - 1));
    db.exec(QStringLiteral("COMMIT"));
}

void exportAgainstShell(const QString& dir, int runs) {
    const QString file = dir + QStringLiteral("/log-%1.mdb").arg(runs);
    DbPreparation::Init(file, false);
    fillLog(file, runs);
    QString sql;
    {
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(file));
        sql = RunCsvQuery(connection).sql;
    }
    const QString ours = dir + QStringLiteral("/ours.csv");
    const QString theirs = dir + QStringLiteral("/theirs.csv");
    Side contender, peer;
    const int repeats = runs >= 1000000 ? 3 : 7;
    for (int i = 0; i < repeats; ++i) {
        peer.add(runProcess({sqliteShell(), QStringLiteral("-csv"), QStringLiteral("-header"), file, sql}, theirs));
        contender.add(runProcess({dbtool(), QStringLiteral("export-csv"), file, QStringLiteral("测量记录")}, ours));
    }
    const double c = median(contender.times), p = median(peer.times);
    out() << QStringLiteral(
                 "export-csv 测量记录 %1 次测量(%2 行,%3 MB):%4 ms,峰值内存 %5 MB;sqlite3 -csv -header "
                 "%6 ms,%7 MB;比值 %8(目标 ≤ 1.3,内存 ≤ 64 MB)%9\n")
                 .arg(runs)
                 .arg(qint64(runs) * 10)
                 .arg(static_cast<double>(QFileInfo(ours).size()) / (1024 * 1024), 0, 'f', 0)
                 .arg(c, 0, 'f', 0)
                 .arg(contender.peak, 0, 'f', 1)
                 .arg(p, 0, 'f', 0)
                 .arg(peer.peak, 0, 'f', 1)
                 .arg(c / p, 0, 'f', 2)
                 .arg(contender.exitCode == 0 ? QString() : QStringLiteral(" 失败,退出码 %1").arg(contender.exitCode));
    out().flush();
    QFile::remove(file);
}

// A file of records of 泥沙: names from first on, the same coefficients
// for all, or others for a change.
void writeRecords(const QString& path, int count, int first, const QString& coefficients) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("\xEF\xBB\xBF类别,名称,A,B,C,K,P,U\r\n");
    QByteArray chunk;
    for (int i = 0; i < count; ++i) {
        chunk += QStringLiteral("黄河,传感器%1,%2\r\n").arg(first + i).arg(coefficients).toUtf8();
        if (chunk.size() > (1 << 20))
            file.write(std::exchange(chunk, QByteArray()));
    }
    file.write(chunk);
}

const QString kPeerColumns = QStringLiteral("类别, 名称, A, B, C, K, P, U");

// The peer's script: the file into a staging table, then into 泥沙 (or
// over its records, the values replaced first kept in 泥沙历史).
QString peerScript(const QString& csv, bool changes) {
    const QString cast = QStringLiteral(
        "s.类别, s.名称, CAST(s.A AS REAL), CAST(s.B AS REAL), CAST(s.C AS REAL), CAST(s.K AS REAL), "
        "CAST(s.P AS REAL), CAST(s.U AS REAL)");
    QString script = QStringLiteral(".import --csv '%1' 导入\nBEGIN;\n").arg(csv);
    if (!changes)
        script += QStringLiteral("INSERT INTO 泥沙 (%1) SELECT %2 FROM 导入 s;\n").arg(kPeerColumns, cast);
    else
        script += QStringLiteral(
                      "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, %1) SELECT '修改', "
                      "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'tech', 'lab-1', t.ID, t.类别, t.名称, t.A, t.B, t.C, "
                      "t.K, t.P, t.U FROM 泥沙 t JOIN 导入 s ON s.类别 = t.类别 AND s.名称 = t.名称;\n"
                      "UPDATE 泥沙 SET A = CAST(s.A AS REAL), B = CAST(s.B AS REAL), C = CAST(s.C AS REAL), "
                      "K = CAST(s.K AS REAL), P = CAST(s.P AS REAL), U = CAST(s.U AS REAL) FROM 导入 s "
                      "WHERE s.类别 = 泥沙.类别 AND s.名称 = 泥沙.名称;\n")
                      .arg(kPeerColumns);
    return script + QStringLiteral("DROP TABLE 导入;\nCOMMIT;\n");
}

// A fresh database with the records a change replaces, or none.
void prepareRecords(const QString& file, int existing) {
    QFile::remove(file);
    DbPreparation::Init(file, false);
    SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
    db.exec(QStringLiteral("DELETE FROM 泥沙"));
    db.exec(
        QStringLiteral("INSERT INTO tblClass (id, 泥沙名称) SELECT 1, '黄河' WHERE NOT EXISTS (SELECT 1 FROM "
                       "tblClass WHERE 泥沙名称 = '黄河')"));
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO 泥沙 (%2) SELECT '黄河', '传感器' || i, 2400, 300, 250, 5, 0.8, 1 FROM n")
                .arg(existing - 1)
                .arg(kPeerColumns));
}

void importAgainstShell(const QString& dir, int records, bool changes) {
    const QString file = dir + QStringLiteral("/records.mdb");
    const QString csv = dir + QStringLiteral("/records.csv");
    const QString script = dir + QStringLiteral("/peer.sql");
    writeRecords(csv, records, 0, QStringLiteral("2401.5,301.25,250.125,5.5,0.75,1.0625"));
    {
        QFile peerFile(script);
        peerFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
        peerFile.write(peerScript(csv, changes).toUtf8());
    }
    const int existing = changes ? records : 1;
    Side contender, preview, peer;
    const int repeats = records >= 1000000 ? 3 : 5;
    for (int i = 0; i < repeats; ++i) {
        prepareRecords(file, existing);
        peer.add(runProcess({sqliteShell(), file}, QString(), script));
        prepareRecords(file, existing);
        preview.add(runProcess({dbtool(), QStringLiteral("import-csv"), file, QStringLiteral("泥沙"), csv}, QString()));
        contender.add(runProcess(
            {dbtool(), QStringLiteral("import-csv"), file, QStringLiteral("泥沙"), csv, QStringLiteral("--yes")},
            QString()));
    }
    // What the program takes for a file of one record, and the file, are
    // not the records' cost.
    writeRecords(csv, 1, records, QStringLiteral("2401.5,301.25,250.125,5.5,0.75,1.0625"));
    prepareRecords(file, 1);
    const double floor =
        runProcess({dbtool(), QStringLiteral("import-csv"), file, QStringLiteral("泥沙"), csv, QStringLiteral("--yes")},
                   QString())
            .peakMegabytes;
    writeRecords(csv, records, 0, QStringLiteral("2401.5,301.25,250.125,5.5,0.75,1.0625"));
    const double fileMegabytes = static_cast<double>(QFileInfo(csv).size()) / (1024 * 1024);
    const double perRecord = (contender.peak - floor - fileMegabytes) * 1024 * 1024 / records;
    const double c = median(contender.times), v = median(preview.times), p = median(peer.times);
    const auto failed = [](const Side& side) {
        return side.exitCode == 0 ? QString() : QStringLiteral(" 失败,退出码 %1").arg(side.exitCode);
    };
    out() << QStringLiteral(
                 "import-csv --yes %1 条%2(文件 %3 MB):%4 ms,峰值内存 %5 MB,文件之外每条 %6 B%7;"
                 "预览 %8 ms%9;sqlite3 .import + %10 %11 ms;比值 %12,预览 %13(目标 ≤ 1.5,每条 ≤ 300 B)\n")
                 .arg(records)
                 .arg(changes ? QStringLiteral("修改(带历史)") : QStringLiteral("新增"))
                 .arg(fileMegabytes, 0, 'f', 1)
                 .arg(c, 0, 'f', 0)
                 .arg(contender.peak, 0, 'f', 1)
                 .arg(perRecord, 0, 'f', 0)
                 .arg(failed(contender))
                 .arg(v, 0, 'f', 0)
                 .arg(failed(preview))
                 .arg(changes ? QStringLiteral("UPDATE … FROM 与历史的 INSERT … SELECT")
                              : QStringLiteral("INSERT … SELECT"))
                 .arg(p, 0, 'f', 0)
                 .arg(c / p, 0, 'f', 2)
                 .arg(v / p, 0, 'f', 2);
    out().flush();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    for (const int runs : {10000, 1000000})
        exportAgainstShell(dir.path(), runs);
    for (const bool changes : {false, true})
        for (const int records : {100000, 1000000})
            importAgainstShell(dir.path(), records, changes);
    return 0;
}
