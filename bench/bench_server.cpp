// The record set over the server measured side by side with bare libpq:
//  1. Opening 100,000 rows of 泥沙 against a bare loop that runs the same
//     query and reads every value into plain structs.
//  2. UpdateBatch of 10,000 changed rows against one bare transaction of the
//     same conflict-checked updates, prepared once.
//  3. The memory an open adds at its peak, against the same rows opened from
//     a file, each in a child process of its own.
// The server is a throwaway cluster on a Unix socket, started for the run
// (or the one named by VERADUN_BENCH_SERVER).
#include "bench/BenchSupport.h"
#include "data/Connection.h"
#include "data/PgDatabase.h"
#include "data/Recordset.h"
#include "tools/DbCopy.h"
#include "tools/DbPreparation.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <charconv>
#include <cstdio>
#include <string>

namespace {

constexpr int kRows = 100000;
constexpr int kChanged = 10000;
const char* const kFetch = R"(SELECT "泥沙"."ID", * FROM 泥沙 ORDER BY "泥沙"."ID")";

struct BareRow {
    long long key, id;
    std::string category, name;
    double a, b, c, k, p, u;
};

long long integerAt(PGresult* result, int row, int column) {
    long long value = 0;
    const char* text = PQgetvalue(result, row, column);
    std::from_chars(text, text + PQgetlength(result, row, column), value);
    return value;
}

double realAt(PGresult* result, int row, int column) {
    double value = 0;
    const char* text = PQgetvalue(result, row, column);
    std::from_chars(text, text + PQgetlength(result, row, column), value);
    return value;
}

void bareLoop(PGconn* conn, std::vector<BareRow>& rows) {
    rows.clear();
    PGresult* result = PQexec(conn, kFetch);
    const int count = PQntuples(result);
    rows.reserve(count);
    for (int r = 0; r < count; ++r)
        rows.push_back({integerAt(result, r, 0), integerAt(result, r, 1),
                        std::string(PQgetvalue(result, r, 2), PQgetlength(result, r, 2)),
                        std::string(PQgetvalue(result, r, 3), PQgetlength(result, r, 3)), realAt(result, r, 4),
                        realAt(result, r, 5), realAt(result, r, 6), realAt(result, r, 7), realAt(result, r, 8),
                        realAt(result, r, 9)});
    PQclear(result);
}

void fill(const QString& uri) {
    DbPreparation::Init(uri, false);
    PgDatabase db(uri);
    db.exec(QStringLiteral(R"(DROP TABLE "泥沙历史"; DROP TABLE "水温历史")"));  // the record set's own cost
    db.exec(QStringLiteral(R"(INSERT INTO "泥沙" ("类别", "名称", "A", "B", "C", "K", "P", "U")
        SELECT '类别' || (i % 20), '传感器' || i, 2400 + i % 100, 300, 250, 5, 0.8, 1 + (i % 7) * 0.01
        FROM generate_series(0, %1) AS i)")
                .arg(kRows - 1));
    db.exec(QStringLiteral(R"(VACUUM ANALYZE "泥沙")"));
}

std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void measure(const QString& uri, const QString& linkPath) {
    PGconn* bare = PQconnectdb(uri.toUtf8().constData());
    PQexec(bare, "SET extra_float_digits = 3");
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(linkPath));
    std::vector<BareRow> bareRows;

    Recordset opened;
    const Pair open = alternate(
        9,
        [&] {
            if (opened.IsOpen())
                opened.Close();
        },
        [&] { opened.Open(QStringLiteral("select * from 泥沙"), connection); }, [&] { bareRows.clear(); },
        [&] { bareLoop(bare, bareRows); });
    out() << QString::asprintf(
        "1. open of %d rows: record set %.1f ms / bare libpq loop %.1f ms = %.2f   (goal <= 1.3)\n", kRows,
        open.contender, open.baseline, open.ratio());
    out().flush();

    Recordset batch;
    int round = 0;
    PQexec(bare, "DEALLOCATE ALL");
    PQclear(PQprepare(bare, "bare_update",
                      R"(UPDATE "泥沙" SET "名称" = $1 WHERE "泥沙"."ID" = $2 AND "ID" IS NOT DISTINCT FROM $3
                         AND "类别" IS NOT DISTINCT FROM $4 AND "名称" IS NOT DISTINCT FROM $5
                         AND "A" IS NOT DISTINCT FROM $6 AND "B" IS NOT DISTINCT FROM $7 AND "C" IS NOT DISTINCT FROM $8
                         AND "K" IS NOT DISTINCT FROM $9 AND "P" IS NOT DISTINCT FROM $10 AND "U" IS NOT DISTINCT FROM $11)",
                      0, nullptr));
    const Pair update = alternate(
        5, [&] { OpenWithChangedNames(batch, connection, ++round, kChanged); }, [&] { batch.UpdateBatch(); },
        [&] {
            ++round;
            bareLoop(bare, bareRows);
        },
        [&] {
            PQclear(PQexec(bare, "BEGIN"));
            for (int i = 0; i < kChanged; ++i) {
                const BareRow& old = bareRows[i];
                const std::string texts[] = {"bare" + std::to_string(round) + "-" + std::to_string(i),
                                             std::to_string(old.key),
                                             std::to_string(old.id),
                                             old.category,
                                             old.name,
                                             shortest(old.a),
                                             shortest(old.b),
                                             shortest(old.c),
                                             shortest(old.k),
                                             shortest(old.p),
                                             shortest(old.u)};
                const char* values[11];
                for (int v = 0; v < 11; ++v)
                    values[v] = texts[v].c_str();
                PGresult* result = PQexecPrepared(bare, "bare_update", 11, values, nullptr, nullptr, 0);
                if (PQresultStatus(result) != PGRES_COMMAND_OK || std::string(PQcmdTuples(result)) != "1")
                    std::fprintf(stderr, "bare update refused: %s\n", PQresultErrorMessage(result));
                PQclear(result);
            }
            PQclear(PQexec(bare, "COMMIT"));
        });
    out() << QString::asprintf(
        "2. UpdateBatch of %d changed rows: record set %.1f ms / bare conflict-checked transaction %.1f ms = %.2f   "
        "(goal <= 1.5)\n",
        kChanged, update.contender, update.baseline, update.ratio());
    out().flush();
    PQfinish(bare);
}

// Kilobytes of a /proc/self/status line (VmRSS, VmHWM).
long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    return -1;
}

// The memory an open of every row adds at its peak, measured by a fresh
// process of this program, so that no engine meets pages another has freed.
long openPeakKb(const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-peak"), path});
    child.waitForFinished(-1);
    bool ok = false;
    const long grown = child.readAllStandardOutput().trimmed().toLong(&ok);
    return ok ? grown : -1;
}

int printOpenPeak(const QString& path) {
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(path));
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");  // the peak starts again from here
    clear.close();
    const long before = statusKb("VmRSS:");
    Recordset rows;
    rows.Open(QStringLiteral("select * from 泥沙"), connection);
    std::printf("%ld\n", statusKb("VmHWM:") - before);
    return 0;
}

void measureMemory(const QString& uri, const QString& linkPath, const QString& folder) {
    const QString file = folder + QStringLiteral("/rows.mdb");
    DbPreparation::Init(file, false);
    DbPreparation::Copy(uri, file);
    std::vector<long> server, local;
    for (int i = 0; i < 3; ++i) {
        server.push_back(openPeakKb(linkPath));
        local.push_back(openPeakKb(file));
    }
    std::sort(server.begin(), server.end());
    std::sort(local.begin(), local.end());
    out() << QString::asprintf(
        "3. peak memory of an open of %d rows: server %.1f MB / the same rows from a file %.1f MB = %.2f   "
        "(goal <= 1.25)\n",
        kRows, server[1] / 1024.0, local[1] / 1024.0, double(server[1]) / double(local[1]));
    out().flush();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--open-peak"))
        return printOpenPeak(app.arguments().value(2));
    QTemporaryDir work;
    QString uri = qEnvironmentVariable("VERADUN_BENCH_SERVER");
    const QString cluster = QStringLiteral("/tmp/veradun-pg-bench-%1").arg(QCoreApplication::applicationPid());
    if (uri.isEmpty()) {
        if (QProcess::execute(QStringLiteral("bash"),
                              {QStringLiteral(VERADUN_PG_FIXTURE), QStringLiteral("start"), cluster}) != 0) {
            std::fprintf(stderr, "could not start a PostgreSQL cluster\n");
            return 1;
        }
        uri = QStringLiteral("postgresql:///veradun?host=%1/socket&user=veradun").arg(cluster);
    }
    const QString linkPath = work.filePath(QStringLiteral("Data.mdb"));
    QFile link(linkPath);
    link.open(QIODevice::WriteOnly);
    link.write(uri.toUtf8() + "\n");
    link.close();
    int status = 0;
    try {
        fill(uri);
        measure(uri, linkPath);
        measureMemory(uri, linkPath, work.path());
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Description()));
        status = 1;
    }
    if (qEnvironmentVariableIsEmpty("VERADUN_BENCH_SERVER"))
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral(VERADUN_PG_FIXTURE), QStringLiteral("stop"), cluster});
    return status;
}
