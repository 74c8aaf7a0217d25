// The record set measured side by side with what it is built on.
//
//  1. Scaling: every per-call operation at 1k, 10k, 100k and 1M rows of 泥沙,
//     with the ratio of its cost at 1M to its cost at 100k; Open and Requery
//     per row, and their resident and peak memory (each in a fresh child
//     process, since a process's peak never goes down).
//  2. At 100k rows: the open against the engine's floors, the tightest of
//     them setting the goal: the record set's query stepped and every value
//     read through sqlite3_column_value on the same NOMUTEX connection,
//     either kept in plain structs or not kept at all; and against a loop
//     through the typed sqlite3_column_* calls, which Qt's models are set
//     against.
//  3. UpdateBatch of 10k changed rows against one bare transaction doing the
//     same conflict-checked updates.
//  4. The record editor's grid on 100k rows: its first paint against the
//     open alone, and End / Ctrl+End.
// Contenders run alternately with their baselines, medians are kept.
#include "bench/BenchSupport.h"
#include "db/Sqlite.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tools/DbPreparation.h"
#include "ui/RecordsetBindings.h"

#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// bareLoop reads this query's columns by position, so the table's column order (ID, 类别, 名称, A, B,
// C, K, P, U) is part of what the baselines rely on.
const QString kQuery = QStringLiteral("select * from 泥沙");
// printScaling looks up 100000 and 1000000 by key for its last column, so both sizes have to stay
// in this list.
const std::vector<int> kSizes = {1000, 10000, 100000, 1000000};

// The key includes its colon and must start the line. std::stol skips the blanks after it and
// stops at the unit, so "VmRSS:   5120 kB" gives 5120. Without such a file or line the result is
// 0.
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Without the history tables: the figures are the record set's own, with
// no history row written beside each change.
void fill(const QString& path, int rows) {
    DbPreparation::Init(path, false);
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    db.exec("DROP TABLE 泥沙历史; DROP TABLE 水温历史");
    // One transaction holds all the inserts. Without it SQLite would commit each row by itself, up
    // to a million times for the largest file.
    db.exec("BEGIN");
    SqliteStatement insert(db, "INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < rows; ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the binds.
        insert.reset();
        // Twenty categories repeat while each name is distinct. For i = 25 the row is 类别5, 传感器25,
        // with A = 2400 + 25 = 2425 and U = 1 + 4 * 0.01 = 1.04.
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

// Filled by position from kQuery's columns, so the members must keep that order. The update
// baseline in sideBySide also uses these values as the old ones to check against.
struct BareRow {
    long long id;
    std::string category, name;
    double a, b, c, k, p, u;
};

std::string textOf(sqlite3_stmt* statement, int column) {
    // The text is fetched before its length is asked for, so the byte count is that of the UTF-8
    // form. SQL NULL comes back as a null pointer and becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
}

void bareLoop(SqliteDatabase& db, std::vector<BareRow>& rows) {
    // Clearing a vector keeps its storage, so after the first run the loop no longer pays for
    // growing it. The update baseline depends on the clearing too: index i must be the i-th row of
    // the latest read.
    rows.clear();
    SqliteStatement select(db, kQuery);
    sqlite3_stmt* s = select.handle();
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(s, 0), textOf(s, 1), textOf(s, 2), sqlite3_column_double(s, 3),
                        sqlite3_column_double(s, 4), sqlite3_column_double(s, 5), sqlite3_column_double(s, 6),
                        sqlite3_column_double(s, 7), sqlite3_column_double(s, 8)});
}

// The record set's own query, its rowid and every column read through the
// column's value object, as the record set reads them, into plain structs.
struct KeyedRow {
    // The rowid comes in front of the table's own columns, which moves each index in valueLoop one
    // up from bareLoop: ID is column 1 here and 0 there.
    long long rowid, id;
    std::string category, name;
    double a, b, c, k, p, u;
};

void valueLoop(SqliteDatabase& db, std::vector<KeyedRow>& rows) {
    rows.clear();
    SqliteStatement select(db, "SELECT 泥沙.rowid, * FROM 泥沙");
    sqlite3_stmt* s = select.handle();
    const auto text = [s](int column) {
        // The value object is fetched once and asked for its text first, then for its size, so
        // that the size belongs to the UTF-8 form. NULL gives an empty string, as in textOf.
        sqlite3_value* value = sqlite3_column_value(s, column);
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return bytes ? std::string(bytes, sqlite3_value_bytes(value)) : std::string();
    };
    const auto real = [s](int column) { return sqlite3_value_double(sqlite3_column_value(s, column)); };
    const auto integer = [s](int column) { return sqlite3_value_int64(sqlite3_column_value(s, column)); };
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back(
            {integer(0), integer(1), text(2), text(3), real(4), real(5), real(6), real(7), real(8), real(9)});
}

// The engine's floor for the record set's query: its rowid and every column
// stepped and read in their own type, nothing kept.
double engineFloor(SqliteDatabase& db) {
    SqliteStatement select(db, "SELECT 泥沙.rowid, * FROM 泥沙");
    sqlite3_stmt* s = select.handle();
    // The sum gives each value read a use without storing it. Nothing is allocated per row, which
    // is what separates this floor from valueLoop.
    double sink = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            sqlite3_value* value = sqlite3_column_value(s, c);
            switch (sqlite3_value_type(value)) {
            case SQLITE_TEXT:
                // The size plus the first byte, so the text itself is touched and not just its
                // length. An empty text still ends in a zero byte that can be read.
                sink += sqlite3_value_bytes(value) + *sqlite3_value_text(value);
                break;
            default:
                // Integers, the rowid among them, are converted to double here, and a NULL adds 0.
                sink += sqlite3_value_double(value);
            }
        }
    return sink;
}

// ---------------------------------------------------------------- scaling

using Row = std::map<QString, double>;  // operation -> ns per call

// One table size under measurement: its connection and a batch record set
// with deleted rows spread over it, so that positions are no longer slots.
struct Subject {
    int rows = 0;
    Connection connection;
    Recordset rs;
    int count = 0;
    qint64 first = 0, last = 0;

    // The record set is opened with the lock type under test, and the deletions are made before
    // the count and bookmarks are taken. Moving the deletions later would leave those describing
    // rows that are gone.
    Subject(const QString& path, int size, int lockType) : rows(size) {
        connection.Open(Connection::ConnectionStringFor(path));
        KeepCoefficientHistory(connection);
        rs.Open(kQuery, connection, 1, lockType);
        WriteTransaction write(connection);
        for (int i = 0; i < 20; ++i) {
            // The multiplier scatters the positions, and the remainder keeps them within 1 to the
            // count, which is asked for again on each pass. With 999 rows left, i = 1 gives 1 +
            // 7919 % 999 = 927.
            rs.SetAbsolutePosition(1 + (i * 7919) % rs.RecordCount());
            rs.Delete();
        }
        write.Commit();
        // These three are a snapshot that no operation refreshes. Operations that use them must
        // run before any that delete the first row.
        count = rs.RecordCount();
        rs.MoveLast();
        last = rs.Bookmark();
        rs.MoveFirst();
        first = rs.Bookmark();
    }
};

struct Operation {
    QString name;
    // Timed calls per round; measureScaling divides the elapsed time by this number.
    int calls;
    // The second argument is the call's index within its round, from 0. Operations use it to
    // alternate directions or to choose a row.
    std::function<void(Subject&, int)> call;
    // Runs once before each round for each size, ahead of the transaction and the clock, so its
    // cost is not in the figure. The default lets short entries leave it out.
    std::function<void(Subject&)> setUp = [](Subject&) {};
    bool inTransaction = false;  // writes: the record set's own cost, not a disk flush per call
};

// What every user moving through the rows does, under either lock type.
std::vector<Operation> movingOperations() {
    // Parity of the index alternates the direction: MoveNext on even calls and MovePrevious on odd
    // ones stay around the middle row and never run off an end. The random positions come from an
    // unsigned product that wraps at 32 bits, so they repeat from run to run: with a count of 980,
    // i = 1 gives 1 + 2654435761 % 980 = 902.
    return {
        {"Bookmark read", 2000, [](Subject& s, int) { (void)s.rs.Bookmark(); }},
        {"Bookmark := first / last", 2000, [](Subject& s, int i) { s.rs.SetBookmark(i % 2 ? s.last : s.first); }},
        {"AbsolutePosition read", 2000, [](Subject& s, int) { (void)s.rs.AbsolutePosition(); }},
        {"AbsolutePosition := random", 2000,
         [](Subject& s, int i) { s.rs.SetAbsolutePosition(1 + int((i * 2654435761u) % unsigned(s.count))); }},
        {"MoveNext / MovePrevious", 2000, [](Subject& s, int i) { i % 2 ? s.rs.MovePrevious() : s.rs.MoveNext(); },
         [](Subject& s) { s.rs.SetAbsolutePosition(s.count / 2); }},
        {"MoveFirst / MoveLast", 2000, [](Subject& s, int i) { i % 2 ? s.rs.MoveFirst() : s.rs.MoveLast(); }},
        {"HasPendingChanges", 2000, [](Subject& s, int) { (void)s.rs.HasPendingChanges(); }},
    };
}

// Pending changes, additions and deletions as the batch lock type keeps them.
std::vector<Operation> batchOperations() {
    // The order matters. The first three entries leave the number of rows as it was; the last two
    // change it, and the entries before them rely on Subject's count.
    return {
        {"UpdateBatch, nothing pending", 2000, [](Subject& s, int) { s.rs.UpdateBatch(); }},
        {"CancelUpdate, 3 rows pending", 200,
         [](Subject& s, int i) {
             // Each call moves to another row, seven further on, edits it and cancels that edit,
             // so the figure covers all three steps while the rows from the preparation wait as
             // pending.
             s.rs.SetAbsolutePosition(1 + (i * 7) % s.count);
             s.rs.Fields(2).SetValue(QStringLiteral("x"));
             s.rs.CancelUpdate();
         },
         [](Subject& s) {
             // A third, half and next to last: with 980 rows these are positions 326, 490 and 979.
             // The batch lock type lets the record set move on and keep the changes pending.
             for (int p : {s.count / 3, s.count / 2, s.count - 1}) {
                 s.rs.SetAbsolutePosition(p);
                 s.rs.Fields(2).SetValue(QStringLiteral("pending"));
             }
         }},
        {"AddNew + CancelUpdate", 2000,
         [](Subject& s, int) {
             // Each call takes back the row it added, so 2000 calls run against a table that does
             // not grow.
             s.rs.AddNew();
             s.rs.CancelUpdate();
         },
         [](Subject& s) {
             s.rs.MoveFirst();
             // These must be the same three positions that the CancelUpdate entry edits; changing
             // them in one place means changing them in both.
             for (int p : {s.count / 3, s.count / 2, s.count - 1}) {  // drop the pending rows of the last step
                 s.rs.SetAbsolutePosition(p);
                 s.rs.CancelUpdate();
             }
         }},
        {"Delete (first row)", 20,
         [](Subject& s, int) {
             // Each call removes whatever row is first by then. Twenty calls in five rounds take
             // 100 rows from each size, including the one Subject's first bookmark was taken on.
             s.rs.MoveFirst();
             s.rs.Delete();
         },
         [](Subject&) {}, true},
        {"AddNew + UpdateBatch, 1 row", 100,
         [](Subject& s, int i) {
             // One row is added and sent per call, so each UpdateBatch has a single pending row to
             // write. Five rounds of 100 calls add 500 rows to each size.
             s.rs.AddNew();
             s.rs.Fields(2).SetValue(QStringLiteral("added%1").arg(i));
             s.rs.UpdateBatch();
         },
         [](Subject&) {}, true},
    };
}

// Every operation on every size in turn, five rounds, sizes interleaved so
// that a slow moment of the machine does not fall on one size alone.
std::map<int, Row> measureScaling(const std::map<int, QString>& files, int lockType,
                                  const std::vector<Operation>& operations) {
    // All the sizes stay open until the end, because each round visits them in turn. An operation
    // therefore finds the rows as the operations before it left them.
    std::map<int, std::unique_ptr<Subject>> subjects;
    for (const auto& [size, path] : files)
        subjects[size] = std::make_unique<Subject>(path, size, lockType);

    std::map<int, Row> table;
    for (const Operation& operation : operations) {
        std::map<int, std::vector<double>> runs;
        for (int round = 0; round < 5; ++round)
            for (auto& [size, subject] : subjects) {
                // The preparation comes before the transaction and the transaction before the
                // clock, so neither is counted.
                operation.setUp(*subject);
                std::unique_ptr<WriteTransaction> write;
                if (operation.inTransaction)
                    write = std::make_unique<WriteTransaction>(subject->connection);
                const double start = nowMs();
                for (int i = 0; i < operation.calls; ++i)
                    operation.call(*subject, i);
                // The clock is read before the commit below, so the flush to disk stays out of the
                // figure. Milliseconds times 1e6 are nanoseconds: 2 ms for 2000 calls is 1000 ns
                // per call.
                runs[size].push_back((nowMs() - start) * 1e6 / operation.calls);
                if (write)
                    write->Commit();
            }
        for (const auto& [size, values] : runs)
            table[size][operation.name] = median(values);
    }

    // Open and Requery per row, each size in turn, on fresh record sets.
    std::map<int, std::vector<double>> opens, requeries;
    for (int round = 0; round < 3; ++round)
        for (auto& [size, subject] : subjects) {
            Recordset rs;
            // Divided by the nominal size, not the current count. The few hundred rows added and
            // deleted by the operations are under one percent at 100k and 1M, the two sizes the
            // ratio compares.
            opens[size].push_back(millisecondsOf([&] { rs.Open(kQuery, subject->connection); }) * 1e6 / size);
            // Requery runs on the record set just opened, so it has to follow the open in the same
            // round.
            requeries[size].push_back(millisecondsOf([&] { rs.Requery(); }) * 1e6 / size);
        }
    for (auto& [size, subject] : subjects) {
        table[size]["Open, per row"] = median(opens[size]);
        table[size]["Requery, per row"] = median(requeries[size]);
    }
    return table;
}

// Both figures are bytes per row, growth and not totals. They stay zero when the child process
// delivered no result.
struct Memory {
    double residentPerRow = 0;
    double peakPerRow = 0;
};

// Run in a child process of its own: resident growth and peak growth of one Open.
int memoryChild(const QString& path, int rows, const QString& kind) {
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(path));
    KeepCoefficientHistory(connection);
    QSqlDatabase qt;
    // Qt's database is opened before the first readings, so loading its driver is not charged to
    // the model.
    if (kind != "recordset") {
        qt = QSqlDatabase::addDatabase("QSQLITE");
        qt.setDatabaseName(path);
        qt.open();
    }
    // Taken after the connections are open and before any rows are read; the difference at the end
    // is what reading the rows added.
    const long rssBefore = statusKb("VmRSS:");
    const long peakBefore = statusKb("VmHWM:");
    Recordset rs;
    QSqlQueryModel query;
    QSqlTableModel table(nullptr, qt);
    if (kind == "recordset") {
        rs.Open(kQuery, connection);
    } else if (kind == "QSqlQueryModel") {
        query.setQuery(kQuery, qt);
        // Qt's models fetch rows in portions, so without this loop the figure would cover just the
        // first portion of the table.
        while (query.canFetchMore())
            query.fetchMore();
    } else {
        table.setTable("泥沙");
        table.select();
        while (table.canFetchMore())
            table.fetchMore();
    }
    // The rows are still held here, so they count as resident. The kernel reports kB: a growth of
    // 9766 kB over 100,000 rows prints as about 100 bytes per row. memoryOf expects exactly two
    // numbers separated by one space, so nothing else may go to standard output.
    std::printf("%f %f\n", (statusKb("VmRSS:") - rssBefore) * 1024.0 / rows,
                (statusKb("VmHWM:") - peakBefore) * 1024.0 / rows);
    return 0;
}

Memory memoryOf(const QString& path, int rows, const QString& kind) {
    QProcess child;
    // The program starts itself. With its own name these are the five arguments main looks for, in
    // the order it passes them to memoryChild.
    child.start(QCoreApplication::applicationFilePath(), {"--memory", path, QString::number(rows), kind});
    // -1 waits without a limit; QProcess would otherwise give up after 30 seconds.
    child.waitForFinished(-1);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    // A child that failed or printed something else yields zeros instead of stopping the
    // benchmark.
    if (figures.size() != 2)
        return {};
    return {figures[0].toDouble(), figures[1].toDouble()};
}

// ---------------------------------------------------------------- report

void printScaling(const std::map<int, Row>& rows, const QString& title) {
    out() << "\n"
          << title << " (ns per call; last column: cost at 1M / cost at 100k, goal <= 1.5, Open/Requery <= 1.2)\n";
    out() << QString("%1").arg("operation", -30);
    for (int size : kSizes)
        out() << QString("%1").arg(QString::number(size), 12);
    out() << QString("%1\n").arg("1M/100k", 10);
    // The names come from the first size, since each size has the same operations. The map sorts
    // them, so the rows print in order of name and not in the order measured.
    for (const auto& [operation, unused] : rows.begin()->second) {
        out() << QString("%1").arg(operation, -30);
        for (int size : kSizes)
            out() << QString::asprintf("%12.1f", rows.at(size).at(operation));
        // Cost at 1M over cost at 100k: 120 ns against 100 ns prints 1.20, and a cost independent
        // of the table's size stays near 1.
        out() << QString::asprintf("%10.2f\n", rows.at(1000000).at(operation) / rows.at(100000).at(operation));
    }
    out().flush();
}

void printMemory(const std::map<int, Memory>& memory) {
    out() << QString("%1").arg("resident bytes per row", -30);
    for (int size : kSizes)
        out() << QString::asprintf("%12.0f", memory.at(size).residentPerRow);
    out() << "\n" << QString("%1").arg("peak / resident", -30);
    for (int size : kSizes)
        out() << QString::asprintf("%12.2f", memory.at(size).peakPerRow / memory.at(size).residentPerRow);
    out() << "   (goal <= 1.25)\n";
    out().flush();
}

void sideBySide(const QString& path) {
    const int rows = 100000;
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(path));
    KeepCoefficientHistory(connection);
    // A second connection to the same file for the baselines. It is opened for writing because the
    // bare updates of section 3 go through it.
    SqliteDatabase bare(path, SqliteDatabase::Mode::ReadWrite);
    std::vector<BareRow> bareRows;
    std::unique_ptr<Recordset> opened;
    const auto openRecordset = [&] {
        // Held by pointer so that the preparing step can drop the previous record set, leaving the
        // open to start with none of its rows in memory.
        opened = std::make_unique<Recordset>();
        opened->Open(kQuery, connection);
    };
    std::vector<KeyedRow> keyedRows;
    const Pair floor = alternate(
        15, [&] { opened.reset(); }, openRecordset, [] {}, [&] { engineFloor(bare); });
    const Pair valued = alternate(
        15, [&] { opened.reset(); }, openRecordset, [&] { keyedRows.clear(); }, [&] { valueLoop(bare, keyedRows); });
    const Pair loop = alternate(
        15, [&] { opened.reset(); }, openRecordset, [&] { bareRows.clear(); }, [&] { bareLoop(bare, bareRows); });
    // The faster floor gives the larger ratio: 110 ms against 100 ms and 104 ms is 1.10 and 1.06,
    // and 1.10 is the one held to the goal.
    const double tightest = std::max(floor.ratio(), valued.ratio());

    QSqlDatabase qt = QSqlDatabase::addDatabase("QSQLITE");
    qt.setDatabaseName(path);
    // Fails when the driver is missing. The comparison with Qt is then skipped with a message, and
    // sections 3 and 4 still run.
    const bool haveQt = qt.open();
    out() << "\n2. Opening 100k rows side by side (medians)\n";
    out() << QString::asprintf("record set %.1f ms / engine floor, nothing kept %.1f ms = %.2f\n", floor.contender,
                               floor.baseline, floor.ratio());
    out() << QString::asprintf("record set %.1f ms / engine floor, sqlite3_column_value into structs %.1f ms = %.2f\n",
                               valued.contender, valued.baseline, valued.ratio());
    out() << QString::asprintf("against the tightest floor: %.2f   (goal <= 1.1)\n", tightest);
    out() << QString::asprintf("record set %.1f ms / struct loop, typed calls %.1f ms = %.2f\n", loop.contender,
                               loop.baseline, loop.ratio());
    if (haveQt) {
        std::unique_ptr<QSqlQueryModel> query;
        std::unique_ptr<QSqlTableModel> table;
        // Measured against the same typed loop as the record set above, so the ratios can be
        // compared with each other.
        const Pair queryModel = alternate(
            7, [&] { query.reset(); },
            [&] {
                query = std::make_unique<QSqlQueryModel>();
                query->setQuery(kQuery, qt);
                while (query->canFetchMore())
                    query->fetchMore();
            },
            [] {}, [&] { bareLoop(bare, bareRows); });
        const Pair tableModel = alternate(
            7, [&] { table.reset(); },
            [&] {
                table = std::make_unique<QSqlTableModel>(nullptr, qt);
                table->setTable("泥沙");
                table->select();
                while (table->canFetchMore())
                    table->fetchMore();
            },
            [] {}, [&] { bareLoop(bare, bareRows); });
        // Each kind is loaded in a process of its own, so memory one of them has already claimed
        // cannot hide the growth of the next.
        const Memory ours = memoryOf(path, rows, "recordset");
        const Memory queryMemory = memoryOf(path, rows, "QSqlQueryModel");
        const Memory tableMemory = memoryOf(path, rows, "QSqlTableModel");
        out() << QString::asprintf(
            "QSqlQueryModel %.1f ms / struct loop = %.2f; memory %.0f bytes per row = %.2f x ours\n",
            queryModel.contender, queryModel.ratio(), queryMemory.residentPerRow,
            queryMemory.residentPerRow / ours.residentPerRow);
        out() << QString::asprintf(
            "QSqlTableModel %.1f ms / struct loop = %.2f; memory %.0f bytes per row = %.2f x ours\n",
            tableModel.contender, tableModel.ratio(), tableMemory.residentPerRow,
            tableMemory.residentPerRow / ours.residentPerRow);
        out() << QString::asprintf("record set memory %.0f bytes per row resident\n", ours.residentPerRow);
    } else {
        out() << "Qt's SQLite driver is not installed (libqt6sql6-sqlite): no comparison with Qt's models\n";
    }
    // The last timed open left its 100k rows in memory; they are let go before the updates are
    // measured.
    opened.reset();
    out().flush();

    // 3. UpdateBatch of 10k changed rows against the same conflict-checked
    // updates in one bare transaction.
    constexpr int kChanged = 10000;
    // Both preparing steps raise this number, so the two sides never get the same one and a bare
    // update never writes a name that is already there.
    int round = 0;
    Recordset batch;
    // All the old values are compared, so a row changed since it was read matches nothing. IS NOT
    // DISTINCT FROM treats two NULLs as equal, where = would never match them.
    const QString columns =
        "rowid = ? AND ID IS NOT DISTINCT FROM ? AND 类别 IS NOT DISTINCT FROM ? AND 名称 IS NOT DISTINCT FROM ? "
        "AND A IS NOT DISTINCT FROM ? AND B IS NOT DISTINCT FROM ? AND C IS NOT DISTINCT FROM ? "
        "AND K IS NOT DISTINCT FROM ? AND P IS NOT DISTINCT FROM ? AND U IS NOT DISTINCT FROM ?";
    const Pair update = alternate(
        9, [&] { OpenWithChangedNames(batch, connection, ++round, kChanged); }, [&] { batch.UpdateBatch(); },
        [&] {
            ++round;
            // The rows are read again because the record set's side has renamed them since. With
            // the old names the conflict check would refuse the updates.
            bareLoop(bare, bareRows);
        },
        [&] {
            // IMMEDIATE takes the write lock at the start and not at the first update.
            bare.exec("BEGIN IMMEDIATE");
            SqliteStatement statement(bare, "UPDATE 泥沙 SET 名称 = ? WHERE " + columns);
            sqlite3_stmt* s = statement.handle();
            for (int i = 0; i < kChanged; ++i) {
                const BareRow& old = bareRows[i];
                const std::string name = "bare" + std::to_string(round) + "-" + std::to_string(i);
                sqlite3_reset(s);
                // The new name lives for one pass of the loop, so SQLite is told to copy it. The
                // old texts below stay in bareRows throughout and are bound without a copy.
                sqlite3_bind_text(s, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
                // BareRow holds no rowid, so the ID is bound for both conditions. That matches
                // because the two are equal in this table.
                sqlite3_bind_int64(s, 2, old.id);
                sqlite3_bind_int64(s, 3, old.id);
                sqlite3_bind_text(s, 4, old.category.data(), int(old.category.size()), SQLITE_STATIC);
                sqlite3_bind_text(s, 5, old.name.data(), int(old.name.size()), SQLITE_STATIC);
                const double values[] = {old.a, old.b, old.c, old.k, old.p, old.u};
                // Parameters 1 to 5 are the new name, rowid, ID, 类别 and the old 名称. The six
                // numbers follow from 6 to 11, in the order of the condition.
                for (int v = 0; v < 6; ++v)
                    sqlite3_bind_double(s, 6 + v, values[v]);
                // An update that matched no row still ends in SQLITE_DONE, so the change count is
                // what shows a conflict.
                if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(bare.handle()) != 1)
                    std::fprintf(stderr, "bare update refused\n");
            }
            bare.exec("COMMIT");
        });
    out() << "\n3. UpdateBatch of 10k changed rows\n";
    out() << QString::asprintf(
        "record set %.1f ms / bare conflict-checked transaction %.1f ms = %.2f   (goal <= 1.2)\n", update.contender,
        update.baseline, update.ratio());
    out().flush();
}

void gridPaint(const QString& path) {
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(path));
    KeepCoefficientHistory(connection);
    std::vector<double> openOnly, openAndPaint, end;
    for (int i = 0; i < 9; ++i) {
        {
            // A scope of its own, so that this record set is gone before the open with the grid is
            // timed.
            Recordset rs;
            openOnly.push_back(millisecondsOf([&] { rs.Open(kQuery, connection); }));
        }
        QTableView view;
        view.resize(800, 400);
        auto binding = std::make_unique<GridBinding>(&view, nullptr);
        // Declared after the view and the binding and so destroyed before them, which is why the
        // binding has to be detached at the end of each round.
        Recordset rs;
        openAndPaint.push_back(millisecondsOf([&] {
            rs.Open(kQuery, connection);
            binding->SetRecordset(&rs);
            view.show();
            view.grab();  // the first paint, done now
        }));
        view.setFocus();
        end.push_back(millisecondsOf([&] {
            // With Ctrl, End goes to the last row and not just to the last column of the current
            // one. sendEvent delivers the key at once, and the grab then paints the rows scrolled
            // to, so both are in the time.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(&view, &press);
            view.grab();
        }));
        // Lets the binding go of the record set while it still exists.
        binding->SetRecordset(nullptr);
    }
    out() << "\n4. The record editor's grid on 100k rows (medians)\n";
    out() << QString::asprintf("open + first paint %.1f ms / open alone %.1f ms = %.2f   (goal <= 1.1)\n",
                               median(openAndPaint), median(openOnly), median(openAndPaint) / median(openOnly));
    out() << QString::asprintf("Ctrl+End and its paint: %.2f ms\n", median(end));
    out().flush();
}

}  // namespace

int main(int argc, char** argv) {
    // The child's branch comes first and returns, so a child neither fills files nor starts
    // children of its own. It shows no windows, so a QCoreApplication is enough.
    if (argc == 5 && QByteArray(argv[1]) == "--memory") {
        QCoreApplication app(argc, argv);
        return memoryChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                           QString::fromLocal8Bit(argv[4]));
    }
    // Has to be set before QApplication is constructed, which is when Qt picks its platform. A
    // value given by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::map<int, QString> files;
    for (int size : kSizes) {
        files[size] = dir.filePath(QStringLiteral("Data%1.mdb").arg(size));
        fill(files[size], size);
    }

    // Memory is measured before the scaling runs, which delete and add rows in these same files.
    std::map<int, Memory> memory;
    for (int size : kSizes)
        memory[size] = memoryOf(files[size], size, "recordset");
    // The moves go first, while Subject's count and bookmarks still hold; the operations that
    // change the number of rows come last.
    std::vector<Operation> batch = movingOperations();
    for (Operation& operation : batchOperations())
        batch.push_back(std::move(operation));
    const std::map<int, Row> batchScaling = measureScaling(files, Recordset::adLockBatchOptimistic, batch);
    // The editors' lock type: every move first checks whether the row it
    // leaves has to be written.
    const std::map<int, Row> optimisticScaling = measureScaling(files, Recordset::adLockOptimistic, movingOperations());
    const QString fresh = dir.filePath("Fresh.mdb");  // the measurements above changed rows
    fill(fresh, 100000);
    printScaling(batchScaling, QStringLiteral("1. Scaling, lock type 4 (batch optimistic)"));
    printMemory(memory);
    printScaling(optimisticScaling, QStringLiteral("1b. Scaling, lock type 3 (optimistic, as the editors open)"));
    sideBySide(fresh);
    gridPaint(fresh);
    return 0;
}
