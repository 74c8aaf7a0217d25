// The import of the older program's Access file measured side by side with
// its floor: libmdb reading the same rows raw into a plain struct, and a bare
// SQLite transaction inserting them into a fresh file of the same schema.
//
// There is no large Jet file to hand, so the run makes one first, from a copy
// of the small test file: the rows are packed by libmdb (mdb_pack_row) and
// laid onto data pages by libmdb (mdb_new_data_pg, mdb_add_row_to_pg). Only
// the pages themselves are added here, since libmdb 1.0 cannot: its
// mdb_alloc_page does nothing, so mdb_insert_row stops once the table's one
// data page is full (44 rows into the test file). The added pages are entered
// in the table's page map and its row count is set; the primary key's index
// is left listing the test file's rows only, as no reader here uses it. The
// file is then read back whole, by libmdb and by JetFile, before anything is
// timed.
#include "bench/BenchSupport.h"
#include "legacy/JetFile.h"
#include "legacy/JetValues.h"
#include "schema/Schema.h"
#include "tools/JetImport.h"

#include <mdbtools.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#ifndef VERADUN_JET_FIXTURE
#error "VERADUN_JET_FIXTURE must name the small Jet 4 test file"
#endif

namespace {

constexpr int kRounds = 5;
constexpr double kGoal = 1.3;
// Fewer rows are tried only when a larger file cannot be made readable.
constexpr std::array<int, 4> kRowCounts = {100000, 50000, 20000, 10000};
constexpr int kCoefficients = 6;
const char* const kTable = "泥沙";
const char* const kColumns[] = {"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"};
constexpr int kColumnCount = 9;
constexpr int kFirstCoefficient = 3;
// Jet 4's table definition: the last number an AutoNumber column gave, right
// after the row count.
constexpr int kLastAutoNumberOffset = 20;
constexpr unsigned char kMapPage = 0x05;
constexpr int kMapPageHeader = 4;
// A row is found by a byte-sized number within its page.
constexpr int kMostRowsOnPage = 255;

QByteArray tableName() {
    return QByteArray(kTable);
}

struct SampleRow {
    qint32 id = 0;
    QString category;
    QString name;
    double coefficients[kCoefficients] = {};
};

// Varied enough that no two rows are alike and both of Jet 4's text forms
// occur; the categories are the test file's own.
SampleRow sampleRow(qint32 id) {
    SampleRow row;
    row.id = id;
    row.category = id % 2 ? QStringLiteral("黄河") : QStringLiteral("长江");
    switch (id % 3) {
    case 0:
        row.name = QStringLiteral("%1号传感器").arg(id);
        break;
    case 1:
        row.name = QStringLiteral("S-%1").arg(id, 6, 10, QLatin1Char('0'));
        break;
    default:
        row.name = QStringLiteral("测点%1-%2").arg(id / 100).arg(id % 100);
        break;
    }
    row.coefficients[0] = 2000 + (id % 997) * 0.25;
    row.coefficients[1] = 300 - (id % 101) * 1.5;
    row.coefficients[2] = 250 + id * 1e-3;
    row.coefficients[3] = 5 + (id % 13) / 7.0;
    row.coefficients[4] = 0.9 - (id % 17) * 0.01;
    row.coefficients[5] = -1.05 + (id % 29) / 3.0;
    return row;
}

// A Jet 4 text as Access writes it: plain UTF-16LE, or the compressed form
// (FF FE, then runs of one-byte characters and of UTF-16 units, a 0x00 byte
// between runs). A unit whose low byte is 0x00 would read as a switch there,
// so such a text is written plain.
QByteArray jet4Text(const QString& text, bool compress) {
    if (compress) {
        QByteArray bytes("\xFF\xFE", 2);
        bool oneByte = true;
        bool possible = true;
        for (const QChar c : text) {
            const char16_t unit = c.unicode();
            const bool narrow = unit != 0 && unit < 0x100;
            if (!narrow && (unit & 0xFF) == 0) {
                possible = false;
                break;
            }
            if (narrow != oneByte) {
                bytes += '\0';
                oneByte = narrow;
            }
            bytes += static_cast<char>(unit & 0xFF);
            if (!narrow)
                bytes += static_cast<char>(unit >> 8);
        }
        if (possible)
            return bytes;
    }
    QByteArray bytes;
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

quint32 le32(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

void put32(unsigned char* p, quint32 value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

struct MdbClose {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableDefFree {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using Mdb = std::unique_ptr<MdbHandle, MdbClose>;
using TableDef = std::unique_ptr<MdbTableDef, TableDefFree>;

// 泥沙 with its columns read, and their places in the program's order; or
// what is wrong with it.
struct OpenTable {
    Mdb mdb;
    TableDef table;
    std::array<MdbColumn*, kColumnCount> columns{};
    QString problem;
};

OpenTable openTable(const QString& path) {
    OpenTable open;
    open.mdb.reset(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    if (!open.mdb) {
        open.problem = QStringLiteral("libmdb cannot open %1").arg(path);
        return open;
    }
    QByteArray name = tableName();
    open.table.reset(mdb_read_table_by_name(open.mdb.get(), name.data(), MDB_TABLE));
    if (!open.table || !mdb_read_columns(open.table.get())) {
        open.problem = QStringLiteral("libmdb finds no readable table 泥沙 in %1").arg(path);
        return open;
    }
    if (open.table->num_cols != kColumnCount) {
        open.problem = QStringLiteral("泥沙 has %1 columns, not %2").arg(open.table->num_cols).arg(kColumnCount);
        return open;
    }
    for (int c = 0; c < kColumnCount; ++c) {
        for (unsigned i = 0; i < open.table->num_cols; ++i) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(open.table->columns, i));
            if (std::strcmp(column->name, kColumns[c]) == 0)
                open.columns[c] = column;
        }
        const int wanted = c == 0 ? MDB_LONGINT : c < kFirstCoefficient ? MDB_TEXT : MDB_DOUBLE;
        if (!open.columns[c] || open.columns[c]->col_type != wanted) {
            open.problem = QStringLiteral("泥沙 lacks column %1 of the expected type").arg(kColumns[c]);
            return open;
        }
    }
    return open;
}

// Adds rows to the copy at `path` until 泥沙 holds `total`; "" when done.
// The rows are numbered on from the highest ID the file has.
QString growJetFile(const QString& path, int total, int& addedPages) {
    OpenTable open = openTable(path);
    if (!open.problem.isEmpty())
        return open.problem;
    MdbHandle* mdb = open.mdb.get();
    MdbTableDef* table = open.table.get();
    const qsizetype pageSize = mdb->fmt->pg_size;
    const int rowCountAt = mdb->fmt->row_count_offset;
    const int tableRowsAt = mdb->fmt->tab_num_rows_offset;
    const quint32 definitionPage = static_cast<quint32>(table->entry->table_pg);
    if (table->map_sz < 5 || table->usage_map[0] != 1)
        return QStringLiteral("泥沙's page map is not of the kind kept on map pages");
    const quint32 mapPage = le32(table->usage_map + 1);
    if (mapPage == 0)
        return QStringLiteral("泥沙's page map has no first map page");

    qint32 lastId = 0;
    int existing = 0;
    mdb_rewind_table(table);
    while (mdb_fetch_row(table)) {
        qint32 id = 0;
        std::memcpy(&id, mdb->pg_buf + open.columns[0]->cur_value_start, sizeof id);
        lastId = std::max(lastId, id);
        ++existing;
    }
    if (existing > total)
        return QStringLiteral("the test file already has %1 rows").arg(existing);
    const qint32 newLastId = lastId + (total - existing);

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return file.errorString();
    const qint64 firstNewPage = file.size() / pageSize;
    // Every page this table owns must lie within the first map page's bits.
    const qint64 pagesOneMapHolds = (pageSize - kMapPageHeader) * 8;

    std::vector<unsigned char> added;
    unsigned char* page = mdb->pg_buf;
    int rowsOnPage = 0;
    auto finishPage = [&] {
        added.insert(added.end(), page, page + pageSize);
        rowsOnPage = 0;
    };
    auto startPage = [&] {
        void* fresh = mdb_new_data_pg(table->entry);
        std::memcpy(page, fresh, static_cast<std::size_t>(pageSize));
        g_free(fresh);
    };

    std::vector<unsigned char> packed(static_cast<std::size_t>(pageSize));
    std::vector<MdbField> fields(kColumnCount);
    startPage();
    for (qint32 id = lastId + 1; existing < total; ++id, ++existing) {
        const SampleRow row = sampleRow(id);
        const QByteArray category = jet4Text(row.category, id % 4 != 0);
        const QByteArray name = jet4Text(row.name, id % 4 != 0);
        qint32 idValue = row.id;
        double coefficients[kCoefficients];
        std::memcpy(coefficients, row.coefficients, sizeof coefficients);
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            MdbField& field = fields[i];
            field = MdbField{};
            field.colnum = static_cast<int>(i);
            field.is_fixed = column->is_fixed ? 1 : 0;
            for (int c = 0; c < kColumnCount; ++c) {
                if (open.columns[c] != column)
                    continue;
                if (c == 0) {
                    field.value = &idValue;
                    field.siz = sizeof idValue;
                } else if (c < kFirstCoefficient) {
                    const QByteArray& text = c == 1 ? category : name;
                    field.value = const_cast<char*>(text.constData());
                    field.siz = static_cast<int>(text.size());
                } else {
                    field.value = &coefficients[c - kFirstCoefficient];
                    field.siz = sizeof(double);
                }
            }
        }
        const int size = mdb_pack_row(table, packed.data(), table->num_cols, fields.data());
        if (size <= 0 || size + 2 > static_cast<int>(pageSize) - rowCountAt - 2)
            return QStringLiteral("libmdb packed row %1 into %2 bytes").arg(id).arg(size);
        if (rowsOnPage > 0 && (size + 2 > mdb_pg_get_freespace(mdb) || rowsOnPage >= kMostRowsOnPage)) {
            finishPage();
            startPage();
        }
        mdb_add_row_to_pg(table, packed.data(), size);
        ++rowsOnPage;
    }
    if (rowsOnPage > 0)
        finishPage();
    // libmdb lets go of the file before it is written.
    open.table.reset();
    open.mdb.reset();

    addedPages = static_cast<int>(added.size() / static_cast<std::size_t>(pageSize));
    if (firstNewPage + addedPages > pagesOneMapHolds)
        return QStringLiteral("%1 pages are more than one map page can list").arg(firstNewPage + addedPages);
    auto readPage = [&](qint64 number, std::vector<unsigned char>& bytes) {
        bytes.resize(static_cast<std::size_t>(pageSize));
        return file.seek(number * pageSize) && file.read(reinterpret_cast<char*>(bytes.data()), pageSize) == pageSize;
    };
    auto writePage = [&](qint64 number, const std::vector<unsigned char>& bytes) {
        return file.seek(number * pageSize) &&
               file.write(reinterpret_cast<const char*>(bytes.data()), pageSize) == pageSize;
    };
    if (!file.seek(firstNewPage * pageSize) ||
        file.write(reinterpret_cast<const char*>(added.data()), static_cast<qint64>(added.size())) !=
            static_cast<qint64>(added.size()))
        return QStringLiteral("cannot write the added pages: %1").arg(file.errorString());

    std::vector<unsigned char> map;
    if (!readPage(mapPage, map) || map[0] != kMapPage)
        return QStringLiteral("page %1 is no map page").arg(mapPage);
    for (qint64 p = firstNewPage; p < firstNewPage + addedPages; ++p)
        map[static_cast<std::size_t>(kMapPageHeader + p / 8)] |= static_cast<unsigned char>(1 << (p % 8));
    if (!writePage(mapPage, map))
        return file.errorString();

    std::vector<unsigned char> definition;
    if (!readPage(definitionPage, definition) || definition[0] != MDB_PAGE_TABLE)
        return QStringLiteral("page %1 is no table definition").arg(definitionPage);
    put32(definition.data() + tableRowsAt, static_cast<quint32>(total));
    put32(definition.data() + kLastAutoNumberOffset, static_cast<quint32>(newLastId));
    return writePage(definitionPage, definition) && file.flush() ? QString() : file.errorString();
}

// One row of 泥沙 as the floor reads it: the raw bytes libmdb points at,
// numbers copied, texts decoded.
struct RawRow {
    qint32 id = 0;
    QString category;
    QString name;
    double coefficients[kCoefficients] = {};
};

void readRaw(const MdbHandle* mdb, const std::array<MdbColumn*, kColumnCount>& columns, RawRow& row) {
    const unsigned char* page = mdb->pg_buf;
    std::memcpy(&row.id, page + columns[0]->cur_value_start, sizeof row.id);
    DecodeJet4Text(page + columns[1]->cur_value_start, columns[1]->cur_value_len, row.category);
    DecodeJet4Text(page + columns[2]->cur_value_start, columns[2]->cur_value_len, row.name);
    for (int k = 0; k < kCoefficients; ++k)
        std::memcpy(&row.coefficients[k], page + columns[kFirstCoefficient + k]->cur_value_start, sizeof(double));
}

bool sameAsWritten(qint32 id, const QString& category, const QString& name, const double* coefficients) {
    const SampleRow expected = sampleRow(id);
    return category == expected.category && name == expected.name &&
           std::memcmp(coefficients, expected.coefficients, sizeof expected.coefficients) == 0;
}

// The grown file read back whole: libmdb's row count and every added row's
// values, then the same through JetFile. "" when all agree.
QString verifyJetFile(const QString& path, int total, int original) {
    {
        OpenTable open = openTable(path);
        if (!open.problem.isEmpty())
            return open.problem;
        if (open.table->num_rows != static_cast<unsigned>(total))
            return QStringLiteral("libmdb reads a row count of %1").arg(open.table->num_rows);
        RawRow row;
        int rows = 0;
        mdb_rewind_table(open.table.get());
        while (mdb_fetch_row(open.table.get())) {
            readRaw(open.mdb.get(), open.columns, row);
            if (++rows > original && !sameAsWritten(row.id, row.category, row.name, row.coefficients))
                return QStringLiteral("libmdb reads row %1 (ID %2) otherwise than written").arg(rows).arg(row.id);
        }
        if (rows != total)
            return QStringLiteral("libmdb reads %1 rows").arg(rows);
    }
    try {
        const JetFile jet(path);
        const std::optional<JetTableInfo> info = jet.Table(QString::fromUtf8(kTable));
        if (!info || info->declaredRows != total)
            return QStringLiteral("JetFile finds no 泥沙 of %1 rows").arg(total);
        int rows = 0;
        QString mismatch;
        const qint64 read = jet.ReadRows(QString::fromUtf8(kTable), [&](const std::vector<JetValue>& values) {
            if (++rows <= original || !mismatch.isEmpty())
                return;
            double coefficients[kCoefficients];
            bool doubles = true;
            for (int k = 0; k < kCoefficients; ++k) {
                doubles = doubles && values[kFirstCoefficient + k].kind == JetValue::Kind::Double;
                coefficients[k] = values[kFirstCoefficient + k].real;
            }
            const qint32 id = static_cast<qint32>(values[0].integer);
            if (!doubles || !sameAsWritten(id, values[1].text, values[2].text, coefficients))
                mismatch = QStringLiteral("JetFile reads row %1 (ID %2) otherwise than written").arg(rows).arg(id);
        });
        if (!mismatch.isEmpty())
            return mismatch;
        if (read != total)
            return QStringLiteral("JetFile reads %1 rows").arg(read);
    } catch (const JetReadError& error) {
        return QStringLiteral("JetFile refuses it: %1").arg(error.Description());
    }
    return QString();
}

void check(int rc, int wanted, sqlite3* db, const char* what) {
    if (rc != wanted) {
        std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        std::exit(1);
    }
}

// The floor: libmdb's raw rows into one struct, each inserted at once by one
// prepared statement, schema and rows in one transaction of a fresh file.
void floorCopy(const QString& jetFile, const QString& target) {
    OpenTable open = openTable(jetFile);
    if (!open.problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(open.problem));
        std::exit(1);
    }
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(target).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          nullptr),
          SQLITE_OK, db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK, db, "begin");
    check(sqlite3_exec(db, SchemaSql(Backend::Sqlite).toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK, db,
          "schema");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO \"泥沙\" (\"ID\",\"类别\",\"名称\",\"A\",\"B\",\"C\",\"K\",\"P\",\"U\") "
                             "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)",
                             -1, &insert, nullptr),
          SQLITE_OK, db, "prepare");
    RawRow row;
    mdb_rewind_table(open.table.get());
    while (mdb_fetch_row(open.table.get())) {
        readRaw(open.mdb.get(), open.columns, row);
        sqlite3_bind_int(insert, 1, row.id);
        sqlite3_bind_text16(insert, 2, row.category.utf16(), static_cast<int>(row.category.size() * 2), SQLITE_STATIC);
        sqlite3_bind_text16(insert, 3, row.name.utf16(), static_cast<int>(row.name.size() * 2), SQLITE_STATIC);
        for (int k = 0; k < kCoefficients; ++k)
            sqlite3_bind_double(insert, 4 + k, row.coefficients[k]);
        check(sqlite3_step(insert), SQLITE_DONE, db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, db, "commit");
    sqlite3_close(db);
}

// The rows of 泥沙 that one file has and the other lacks, both ways.
qint64 rowsApart(const QString& one, const QString& other) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(one).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK, db,
          "open");
    const QByteArray sql = "ATTACH '" + QFile::encodeName(other).replace('\'', "''") +
                           "' AS other; "
                           "SELECT (SELECT count(*) FROM (SELECT * FROM main.\"泥沙\" EXCEPT SELECT * FROM "
                           "other.\"泥沙\")) + (SELECT count(*) FROM (SELECT * FROM other.\"泥沙\" EXCEPT SELECT * "
                           "FROM main.\"泥沙\")) + abs((SELECT count(*) FROM main.\"泥沙\") - (SELECT count(*) FROM "
                           "other.\"泥沙\"))";
    qint64 apart = -1;
    check(sqlite3_exec(
              db, sql.constData(),
              [](void* result, int, char** values, char**) {
                  *static_cast<qint64*>(result) = values[0] ? QByteArray(values[0]).toLongLong() : -1;
                  return 0;
              },
              &apart, nullptr),
          SQLITE_OK, db, "compare");
    sqlite3_close(db);
    return apart;
}

qint64 sedimentRows(const DbPreparation::ImportSummary& summary) {
    for (const auto& [table, rows] : summary.rows)
        if (table == QString::fromUtf8(kTable))
            return rows;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out() << "no temporary folder: " << dir.errorString() << Qt::endl;
        return 1;
    }
    const QString fixture = QStringLiteral(VERADUN_JET_FIXTURE);

    // The file to import: as many rows as libmdb's pages can be made to hold
    // and read back, from 100,000 down.
    QString jetFile;
    int rows = 0;
    for (int total : kRowCounts) {
        const QString candidate = dir.filePath(QStringLiteral("Data%1.mdb").arg(total));
        if (!QFile::copy(fixture, candidate) ||
            !QFile::setPermissions(candidate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            out() << "cannot copy " << fixture << Qt::endl;
            return 1;
        }
        int original = 0;
        {
            OpenTable open = openTable(candidate);
            if (!open.problem.isEmpty()) {
                out() << "the test file cannot be read: " << open.problem << Qt::endl;
                return 1;
            }
            original = static_cast<int>(open.table->num_rows);
        }
        int pages = 0;
        QString problem = growJetFile(candidate, total, pages);
        if (problem.isEmpty())
            problem = verifyJetFile(candidate, total, original);
        if (problem.isEmpty()) {
            out() << "Jet file of " << total << " rows in 泥沙: " << original << " of the test file's and "
                  << total - original << " packed by libmdb onto " << pages
                  << " added data pages; libmdb and JetFile read every row back as written" << Qt::endl;
            jetFile = candidate;
            rows = total;
            break;
        }
        out() << "a Jet file of " << total << " rows could not be made readable: " << problem << Qt::endl;
        QFile::remove(candidate);
    }
    if (jetFile.isEmpty()) {
        out() << "libmdb could not write a readable Jet file of at least " << kRowCounts.back()
              << " rows: nothing measured, no ratio" << Qt::endl;
        return 0;
    }

    // Once untimed: both make the same 泥沙.
    const QString firstImport = dir.filePath(QStringLiteral("first-import.sqlite"));
    const QString firstFloor = dir.filePath(QStringLiteral("first-floor.sqlite"));
    try {
        const DbPreparation::ImportSummary summary = DbPreparation::Import(jetFile, firstImport);
        if (sedimentRows(summary) != rows || !summary.emptied.empty()) {
            out() << "the import gave " << sedimentRows(summary) << " rows of 泥沙, " << summary.emptied.size()
                  << " coefficients emptied" << Qt::endl;
            return 1;
        }
    } catch (const UserError& error) {
        out() << "the import failed: " << error.Description() << Qt::endl;
        return 1;
    }
    floorCopy(jetFile, firstFloor);
    if (const qint64 apart = rowsApart(firstImport, firstFloor); apart != 0) {
        out() << "the import and the floor differ in " << apart << " rows of 泥沙" << Qt::endl;
        return 1;
    }
    QFile::remove(firstImport);
    QFile::remove(firstFloor);

    int round = 0;
    QString importTarget, floorTarget;
    const Pair times = alternate(
        kRounds,
        [&] {
            if (!importTarget.isEmpty())
                QFile::remove(importTarget);
            importTarget = dir.filePath(QStringLiteral("import%1.sqlite").arg(round++));
        },
        [&] { DbPreparation::Import(jetFile, importTarget); },
        [&] {
            if (!floorTarget.isEmpty())
                QFile::remove(floorTarget);
            floorTarget = dir.filePath(QStringLiteral("floor%1.sqlite").arg(round++));
        },
        [&] { floorCopy(jetFile, floorTarget); });
    out() << "import of " << rows << " rows: " << QString::number(times.contender, 'f', 1)
          << " ms / floor (libmdb raw + bare SQLite) " << QString::number(times.baseline, 'f', 1)
          << " ms = " << QString::number(times.ratio(), 'f', 2) << "   (goal <= " << kGoal << ")" << Qt::endl;
    return 0;
}
