// The record set over the server measured side by side with bare libpq:
//  1. Opening 100,000 rows of 泥沙 against bare loops that run the same
//     query and read every value into plain structs, once with the server's
//     text and once with its binary form.
//  2. UpdateBatch of 10,000 changed rows, each with its history row, against
//     one bare transaction of the same statements one by one and against the
//     same statements in libpq's pipeline mode (each update's row count
//     checked, the transaction rolled back when one is not 1).
//  Both with the history tables, as the program runs, and without them.
//  3. The round trips of a user's actions, counted by a relay between the
//     record set and the server, with no delay and with 25 ms each way.
//  4. The memory an open adds at its peak, against the same rows opened from
//     a file, each in a child process of its own.
//  5. The peak memory of a copy from the server into a file, at 100,000 and
//     at 1,000,000 rows.
// The server is a throwaway cluster on a Unix socket, started for the run
// (or the one named by VERADUN_BENCH_SERVER).
#include "bench/BenchServer.h"
#include "bench/BenchSupport.h"
#include "categories/CategoryWrites.h"
#include "db/PgDatabase.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"
#include "tests/support/TestServer.h"
#include "tests/support/TurnProxy.h"
#include "tools/DbCopy.h"
#include "tools/DbPreparation.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <bit>
#include <charconv>
#include <cstdio>
#include <string>

namespace {

constexpr int kRows = 100000;
constexpr int kChanged = 10000;
const char* const kFetch = R"(SELECT "泥沙"."ID", * FROM 泥沙 ORDER BY "泥沙"."ID")";
const char* const kUpdate =
    R"(UPDATE "泥沙" SET "名称" = $1 WHERE "泥沙"."ID" = $2 AND "ID" IS NOT DISTINCT FROM $3
       AND "类别" IS NOT DISTINCT FROM $4 AND "名称" IS NOT DISTINCT FROM $5
       AND "A" IS NOT DISTINCT FROM $6 AND "B" IS NOT DISTINCT FROM $7 AND "C" IS NOT DISTINCT FROM $8
       AND "K" IS NOT DISTINCT FROM $9 AND "P" IS NOT DISTINCT FROM $10 AND "U" IS NOT DISTINCT FROM $11)";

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

quint64 bigEndianAt(PGresult* result, int row, int column) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column));
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string textAt(PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

// A row of the server's binary form.
BareRow binaryRow(PGresult* result, int row) {
    const auto real = [result, row](int column) { return std::bit_cast<double>(bigEndianAt(result, row, column)); };
    return {static_cast<long long>(bigEndianAt(result, row, 0)),
            static_cast<long long>(bigEndianAt(result, row, 1)),
            textAt(result, row, 2),
            textAt(result, row, 3),
            real(4),
            real(5),
            real(6),
            real(7),
            real(8),
            real(9)};
}

// The whole result at once, the fastest way libpq reads it (the record set
// takes its rows one at a time, so as never to hold them twice).
template <typename Decode>
void bareLoop(PGconn* conn, std::vector<BareRow>& rows, int format, Decode decode) {
    rows.clear();
    PGresult* result = PQexecParams(conn, kFetch, 0, nullptr, nullptr, nullptr, nullptr, format);
    const int count = PQntuples(result);
    rows.reserve(count);
    for (int r = 0; r < count; ++r)
        rows.push_back(decode(result, r));
    PQclear(result);
}

// The rows one at a time, as the record set takes them so as never to hold
// them twice: libpq 15 makes a result of each row.
void bareStreamedBinaryLoop(PGconn* conn, std::vector<BareRow>& rows) {
    rows.clear();
    rows.reserve(kRows);
    PQsendQueryParams(conn, kFetch, 0, nullptr, nullptr, nullptr, nullptr, 1);
    PQsetSingleRowMode(conn);
    while (PGresult* result = PQgetResult(conn)) {
        if (PQresultStatus(result) == PGRES_SINGLE_TUPLE)
            rows.push_back(binaryRow(result, 0));
        PQclear(result);
    }
}

void bareTextLoop(PGconn* conn, std::vector<BareRow>& rows) {
    bareLoop(conn, rows, 0, [](PGresult* r, int row) {
        return BareRow{integerAt(r, row, 0), integerAt(r, row, 1), textAt(r, row, 2), textAt(r, row, 3),
                       realAt(r, row, 4),    realAt(r, row, 5),    realAt(r, row, 6), realAt(r, row, 7),
                       realAt(r, row, 8),    realAt(r, row, 9)};
    });
}

void bareBinaryLoop(PGconn* conn, std::vector<BareRow>& rows) {
    bareLoop(conn, rows, 1, binaryRow);
}

void fill(const QString& uri) {
    DbPreparation::Init(uri, false);
    PgDatabase db(uri);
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

// The history row the record set writes before each update: the record's
// columns copied by the server.
std::string bareHistorySql() {
    const TableDescription& history = *HistoryTableOf(QStringLiteral("泥沙"));
    QStringList targets, sources;
    for (int c = History::kRecordColumnsFrom; c < history.columns.size(); ++c) {
        targets << QuotedIdentifier(history.columns[c]);
        sources << QuotedIdentifier(history.columns[c]);
    }
    return QStringLiteral(R"(INSERT INTO "泥沙历史" ("操作", "时间", "用户", "计算机", %1) SELECT $1, $2, $3, $4, %2
                             FROM "泥沙" WHERE "泥沙"."ID" = $5)")
        .arg(targets.join(QLatin1Char(',')), sources.join(QLatin1Char(',')))
        .toStdString();
}

// One bare batch: the parameters of every row's statements, sent one by one
// (waiting for each answer) or all in one pipeline.
class BareBatch {
public:
    BareBatch(PGconn* conn, bool history) : conn_(conn), history_(history) {
        PQclear(PQexec(conn_, "DEALLOCATE ALL"));
        PQclear(PQprepare(conn_, "bare_update", kUpdate, 0, nullptr));
        if (history_)
            PQclear(PQprepare(conn_, "bare_history", bareHistorySql().c_str(), 0, nullptr));
    }

    void oneByOne(const std::vector<BareRow>& rows, int round) {
        PQclear(PQexec(conn_, "BEGIN"));
        for (int i = 0; i < kChanged; ++i) {
            const Texts texts = textsOf(rows[i], round, i);
            if (history_)
                expect(PQexecPrepared(conn_, "bare_history", 5, texts.history, nullptr, nullptr, 0), false);
            expect(PQexecPrepared(conn_, "bare_update", 11, texts.update, nullptr, nullptr, 0), true);
        }
        PQclear(PQexec(conn_, "COMMIT"));
    }

    void pipelined(const std::vector<BareRow>& rows, int round) {
        PQenterPipelineMode(conn_);
        PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
        for (int i = 0; i < kChanged; ++i) {
            const Texts texts = textsOf(rows[i], round, i);
            if (history_)
                PQsendQueryPrepared(conn_, "bare_history", 5, texts.history, nullptr, nullptr, 0);
            PQsendQueryPrepared(conn_, "bare_update", 11, texts.update, nullptr, nullptr, 0);
        }
        PQpipelineSync(conn_);
        bool refused = false;
        const int statements = 1 + kChanged * (history_ ? 2 : 1);
        for (int s = 0; s < statements; ++s) {
            PGresult* result = PQgetResult(conn_);
            const bool update = s > 0 && (!history_ || s % 2 == 0);
            if (PQresultStatus(result) != PGRES_COMMAND_OK || (update && std::string(PQcmdTuples(result)) != "1"))
                refused = true;
            PQclear(result);
            PQclear(PQgetResult(conn_));  // the end of its answers
        }
        PQclear(PQgetResult(conn_));  // the sync
        PQexitPipelineMode(conn_);
        if (refused)
            std::fprintf(stderr, "bare pipeline refused\n");
        PQclear(PQexec(conn_, refused ? "ROLLBACK" : "COMMIT"));
    }

private:
    struct Texts {
        std::string values[16];
        const char* update[11];
        const char* history[5];
    };

    Texts textsOf(const BareRow& old, int round, int i) const {
        Texts texts{{"bare" + std::to_string(round) + "-" + std::to_string(i), std::to_string(old.key),
                     std::to_string(old.id), old.category, old.name, shortest(old.a), shortest(old.b), shortest(old.c),
                     shortest(old.k), shortest(old.p), shortest(old.u), History::kChanged, "2026-01-01T00:00:00Z",
                     "bench", "bench", std::to_string(old.key)},
                    {},
                    {}};
        for (int v = 0; v < 11; ++v)
            texts.update[v] = texts.values[v].c_str();
        for (int v = 0; v < 5; ++v)
            texts.history[v] = texts.values[11 + v].c_str();
        return texts;
    }

    static void expect(PGresult* result, bool oneRow) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK || (oneRow && std::string(PQcmdTuples(result)) != "1"))
            std::fprintf(stderr, "bare statement refused: %s\n", PQresultErrorMessage(result));
        PQclear(result);
    }

    PGconn* conn_;
    bool history_;
};

void measure(const QString& uri, const QString& linkPath, bool history) {
    const char* const label = history ? "with the history tables" : "without the history tables";
    PGconn* bare = PQconnectdb(uri.toUtf8().constData());
    PQclear(PQexec(bare, "SET extra_float_digits = 3"));
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(linkPath));
    KeepCoefficientHistory(connection);
    std::vector<BareRow> bareRows;

    if (history) {
        Recordset opened;
        const auto closeOpened = [&] {
            if (opened.IsOpen())
                opened.Close();
        };
        const auto openAll = [&] { opened.Open(QStringLiteral("select * from 泥沙"), connection); };
        const Pair text = alternate(
            9, closeOpened, openAll, [&] { bareRows.clear(); }, [&] { bareTextLoop(bare, bareRows); });
        const Pair binary = alternate(
            9, closeOpened, openAll, [&] { bareRows.clear(); }, [&] { bareBinaryLoop(bare, bareRows); });
        const Pair streamed = alternate(
            9, closeOpened, openAll, [&] { bareRows.clear(); }, [&] { bareStreamedBinaryLoop(bare, bareRows); });
        out() << QString::asprintf(
            "1. open of %d rows: record set %.1f ms / bare libpq loop, text %.1f ms = %.2f;"
            " / bare libpq loop, binary %.1f ms = %.2f   (goal <= 1.1 against binary);"
            " / bare libpq loop, binary, a row at a time %.1f ms = %.2f\n",
            kRows, text.contender, text.baseline, text.ratio(), binary.baseline, binary.ratio(), streamed.baseline,
            streamed.ratio());
        out().flush();
    }

    Recordset batch;
    int round = 0;
    BareBatch bareBatch(bare, history);
    const auto prepareContender = [&] { OpenWithChangedNames(batch, connection, ++round, kChanged); };
    const auto prepareBare = [&] {
        ++round;
        bareTextLoop(bare, bareRows);
    };
    const Pair oneByOne = alternate(
        5, prepareContender, [&] { batch.UpdateBatch(); }, prepareBare, [&] { bareBatch.oneByOne(bareRows, round); });
    const Pair pipelined = alternate(
        5, prepareContender, [&] { batch.UpdateBatch(); }, prepareBare, [&] { bareBatch.pipelined(bareRows, round); });
    out() << QString::asprintf(
        "2. UpdateBatch of %d changed rows %s: record set %.1f ms / bare transaction one by one %.1f ms = %.2f;"
        " / bare pipeline %.1f ms = %.2f\n",
        kChanged, label, oneByOne.contender, oneByOne.baseline, oneByOne.ratio(), pipelined.baseline,
        pipelined.ratio());
    out().flush();
    PQfinish(bare);
}

// The round trips of what a user does, on a fresh connection through the
// relay: the first of each kind and the ones after it.
void countTurns(const QString& uri, const QString& folder, std::chrono::milliseconds delay) {
    TurnProxy proxy(SocketFolderOf(uri).toStdString(), delay);
    const QString link = folder + QStringLiteral("/relayed.mdb");
    WriteLinkFile(link, QString::fromStdString(proxy.uri(QUrl(uri).path().mid(1).toStdString())));
    QStringList figures;
    const auto count = [&](const char* what, const std::function<void()>& action) {
        proxy.resetTurns();
        const double ms = millisecondsOf(action);
        figures << QString::asprintf("%s %d (%.0f ms)", what, proxy.turns(), ms);
    };
    Connection connection;
    count("connect", [&] { connection.Open(Connection::ConnectionStringFor(link)); });
    KeepCoefficientHistory(connection);
    Recordset first, again, edited;
    count("first open", [&] { first.Open(QStringLiteral("泥沙"), connection); });
    count("open again", [&] { again.Open(QStringLiteral("泥沙"), connection); });
    first.Close();
    again.Close();
    edited.Open(QStringLiteral("泥沙"), connection);
    for (const char* what : {"Update of a record (first)", "Update of a record"}) {
        edited.Fields(2).SetValue(QStringLiteral("改%1").arg(figures.size()));
        count(what, [&] { edited.MoveNext(); });
    }
    edited.Close();
    Recordset batch;
    for (const int rows : {100, kChanged}) {
        OpenWithChangedNames(batch, connection, 1000 + rows, rows);
        count(rows == 100 ? "UpdateBatch of 100" : "UpdateBatch of 10000", [&] { batch.UpdateBatch(); });
    }
    batch.Close();
    Recordset categories;
    categories.Open(QStringLiteral("SELECT * FROM \"tblClass\""), connection);
    CategoryWrites writes(connection, categories,
                          {QStringLiteral("tblClass"), QStringLiteral("泥沙名称"), QStringLiteral("泥沙")});
    count("add a category (first)", [&] { writes.Add(QStringLiteral("类别甲%1").arg(delay.count())); });
    count("add a category", [&] { writes.Add(QStringLiteral("类别乙%1").arg(delay.count())); });
    out() << QString::asprintf("3. round trips, %lld ms each way: ", static_cast<long long>(delay.count()))
          << figures.join(QStringLiteral(", "))
          << "   (goals: connect <= 1 + 3, first open <= 2, open again <= 1, Update 1, UpdateBatch <= 2, "
             "a category <= 2)\n";
    out().flush();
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
    KeepCoefficientHistory(connection);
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
        "4. peak memory of an open of %d rows: server %.1f MB / the same rows from a file %.1f MB = %.2f   "
        "(goal <= 1.25)\n",
        kRows, server[1] / 1024.0, local[1] / 1024.0, double(server[1]) / double(local[1]));
    out().flush();
}

int printCopyPeak(const QString& uri, const QString& file) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = statusKb("VmRSS:");
    DbPreparation::Copy(uri, file);
    std::printf("%ld\n", statusKb("VmHWM:") - before);
    return 0;
}

// A copy of the server's rows into a file, at ten times the rows: its
// peak memory in a process of its own, which must not grow with them.
void measureCopyMemory(const QString& uri, const QString& folder) {
    std::vector<std::pair<int, long>> peaks;
    for (const int rows : {100000, 1000000}) {
        const QString name = QStringLiteral("copy_%1").arg(rows);
        {
            PgDatabase admin(uri);
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
            admin.exec(QStringLiteral("CREATE DATABASE ") + name);
        }
        const QString source = QString(uri).replace(QStringLiteral("///veradun?"), QStringLiteral("///%1?").arg(name));
        DbPreparation::Init(source, false);
        PgDatabase(source).query(QStringLiteral(R"(INSERT INTO 泥沙 (类别, 名称, "A", "B", "C", "K", "P", "U") )"
                                                R"(SELECT '黄河', '探头 ' || i, i, 0.1, 0.2, 0.3, 0.4, 0.5 )"
                                                R"(FROM generate_series(1, $1) AS i)"),
                                 {rows});
        const QString file = folder + QStringLiteral("/%1.mdb").arg(name);
        DbPreparation::Init(file, false);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--copy-peak"), source, file});
        child.waitForFinished(-1);
        peaks.emplace_back(rows, child.readAllStandardOutput().trimmed().toLong());
        QFile::remove(file);
    }
    out() << QString::asprintf(
        "5. peak memory of a copy from the server into a file: %d rows %.1f MB, %d rows %.1f MB = %.2f   "
        "(goal <= 1.1: flat in the rows)\n",
        peaks[0].first, peaks[0].second / 1024.0, peaks[1].first, peaks[1].second / 1024.0,
        double(peaks[1].second) / double(peaks[0].second));
    out().flush();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--open-peak"))
        return printOpenPeak(app.arguments().value(2));
    if (app.arguments().value(1) == QLatin1String("--copy-peak"))
        return printCopyPeak(app.arguments().value(2), app.arguments().value(3));
    QTemporaryDir work;
    const BenchServer server(QStringLiteral("bench"));
    const QString& uri = server.uri();
    if (uri.isEmpty()) {
        std::fprintf(stderr, "could not start a PostgreSQL cluster\n");
        return 1;
    }
    const QString linkPath = work.filePath(QStringLiteral("Data.mdb"));
    WriteLinkFile(linkPath, uri);
    int status = 0;
    try {
        fill(uri);
        measure(uri, linkPath, true);
        countTurns(uri, work.path(), std::chrono::milliseconds(0));
        countTurns(uri, work.path(), std::chrono::milliseconds(25));
        PgDatabase(uri).exec(QStringLiteral(R"(DROP TABLE "泥沙历史"; DROP TABLE "水温历史")"));
        measure(uri, linkPath, false);
        measureMemory(uri, linkPath, work.path());
        measureCopyMemory(uri, work.path());
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Description()));
        status = 1;
    }
    return status;
}
