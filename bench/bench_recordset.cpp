// Record set against bare SQLite on a 100,000-row 泥沙 table:
//  1. opening "select * from 泥沙" until all rows are fetched, against a
//     prepare/step loop that reads the same columns into plain structs;
//  2. UpdateBatch of 10,000 changed rows, against one bare transaction
//     doing the same updates.
// Prints the medians and their ratios, and memory per fetched row.
#include "Connection.h"
#include "DbPreparation.h"
#include "Recordset.h"
#include "Sqlite.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kChanged = 10000;
constexpr int kRepeats = 15;

// Runs the two contenders alternately, so that a slow moment of the machine
// hits both, and keeps the median of each.
struct Pair {
    double contender;
    double baseline;
};

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Pair alternate(const std::function<void()>& prepareContender, const std::function<void()>& contender,
               const std::function<void()>& prepareBaseline, const std::function<void()>& baseline) {
    std::vector<double> a, b;
    for (int i = 0; i < kRepeats; ++i) {
        prepareBaseline();
        b.push_back(millisecondsOf(baseline));
        prepareContender();
        a.push_back(millisecondsOf(contender));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

struct BareRow {
    long long id;
    std::string category, name;
    double a, b, c, k, p, u;
};

std::string textOf(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
}

void fill(const QString& path) {
    DbPreparation::Init(path, false);
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    db.exec("BEGIN");
    SqliteStatement insert(db, "INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        insert.reset();
        insert.bind(1, QStringLiteral("类别%1").arg(i % 20));
        insert.bind(2, QStringLiteral("传感器%1").arg(i));
        insert.bind(3, 2400.0 + i % 100);
        insert.bind(4, 300.0);
        insert.bind(5, 250.0);
        insert.bind(6, 5.0);
        insert.bind(7, 0.8);
        insert.bind(8, 1.0 + (i % 7) * 0.01);
        insert.step();
    }
    db.exec("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath("Data.mdb");
    fill(path);

    Connection connection;
    connection.Open(Connection::ConnectionStringFor(path));
    SqliteDatabase bare(path, SqliteDatabase::Mode::ReadWrite);

    // Memory first, in a process that has not fetched anything yet.
    const long rssBefore = statusKb("VmRSS:");
    const long peakBefore = statusKb("VmHWM:");
    {
        Recordset probe;
        probe.Open("select * from 泥沙", connection);
        const long rssAfter = statusKb("VmRSS:");
        const long peakAfter = statusKb("VmHWM:");
        out << QString::asprintf("memory per row: %.0f bytes resident, %.0f bytes peak (%d rows)\n",
                                 (rssAfter - rssBefore) * 1024.0 / kRows, (peakAfter - peakBefore) * 1024.0 / kRows,
                                 probe.RecordCount());
    }

    std::vector<BareRow> bareRows;
    std::unique_ptr<Recordset> opened;
    const Pair open = alternate(
        [&] { opened.reset(); },
        [&] {
            opened = std::make_unique<Recordset>();
            opened->Open("select * from 泥沙", connection);
        },
        [&] { bareRows.clear(); },
        [&] {
            SqliteStatement select(bare, "select * from 泥沙");
            sqlite3_stmt* s = select.handle();
            while (sqlite3_step(s) == SQLITE_ROW)
                bareRows.push_back({sqlite3_column_int64(s, 0), textOf(s, 1), textOf(s, 2),
                                    sqlite3_column_double(s, 3), sqlite3_column_double(s, 4),
                                    sqlite3_column_double(s, 5), sqlite3_column_double(s, 6),
                                    sqlite3_column_double(s, 7), sqlite3_column_double(s, 8)});
        });

    int round = 0;
    Recordset batch;
    const Pair update = alternate(
        [&] {
            ++round;
            if (batch.IsOpen())
                batch.Close();
            batch.Open("select * from 泥沙", connection, 1, Recordset::adLockBatchOptimistic);
            for (int i = 0; i < kChanged; ++i) {
                batch.Fields(2).SetValue(QStringLiteral("rs%1-%2").arg(round).arg(i));
                batch.MoveNext();
            }
        },
        [&] { batch.UpdateBatch(); },
        [&] { ++round; },
        [&] {
            bare.exec("BEGIN IMMEDIATE");
            SqliteStatement statement(bare, "UPDATE 泥沙 SET 名称 = ? WHERE rowid = ?");
            for (int i = 1; i <= kChanged; ++i) {
                statement.reset();
                statement.bind(1, QStringLiteral("bare%1-%2").arg(round).arg(i));
                statement.bind(2, i);
                statement.step();
            }
            bare.exec("COMMIT");
        });
    const double recordsetOpen = open.contender, bareOpen = open.baseline;
    const double recordsetUpdate = update.contender, bareUpdate = update.baseline;

    out << QString::asprintf("open 100000 rows:   record set %8.1f ms, bare loop %8.1f ms, ratio %.2f (target <= 1.5)\n",
                             recordsetOpen, bareOpen, recordsetOpen / bareOpen);
    out << QString::asprintf("UpdateBatch 10000:  record set %8.1f ms, bare loop %8.1f ms, ratio %.2f (target <= 1.5)\n",
                             recordsetUpdate, bareUpdate, recordsetUpdate / bareUpdate);
    return 0;
}
