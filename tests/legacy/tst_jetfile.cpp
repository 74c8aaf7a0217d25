// The older program's Access files: every value of the known files arrives
// to the bit, names are found as Jet finds them, and a damaged or foreign
// file is refused with a message instead of giving fewer rows or a crash.
#include "legacy/JetFile.h"
#include "legacy/JetValues.h"
#include "tests/support/Bits.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstring>

namespace {

// JET_TEST_DATA has to be defined as a quoted string, because it is joined to the slash as
// adjacent literals.
QString dataFile(const QString& name) {
    return QStringLiteral(JET_TEST_DATA "/") + name;
}

// Parsed on the first call and kept for the whole run, so the returned reference stays valid. A
// missing or broken expected.json gives an empty array and no error, which is why
// everyValueArrives_data checks the number of files.
const QJsonArray& expectedFiles() {
    static const QJsonArray files =
        QJsonDocument::fromJson(FileBytes(dataFile(QStringLiteral("expected.json")))).object()[u"files"].toArray();
    return files;
}

// A file or table that is not listed gives an empty object.
QJsonObject expectedTable(const QString& file, const QString& table) {
    for (const QJsonValue& f : expectedFiles())
        if (f[u"file"].toString() == file)
            for (const QJsonValue& t : f[u"tables"].toArray())
                if (t[u"name"].toString() == table)
                    return t.toObject();
    return {};
}

// Maps a type name from expected.json to the kind the reader should report. Long and Decimal match
// by their beginning, so a longer name also fits, and a type without a branch here is expected to
// arrive as text.
JetValue::Kind kindOfType(const QString& type) {
    if (type.startsWith(u"Long") || type == u"Integer")
        return JetValue::Kind::Integer;
    if (type == u"Double")
        return JetValue::Kind::Double;
    if (type == u"Single")
        return JetValue::Kind::Single;
    if (type == u"Currency")
        return JetValue::Kind::Currency;
    if (type.startsWith(u"Decimal"))
        return JetValue::Kind::Decimal;
    return JetValue::Kind::Text;
}

// The value as read against the value as written; empty when they agree.
QString mismatch(const JetValue& got, JetValue::Kind kind, const QJsonValue& want) {
    // NULL has to be told apart from zero and from empty text, so it is settled by the kind before
    // any value is looked at.
    if (want.isNull())
        return got.kind == JetValue::Kind::Null ? QString() : QStringLiteral("not NULL");
    // The kind decides which member holds the value, so it must agree before one is read. A NULL
    // that came in place of a value ends here too.
    if (got.kind != kind)
        return QStringLiteral("kind %1, wanted %2").arg(int(got.kind)).arg(int(kind));
    switch (kind) {
    case JetValue::Kind::Integer:
        return got.integer == want.toInteger() ? QString() : QString::number(got.integer);
    // The wanted value is written as the hex digits of its bits, which can also express infinities
    // and NaN, where a JSON number cannot. 2400.0 is 40a2c00000000000.
    case JetValue::Kind::Double: {
        const quint64 bits = want[u"hex"].toString().toULongLong(nullptr, 16);
        return BitsOf(got.real) == bits ? QString() : QString::number(BitsOf(got.real), 16);
    }
    case JetValue::Kind::Single: {
        const quint32 bits = want[u"hex"].toString().toUInt(nullptr, 16);
        return BitsOf(got.single) == bits ? QString() : QString::number(BitsOf(got.single), 16);
    }
    // Currency is a whole number of ten-thousandths, so 2.5 is compared as 25000 and no floating
    // point takes part.
    case JetValue::Kind::Currency:
        return got.integer == want[u"int64_x10000"].toString().toLongLong() ? QString() : QString::number(got.integer);
    // Compared as text, so the number of decimals counts: 2400.000000 and 2400 differ.
    case JetValue::Kind::Decimal:
        return got.text == want[u"decimal"].toString() ? QString() : got.text;
    default:
        return got.text == want.toString() ? QString() : QStringLiteral("\"%1\"").arg(got.text);
    }
}

// Every row of the table in the file against expected.json, as a list of
// differences (empty when all agree).
QStringList compareTable(const JetFile& file, const QJsonObject& want, const QHash<QString, QString>& replaced = {}) {
    QStringList problems;
    const QString name = want[u"name"].toString();
    const std::optional<JetTableInfo> info = file.Table(name);
    if (!info)
        return {QStringLiteral("table %1 missing").arg(name)};
    const QJsonArray columns = want[u"columns"].toArray();
    // Returns early because the loops below use one index for both column lists.
    if (info->columns.size() != std::size_t(columns.size()))
        return {QStringLiteral("%1 columns").arg(info->columns.size())};
    std::vector<JetValue::Kind> kinds;
    // Columns are matched by position, so a changed order is a difference as well. The kinds
    // gathered here are what the row callback compares against.
    for (int c = 0; c < columns.size(); ++c) {
        kinds.push_back(kindOfType(columns[c][u"type"].toString()));
        if (info->columns[c].name != columns[c][u"name"].toString() || info->columns[c].kind != kinds.back())
            problems
                << QStringLiteral("column %1 is %2 (%3)").arg(c).arg(info->columns[c].name, info->columns[c].typeName);
    }
    if (info->declaredRows != want[u"row_count"].toInteger())
        problems << QStringLiteral("declares %1 rows").arg(info->declaredRows);
    const QJsonArray rows = want[u"rows"].toArray();
    qint64 index = 0;
    // Asks for the name in upper case although Table was given it as written, so each comparison
    // also uses the lookup without case.
    const qint64 read = file.ReadRows(name.toUpper(), [&](const std::vector<JetValue>& values) {
        // Covers a surplus row and a row of the wrong width, either of which would index past the
        // end below. The index still advances, so the rows after it are compared with their own
        // expected rows.
        if (index >= rows.size() || values.size() != kinds.size()) {
            problems << QStringLiteral("row %1 unexpected").arg(index++);
            return;
        }
        for (int c = 0; c < columns.size(); ++c) {
            QJsonValue wanted = rows[index][columns[c][u"name"].toString()];
            // Swaps a value when the whole text is a key; a key inside a longer text is not found.
            if (wanted.isString() && replaced.contains(wanted.toString()))
                wanted = replaced[wanted.toString()];
            const QString problem = mismatch(values[c], kinds[c], wanted);
            if (!problem.isEmpty())
                problems << QStringLiteral("row %1 %2: %3").arg(index).arg(columns[c][u"name"].toString(), problem);
        }
        ++index;
    });
    // The returned number and the number of callbacks are both checked, so neither a miscount nor
    // a row lost on the way can hide.
    if (read != rows.size() || index != rows.size())
        problems << QStringLiteral("%1 rows read").arg(read);
    return problems;
}

QByteArray bytesOfHex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Copies the bytes because the offset need not be aligned for a 32-bit read. The result is in the
// host's byte order, which equals the file's on a little-endian machine. The caller makes sure
// that four bytes are there.
quint32 le32(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

// Page n begins at byte n * 4096.
constexpr qsizetype kPage = 4096;
constexpr char kDataPage = 0x01;

// The first data page holding these bytes (a row's raw value).
qsizetype dataPageHolding(const QByteArray& file, const QByteArray& needle) {
    // Starts behind the header page and looks at whole pages, each on its own, so bytes that run
    // across a page border do not match. Callers test the result for being above 0, which excludes
    // both the header page and -1.
    for (qsizetype page = kPage; page + kPage <= file.size(); page += kPage)
        if (file[page] == kDataPage && file.mid(page, kPage).contains(needle))
            return page;
    return -1;
}

// The casts keep a byte of 0x80 or more from being extended with its sign, which would overwrite
// the other half. C0 A2 gives 0xA2C0.
quint16 le16(const QByteArray& bytes, qsizetype at) {
    return static_cast<quint16>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Where Jet 4 keeps what libmdb follows from page to page.
constexpr qsizetype kTableDefinitionPage = 0x02;
constexpr qsizetype kUsageBitmapPage = 0x05;
constexpr qsizetype kNextPage = 4;         // a definition's continuation, a data page's table
// Each of the two pointers takes four bytes, the row in the lowest and the page in the upper
// three. They lie side by side, at 55 to 58 and 59 to 62, so placesOf covers both with one run of
// eight bytes.
constexpr qsizetype kUsageMapRow = 55;     // a definition's page and row of its usage map
constexpr qsizetype kFreeMapRow = 59;      // and of its free-space map
constexpr qsizetype kRowCount = 12;        // a data page's rows, their offsets after it
constexpr qsizetype kBitmapBytes = 4 + 8;  // a bitmap page's header and its first 64 pages

// The bytes of the row at page and row, as the page's offsets give it.
std::pair<qsizetype, qsizetype> rowBytes(const QByteArray& file, quint32 pageRow) {
    // 0x00000501 means page 5, which begins at byte 20480, and row 1.
    const qsizetype page = qsizetype(pageRow >> 8) * kPage;
    const int row = int(pageRow & 0xFF);
    // The page must lie within the file before its row count is read. A pointer that leads nowhere
    // yields an empty range, which adds no places.
    if (page <= 0 || page + kPage > file.size() || row >= le16(file, page + kRowCount))
        return {0, 0};
    // Rows fill a page from its end towards its start, so a row ends where the row before it
    // begins, and row 0 ends with the page. With row 0 at 4000 and row 1 at 3900, row 1 covers
    // 3900 to 3999. The mask removes the flag bits kept above the offset, among them the deleted
    // and pointer marks that damagedFileRefused sets.
    const qsizetype start = le16(file, page + kRowCount + 2 + 2 * row) & 0x1FFF;
    const qsizetype end = row == 0 ? kPage : le16(file, page + kRowCount + 2 * row) & 0x1FFF;
    return start < end ? std::pair{page + start, end - start} : std::pair{qsizetype(0), qsizetype(0)};
}

// The places of one kind in a file: "maps", every byte of each table's
// usage and free-space maps and of the bitmap pages they name; "pages",
// every page number and row offset libmdb follows to find a table's rows.
QList<qsizetype> placesOf(const QByteArray& file, const QString& kind) {
    QList<qsizetype> places;
    const auto add = [&](qsizetype from, qsizetype count) {
        for (qsizetype at = from; at < from + count; ++at)
            places << at;
    };
    // The first byte of a page tells its type, and the type decides which of its bytes matter. The
    // header page is left out.
    for (qsizetype page = kPage; page + kPage <= file.size(); page += kPage) {
        const char type = file[page];
        if (kind == u"maps" && type == kTableDefinitionPage) {
            for (const qsizetype pointer : {kUsageMapRow, kFreeMapRow}) {
                // The map's row can lie on any page of the file, so its bytes are found through
                // the pointer and not on the definition page itself.
                const auto [start, size] = rowBytes(file, le32(file, page + pointer));
                add(start, size);
            }
        } else if (kind == u"maps" && type == kUsageBitmapPage) {
            add(page, kBitmapBytes);
        } else if (kind == u"pages" && type == kTableDefinitionPage) {
            add(page + kNextPage, 4);
            add(page + kUsageMapRow, 8);
        } else if (kind == u"pages" && type == kDataPage) {
            add(page + kNextPage, 4);
            // The row count and each two-byte offset after it: three rows make 8 bytes, from 12 to
            // 19 within the page.
            add(page + kRowCount, 2 + 2 * le16(file, page + kRowCount));
        }
    }
    return places;
}

}  // namespace

// Tests on damaged or altered files change a copy in memory and write it to a temporary directory,
// so the sample files are merely read. The decoders for text, decimals and dates are called
// directly on bytes and numbers, without a file. For whole tables expected.json is the measure,
// through compareTable.
class TestJetFile : public QObject {
    Q_OBJECT

private slots:
    void everyValueArrives_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        for (const QJsonValue& f : expectedFiles())
            for (const QJsonValue& t : f[u"tables"].toArray()) {
                const QString file = f[u"file"].toString(), table = t[u"name"].toString();
                QTest::newRow(qPrintable(file + u' ' + table)) << file << table;
            }
        // Without this, an expected.json that cannot be read would give no rows to test and no
        // error about values.
        QVERIFY(expectedFiles().size() >= 9);
    }
    void everyValueArrives() {
        QFETCH(QString, file);
        QFETCH(QString, table);
        const JetFile jet(dataFile(file));
        QCOMPARE(jet.Version(), 4);
        const QStringList problems = compareTable(jet, expectedTable(file, table));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; ")));
    }

    void userTablesOnly() {
        // The names are compared in order, and tables of the engine itself, such as MSysObjects,
        // must not be among them.
        const JetFile full(dataFile(QStringLiteral("jet4-sample.mdb")));
        QCOMPARE(full.TableNames(), (QStringList{u"tblClass"_qs, u"tblSubject"_qs, u"泥沙"_qs, u"水温"_qs}));
        const JetFile missing(dataFile(QStringLiteral("jet4-missing.mdb")));
        QCOMPARE(missing.TableNames(), (QStringList{u"tblClass"_qs, u"泥沙"_qs}));
    }

    void namesWithoutCase_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found");  // empty: no such table
        QTest::newRow("same") << "jet4-sample.mdb"
                              << "tblClass"
                              << "tblClass";
        QTest::newRow("upper") << "jet4-sample.mdb"
                               << "TBLCLASS"
                               << "tblClass";
        QTest::newRow("lower") << "jet4-sample.mdb"
                               << "tblsubject"
                               << "tblSubject";
        QTest::newRow("chinese") << "jet4-sample.mdb"
                                 << "水温"
                                 << "水温";
        // The Latin letters behind the Chinese ones have to be matched without case as well.
        QTest::newRow("side table") << "jet4-types.mdb"
                                    << "泥沙_nonfinite"
                                    << "泥沙_NonFinite";
        QTest::newRow("missing table") << "jet4-missing.mdb"
                                       << "水温"
                                       << "";
        QTest::newRow("missing subject") << "jet4-missing.mdb"
                                         << "TBLSUBJECT"
                                         << "";
        // The whole name has to match, not just its beginning.
        QTest::newRow("prefix only") << "jet4-sample.mdb"
                                     << "tbl"
                                     << "";
        // Asking for a system table by name gets the same answer as asking for one that does not
        // exist.
        QTest::newRow("system table") << "jet4-sample.mdb"
                                      << "MSysObjects"
                                      << "";
    }
    void namesWithoutCase() {
        QFETCH(QString, file);
        QFETCH(QString, asked);
        QFETCH(QString, found);
        const JetFile jet(dataFile(file));
        const std::optional<JetTableInfo> info = jet.Table(asked);
        // The name comes back as the file spells it, not as it was asked for.
        QCOMPARE(info ? info->name : QString(), found);
        // Table answers an unknown name with an empty optional, while ReadRows throws. A caller
        // that has not asked Table first must be ready for the exception.
        if (found.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JetReadError, jet.ReadRows(asked, [](const std::vector<JetValue>&) {}));
        } else {
            QCOMPARE(jet.ReadRows(asked, [](const std::vector<JetValue>&) {}), info->declaredRows);
        }
    }

    // Characters outside the BMP, written into a copy over texts of the same
    // length in bytes: 黄河 becomes 𠮷, 长江 an emoji.
    void charactersOutsideBmp() {
        QTemporaryDir dir;
        QByteArray bytes = FileBytes(dataFile(QStringLiteral("jet4-sample.mdb")));
        const QHash<QString, QString> replaced{{u"黄河"_qs, u"𠮷"_qs}, {u"长江"_qs, u"😀"_qs}};
        for (auto it = replaced.begin(); it != replaced.end(); ++it) {
            // Two UTF-16 units are four bytes, whether they are two common characters or one
            // surrogate pair. Equal lengths mean that no row offset or length in the file has to
            // change.
            const QByteArray from(reinterpret_cast<const char*>(it.key().utf16()), 4);
            const QByteArray to(reinterpret_cast<const char*>(it.value().utf16()), 4);
            // Fails early when the sample does not hold the text as plain UTF-16, since there
            // would then be nothing to replace.
            QVERIFY(bytes.contains(from));
            bytes.replace(from, to);
        }
        const QString path = dir.filePath(QStringLiteral("outside.mdb"));
        QVERIFY(WriteFile(path, bytes));
        const JetFile jet(path);
        for (const QString& table : {u"tblClass"_qs, u"泥沙"_qs, u"水温"_qs}) {
            const QStringList problems = compareTable(jet, expectedTable(u"jet4-sample.mdb"_qs, table), replaced);
            QVERIFY2(problems.isEmpty(), qPrintable(table + u": "_qs + problems.join(u"; ")));
        }
    }

    void damagedFileRefused_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("refusedOnly");  // false: refused, or every value as written
        QTest::newRow("cut at half") << "half" << true;
        QTest::newRow("cut inside a page") << "inside" << true;
        QTest::newRow("cut after the catalog") << "catalog" << true;
        QTest::newRow("cut before the last page") << "last" << true;
        QTest::newRow("data page type flipped") << "type" << true;
        QTest::newRow("data page of another table") << "owner" << true;
        QTest::newRow("row marked deleted") << "deleted" << true;
        // A reader may see through this flag and deliver the right values, or refuse the file;
        // both pass. Wrong or missing values without a refusal do not.
        QTest::newRow("row marked as a pointer") << "pointer" << false;
        QTest::newRow("declared rows raised") << "declared" << true;
    }
    void damagedFileRefused() {
        QFETCH(QString, damage);
        QFETCH(bool, refusedOnly);
        QByteArray bytes = FileBytes(dataFile(QStringLiteral("jet4-sample.mdb")));
        // The page of 泥沙's rows: it holds A = 2400 of the first row.
        const qsizetype page = dataPageHolding(bytes, bytesOfHex("0000000000C0A240"));
        // Checked before the page number is used to reach into the bytes.
        QVERIFY(page > 0);
        // Bytes 4 to 7 of a data page name the definition page of its table, which is where the
        // "declared" case finds the row count to raise.
        const quint32 owner = le32(bytes, page + 4);
        // The four cuts come first, then the changed bytes. The first row's offset is at page + 14
        // and the second's at page + 16, low byte first, so + 15 and + 17 are the high bytes: 0x40
        // there sets 0x4000, the deleted mark, and 0x80 sets 0x8000, the pointer mark. Type 0x02
        // makes the data page look like a table definition, and adding 1 to the owner hands the
        // page to a different table.
        if (damage == u"half")
            bytes.truncate(bytes.size() / 2);
        else if (damage == u"inside")
            bytes.truncate(bytes.size() - 1000);
        else if (damage == u"catalog")
            bytes.truncate(20 * kPage);
        else if (damage == u"last")
            bytes.truncate(page);
        else if (damage == u"type")
            bytes[page] = 0x02;
        else if (damage == u"owner")
            bytes[page + 4] = static_cast<char>(bytes[page + 4] + 1);
        else if (damage == u"deleted")
            bytes[page + 15] = static_cast<char>(bytes[page + 15] | 0x40);  // first row's offset, high byte
        else if (damage == u"pointer")
            bytes[page + 17] = static_cast<char>(bytes[page + 17] | 0x80);
        else if (damage == u"declared")
            bytes[owner * kPage + 16] = static_cast<char>(bytes[owner * kPage + 16] + 1);  // the row count
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.mdb"));
        QVERIFY(WriteFile(path, bytes));
        // The header is intact in each case, so the refusal has to come from reading the tables
        // and not from the first look at the file.
        QVERIFY(IsAccessDatabase(path));
        // Each table either arrives whole, as written, or the file is refused.
        bool refused = false;
        QStringList problems;
        // Both opening the file and reading a table may throw, and either counts as a refusal.
        try {
            const JetFile jet(path);
            for (const QString& table : {u"tblClass"_qs, u"tblSubject"_qs, u"泥沙"_qs, u"水温"_qs})
                problems << compareTable(jet, expectedTable(u"jet4-sample.mdb"_qs, table));
        } catch (const JetReadError& error) {
            refused = true;
            QVERIFY(!error.Description().isEmpty());
        }
        // For most rows a refusal is required. For the pointer row it is required once a value
        // differs: with no problems and refusedOnly false, the check is skipped and the test
        // passes.
        if (refusedOnly || !problems.isEmpty())
            QVERIFY2(refused, qPrintable(problems.join(u"; ")));
    }

    // Every byte libmdb walks by, flipped in turn: the usage maps and the
    // page numbers and row offsets that lead to the rows. Each table arrives
    // whole as written, or the file is refused; libmdb crashed on some.
    void mutatedMapsAndPageNumbers_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        for (const char* file : {"jet4-sample.mdb", "jet4-missing.mdb"})
            for (const char* kind : {"maps", "pages"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(file, kind))) << file << kind;
    }
    void mutatedMapsAndPageNumbers() {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        const QByteArray original = FileBytes(dataFile(file));
        // Taken from the intact file, so one flip cannot change which bytes are tried next.
        const QList<qsizetype> places = placesOf(original, kind);
        // Makes sure there is something to flip; an empty list would pass without testing a single
        // file.
        QVERIFY(places.size() > 100);
        QStringList tables;
        for (const QJsonValue& f : expectedFiles())
            if (f[u"file"].toString() == file)
                for (const QJsonValue& t : f[u"tables"].toArray())
                    tables << t[u"name"].toString();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mutant.mdb"));
        int refused = 0;
        // One low bit, one higher bit, then all eight: 05 becomes 04, 15 and FA. XOR with a value
        // other than zero changes the byte each time, so no mutant equals the original.
        for (const qsizetype at : places)
            for (const char flip : {char(0x01), char(0x10), char(0xFF)}) {
                // Starts from the original again, so exactly one byte differs in each mutant.
                QByteArray bytes = original;
                bytes[at] = static_cast<char>(bytes[at] ^ flip);
                QVERIFY(WriteFile(path, bytes));
                QStringList problems;
                try {
                    // The reader lives inside the try block and is gone before the next mutant is
                    // written to the same path.
                    const JetFile jet(path);
                    for (const QString& table : tables)
                        problems << compareTable(jet, expectedTable(file, table));
                } catch (const JetReadError& error) {
                    QVERIFY(!error.Description().isEmpty());
                    ++refused;
                    // A refusal settles this mutant, whatever tables were read before it.
                    continue;
                }
                // The cast through uchar prints 0xFF as 255 and not as -1.
                QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("byte %1 ^ %2: ").arg(at).arg(int(uchar(flip))) +
                                                        problems.join(u"; ")));
            }
        // The factor 3 is the number of flips in the loop above and has to change with it.
        qInfo("%lld places, %lld mutants, %d refused", qlonglong(places.size()), qlonglong(places.size() * 3), refused);
    }

    void foreignFileRefused_data() {
        QTest::addColumn<QByteArray>("content");  // "sqlite": a real SQLite file
        QTest::addColumn<bool>("looksJet");
        QByteArray newer = FileBytes(dataFile(QStringLiteral("jet4-sample.mdb")));
        // The byte at 0x14 gives the version of the format. The rest of the header stays as it
        // was, so the file still looks like Jet but cannot be opened.
        newer[0x14] = 0x20;
        QTest::newRow("sqlite") << QByteArray("sqlite") << false;
        QTest::newRow("text") << QByteArray("DataBaseFilePath=Data.mdb\r\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Sixteen bytes take in the zero that ends the literal. The name stands at the very start
        // of the file, without the bytes that precede it in a real header.
        QTest::newRow("name only") << QByteArray("Standard Jet DB", 16) << false;
        // Enough to be recognised, but with no page behind it to read.
        QTest::newRow("header page only") << FileBytes(dataFile(QStringLiteral("jet4-sample.mdb"))).left(kPage) << true;
        QTest::newRow("unknown version") << newer << true;
    }
    void foreignFileRefused() {
        QFETCH(QByteArray, content);
        QFETCH(bool, looksJet);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.mdb"));
        // The word is a marker. SQLite makes the file itself, and the table is needed because
        // SQLite leaves a new database empty until something is written to it.
        if (content == "sqlite") {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "CREATE TABLE tblClass(id, name); INSERT INTO tblClass VALUES(1, 'x');", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        } else {
            QVERIFY(WriteFile(path, content));
        }
        // Recognising a file and opening it are separate: in the last two rows the first succeeds,
        // and opening must still throw.
        QCOMPARE(IsAccessDatabase(path), looksJet);
        QVERIFY_THROWS_EXCEPTION(JetReadError, JetFile{path});
    }

    void unreadablePath() {
        QTemporaryDir dir;
        // For a missing file or a directory the question is answered with false, while the
        // constructor throws for the same paths.
        QVERIFY(!IsAccessDatabase(dir.filePath(QStringLiteral("none.mdb"))));
        QVERIFY(!IsAccessDatabase(dir.path()));
        QVERIFY_THROWS_EXCEPTION(JetReadError, JetFile{dir.filePath(QStringLiteral("none.mdb"))});
        QVERIFY_THROWS_EXCEPTION(JetReadError, JetFile{dir.path()});
    }

    void jet4Text_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-16") << bytesOfHex("c49eb36c") << u"黄河"_qs;
        // No fffe opens this text, so the 00 in 00de is half of a UTF-16 unit and not a switch.
        QTest::newRow("surrogate pair") << bytesOfHex("42d8b7df3dd800de") << u"𠮷😀"_qs;
        QTest::newRow("compressed") << bytesOfHex("fffe20322e3520") << u" 2.5 "_qs;
        // After fffe each byte is one character until a 00 switches to UTF-16. Here 31 is "1", 00
        // switches, and f753 and 204f are U+53F7 and U+4F20.
        QTest::newRow("compressed then utf-16") << bytesOfHex("fffe3100f753204f") << u"1号传"_qs;
        QTest::newRow("back to compressed") << bytesOfHex("fffe3100f75300") << u"1号"_qs;
        // Within a UTF-16 stretch, a 00 where a unit would begin switches back. So 00 4b is not
        // U+4B00 but the switch followed by "K".
        QTest::newRow("utf-16 then compressed") << bytesOfHex("fffe3100f753004b") << u"1号K"_qs;
        QTest::newRow("compressed latin-1") << bytesOfHex("fffee9") << u"é"_qs;
        QTest::newRow("header only") << bytesOfHex("fffe") << QString();
        // A unit needs two bytes; the single b3 left at the end is dropped and gives no
        // replacement character.
        QTest::newRow("odd utf-16 byte dropped") << bytesOfHex("c49eb3") << u"黄"_qs;
        QTest::newRow("full-width") << bytesOfHex("11ff12ff13ff") << u"１２３"_qs;
    }
    void jet4Text() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // The decoder must replace what the string held. The row with nothing but a header shows
        // this best, since it has no characters of its own.
        QString out = QStringLiteral("left over from before");
        DecodeJet4Text(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), out);
        QCOMPARE(out, text);
    }

    // No Jet 3 file can be made here: the code-page decoding on its own.
    void jet3Text_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("936") << 936 << bytesOfHex("c4e0c9b3") << u"泥沙"_qs;
        QTest::newRow("936 with ascii") << 936 << bytesOfHex("31bac5b4abb8d0c6f7") << u"1号传感器"_qs;
        // Code page 0 and an unknown number both decode these bytes as 936 would, so a file
        // without a usable code page is read as Chinese.
        QTest::newRow("none named") << 0 << bytesOfHex("cbaecec2") << u"水温"_qs;
        // Byte 80 is the euro sign in 1252 but a control character in Latin-1, so this tells the
        // two apart.
        QTest::newRow("1252") << 1252 << bytesOfHex("e980") << u"é€"_qs;
        QTest::newRow("unknown") << 59999 << bytesOfHex("cbaecec2") << u"水温"_qs;
    }
    void jet3Text() {
        QFETCH(int, codePage);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QStringDecoder decoder = Jet3Decoder(codePage);
        QString out;
        // A half character left at the end of one value must not start the next.
        const QByteArray half = bytesOfHex("c4");
        // c4 is the first half of a two-byte character. Kept in the shared decoder, it would
        // regroup c4e0 c9b3 as c4c4 e0c9 b3 and spoil the whole value.
        DecodeJet3Text(reinterpret_cast<const unsigned char*>(half.constData()), half.size(), decoder, out);
        DecodeJet3Text(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), decoder, out);
        QCOMPARE(out, text);
    }

    void decimalText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("text");
        // The first byte is the sign, then come four 32-bit words, the highest word first but each
        // with its low byte first. The last word 00180d8f is 0x8F0D1800, or 2400000000, and six
        // decimals make it 2400.000000.
        QTest::newRow("2400") << bytesOfHex("0000000000000000000000000000180d8f") << 6 << "2400.000000";
        QTest::newRow("negative") << bytesOfHex("8000000000000000000000000020bcbe00") << 6 << "-12.500000";
        // The digits are filled up with zeros on the left, so a value of 1 at scale 6 still has a
        // digit before the point.
        QTest::newRow("smallest") << bytesOfHex("0000000000000000000000000001000000") << 6 << "0.000001";
        // Zero loses its sign.
        QTest::newRow("negative zero") << bytesOfHex("8000000000000000000000000000000000") << 2 << "0.00";
        QTest::newRow("scale 0") << bytesOfHex("0000000080000000000000000000000000") << 0
                                 << "170141183460469231731687303715884105728";
        // The 1 is in the third of the four words, so it counts 2 to the power of 32. Words taken
        // in the opposite order would give a different number.
        QTest::newRow("words in order") << bytesOfHex("0000000000000000000100000000000000") << 0 << "4294967296";
        // All 128 bits are set, more than a 64-bit integer holds, and the sign byte ff counts as
        // negative just as 80 does.
        QTest::newRow("largest") << bytesOfHex("ffffffffffffffffffffffffffffffffff") << 28
                                 << "-34028236692.0938463463374607431768211455";
    }
    void decimalText() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, scale);
        QFETCH(QString, text);
        // DecimalText gets a pointer without a length, so a row of the wrong size has to be caught
        // here.
        QCOMPARE(bytes.size(), 17);
        QCOMPARE(DecimalText(reinterpret_cast<const unsigned char*>(bytes.constData()), scale), text);
    }

    void dateTimeText_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << 0.0 << "1899-12-30T00:00:00";
        // A third of a day has no exact binary form, so eight o'clock sharp depends on rounding to
        // the second.
        QTest::newRow("morning") << 43861.0 + 1.0 / 3 << "2020-01-31T08:00:00";
        // The fraction counts forward from midnight even when the days are negative: day -1 is the
        // 29th, and 0.25 is six in the morning. Plain addition would give 18:00 on the 28th.
        QTest::newRow("before the epoch") << -1.25 << "1899-12-29T06:00:00";
        // Less than a millisecond before midnight, this rounds up to 86400 seconds, which has to
        // carry into the next date and not read 24:00:00.
        QTest::newRow("rounds into the next day") << 43861.99999999 << "2020-02-01T00:00:00";
        QTest::newRow("first day") << -657434.0 << "0100-01-01T00:00:00";
        QTest::newRow("last day") << 2958465.5 << "9999-12-31T12:00:00";
        // One day past the last valid date. Numbers outside the range, and NaN, give an empty text
        // and no exception.
        QTest::newRow("too late") << 2958466.0 << "";
        QTest::newRow("too early") << -657435.0 << "";
        QTest::newRow("not a number") << std::nan("") << "";
    }
    void dateTimeText() {
        QFETCH(double, days);
        QFETCH(QString, text);
        QCOMPARE(DateTimeText(days), text);
    }
};

QTEST_GUILESS_MAIN(TestJetFile)
#include "tst_jetfile.moc"
