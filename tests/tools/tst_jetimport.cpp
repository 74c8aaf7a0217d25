#include "calc/MeasurementRun.h"
#include "csv/Csv.h"
#include "db/Sqlite.h"
#include "recordset/ValueText.h"
#include "tests/support/Bits.h"
#include "tests/support/Files.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ToolRun.h"
#include "tools/DbPreparation.h"
#include "tools/JetImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <charconv>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The older program's Access files converted into new databases, checked
// against what the files are known to hold.
namespace {

// JET_FIXTURES has to be a string literal supplied by the build, since QStringLiteral takes
// nothing else.
const QString kFixtures = QStringLiteral(JET_FIXTURES);

// Turns expected text into the nearest double, whatever the locale. The text must be a plain
// number: from_chars takes neither leading blanks nor a plus sign, and on text it cannot parse the
// result stays 0.
double fromText(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    double value = 0;
    std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    return value;
}

// Finds the entry of one fixture by its file name. Both failures end in qFatal, which aborts the
// whole program, so a caller never gets an empty object and no return is needed after the loop.
QJsonObject expectedFile(const QString& name) {
    QFile file(kFixtures + "/expected.json");
    if (!file.open(QIODevice::ReadOnly))
        qFatal("expected.json is missing");
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).object()["files"].toArray())
        if (entry["file"].toString() == name)
            return entry.toObject();
    qFatal("no such fixture");
}

// Every row of a table of the new file, by ID, each cell as its SQLite value.
QMap<qlonglong, QVariantList> rowsOf(const QString& path, const QString& table, int* columns = nullptr) {
    // Opened read-only so that looking at a result cannot change it.
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    // A table name cannot be bound as a parameter in SQLite, so it is put into the text, quoted as
    // an identifier.
    SqliteStatement select(db, QString("SELECT * FROM \"%1\"").arg(table));
    QMap<qlonglong, QVariantList> rows;
    while (select.step()) {
        QVariantList row;
        for (int c = 0; c < select.columnCount(); ++c)
            row << select.value(c);
        // The first column must be the ID. QMap::insert replaces an existing key, so two rows with
        // the same ID leave one entry, which shows when the row count is compared.
        rows.insert(row.first().toLongLong(), row);
    }
    if (columns)
        *columns = select.columnCount();
    return rows;
}

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

// Renames a one-letter coefficient column of 泥沙 in the file's table
// definition (its name in UTF-16 after a two-byte length, before B's).
void renameColumn(QByteArray& file, char from, char to) {
    // For 'A' the bytes sought are 02 00 41 00 02 00 42 00: the length 2 and the name, then the
    // same for B. The length 2 is passed to QByteArray because a C string would end at the zero
    // byte. Including B's name keeps a stray letter elsewhere in the file from matching.
    const QByteArray name = QByteArray("\x02\x00", 2) + from + '\0' + QByteArray("\x02\x00", 2) + 'B' + '\0';
    const qsizetype at = file.indexOf(name);
    // A failed QVERIFY marks the test as failed but returns only from this helper, so the caller
    // still goes on, with the bytes unchanged.
    QVERIFY(at > 0);
    // Skips the two length bytes. One byte replaces one byte, so the lengths and offsets in the
    // file still hold.
    file[at + 2] = to;
}

// The first child of a process, as soon as it has one; 0 when the process
// ended first.
pid_t childOf(qint64 parent) {
    const QString children = QString("/proc/%1/task/%1/children").arg(parent);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        QFile list(children);
        if (!list.open(QIODevice::ReadOnly))
            return 0;
        if (const QByteArray first = list.readAll().trimmed().split(' ').first(); !first.isEmpty())
            return pid_t(first.toLongLong());
        const QByteArray state = FileBytes(QString("/proc/%1/stat").arg(parent));
        if (state.isEmpty() || state.contains(") Z "))
            return 0;
    }
    return 0;
}

JetValue valueOf(JetValue::Kind kind) {
    JetValue value;
    value.kind = kind;
    return value;
}

}  // namespace

class TestJetImport : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // A fixture converted into a new file of its own.
    QString imported(const QString& fixture, DbPreparation::ImportSummary* summary = nullptr) {
        // The counter makes the name unique, because several tests convert the same fixture and an
        // import does not write over a file. The first conversion of jet4-sample.mdb goes to
        // jet4-sample-1.mdb.
        const QString target =
            dir_.filePath(QFileInfo(fixture).completeBaseName() + "-" + QString::number(++made_) + ".mdb");
        const DbPreparation::ImportSummary result = DbPreparation::Import(kFixtures + "/" + fixture, target);
        if (summary)
            *summary = result;
        return target;
    }
    int made_ = 0;

private slots:
    // Doubles to the bit (a negative zero as zero), texts exactly, IDs kept,
    // the categories' ids, in every table the file has.
    void doublesTextsAndIdsArriveExactly_data() {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("sample") << "jet4-sample.mdb";
        QTest::newRow("exact doubles") << "jet4-types.mdb";
        QTest::newRow("two tables missing") << "jet4-missing.mdb";
    }
    void doublesTextsAndIdsArriveExactly() {
        QFETCH(QString, fixture);
        const QString target = imported(fixture);
        QCOMPARE(DbPreparation::Check(target), QStringList());
        // What the program keeps from now on has its tables: history, log, calibrations.
        QCOMPARE(DbPreparation::MissingOptional(target), QStringList());
        int checked = 0;
        for (const QJsonValue& table : expectedFile(fixture)["tables"].toArray()) {
            const QString name = table["name"].toString();
            if (name.contains('_'))
                continue;  // side tables of other types are no tables of the program
            const QMap<qlonglong, QVariantList> rows = rowsOf(target, name);
            QCOMPARE(rows.size(), table["rows"].toArray().size());
            const QJsonArray columns = table["columns"].toArray();
            for (const QJsonValue& expected : table["rows"].toArray()) {
                const QVariantList row = rows.value(expected[columns[0]["name"].toString()].toInteger());
                for (int c = 0; c < columns.size(); ++c) {
                    const QJsonValue cell = expected[columns[c]["name"].toString()];
                    const QString where =
                        QString("%1.%2 row %3").arg(name, columns[c]["name"].toString()).arg(row[0].toLongLong());
                    if (cell.isObject()) {
                        const quint64 bits = cell["hex"].toString().toULongLong(nullptr, 16);
                        QVERIFY2(BitsOf(row[c].toDouble()) == (bits == 0x8000000000000000ull ? 0 : bits),
                                 qPrintable(where));
                    } else if (cell.isString()) {
                        QVERIFY2(row[c].toString() == cell.toString(), qPrintable(where));
                    } else if (cell.isNull()) {
                        QVERIFY2(row[c].isNull(), qPrintable(where));
                    } else {
                        QVERIFY2(row[c].toLongLong() == cell.toInteger(), qPrintable(where));
                    }
                    ++checked;
                }
            }
        }
        QVERIFY(checked > 10);
    }

    // Other types arrive as the old grids showed them; what is no number
    // becomes NULL and is listed with its text.
    void coefficientsOfOtherTypes_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("id");
        // Counted from 0, the ID. In 泥沙, positions 3 to 6 are A, B, C and K.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected");  // the double's shortest text, or NULL
        // A single is expected as the double nearest to its own shortest text. Plain widening
        // would give 0.10000000149011612 instead of 0.1 and fail the comparison of bits.
        QTest::newRow("single 0.1") << "jet4-types-single.mdb"
                                    << "泥沙" << 1 << 3 << "0.1";
        QTest::newRow("single 1/3") << "jet4-types-single.mdb"
                                    << "泥沙" << 1 << 4 << "0.33333334";
        QTest::newRow("single 2650/3") << "jet4-types-single.mdb"
                                       << "泥沙" << 1 << 5 << "883.3333";
        QTest::newRow("single negative") << "jet4-types-single.mdb"
                                         << "水温" << 3 << 4 << "-103.217316";
        QTest::newRow("currency 883.3333") << "jet4-types-currency.mdb"
                                           << "泥沙" << 2 << 4 << "883.3333";
        QTest::newRow("currency -0.0001") << "jet4-types-currency.mdb"
                                          << "泥沙" << 2 << 6 << "-0.0001";
        // Currency is a 64-bit integer in ten-thousandths, so this is the largest value,
        // 9223372036854775807, divided by 10000. Doubles of this size lie 0.125 apart, so the cell
        // must hold 922337203685477.625, the one nearest to the text.
        QTest::newRow("currency largest") << "jet4-types-currency.mdb"
                                          << "泥沙" << 2 << 8 << "922337203685477.5807";
        QTest::newRow("currency smallest") << "jet4-types-currency.mdb"
                                           << "泥沙" << 3 << 3 << "-922337203685477.5808";
        QTest::newRow("decimal 883.333333") << "jet4-types-decimal.mdb"
                                            << "泥沙" << 2 << 4 << "883.333333";
        // Near 10^12 doubles lie about 0.00012 apart, so this text rounds to exactly
        // 1000000000000, and the import must round the same way.
        QTest::newRow("decimal largest") << "jet4-types-decimal.mdb"
                                         << "泥沙" << 2 << 8 << "999999999999.999999";
        QTest::newRow("long largest") << "jet4-types-long.mdb"
                                      << "泥沙" << 2 << 3 << "2147483647";
        QTest::newRow("integer smallest") << "jet4-types-integer.mdb"
                                          << "泥沙" << 2 << 4 << "-32768";
        QTest::newRow("text 0.9") << "jet4-types-text.mdb"
                                  << "泥沙" << 1 << 7 << "0.9";
        QTest::newRow("text with blanks") << "jet4-types-text.mdb"
                                          << "泥沙" << 2 << 3 << "2.5";
        QTest::newRow("text exponent") << "jet4-types-text.mdb"
                                       << "泥沙" << 2 << 4 << "1000";
        QTest::newRow("text abc") << "jet4-types-text.mdb"
                                  << "泥沙" << 2 << 5 << "NULL";
        QTest::newRow("text empty") << "jet4-types-text.mdb"
                                    << "泥沙" << 2 << 6 << "NULL";
        QTest::newRow("text NULL") << "jet4-types-text.mdb"
                                   << "泥沙" << 2 << 7 << "NULL";
        // The expected 0 has no bits set, so a result that kept the minus sign would fail.
        QTest::newRow("text negative zero") << "jet4-types-text.mdb"
                                            << "泥沙" << 3 << 3 << "0";
        QTest::newRow("text fraction") << "jet4-types-text.mdb"
                                       << "泥沙" << 3 << 4 << "NULL";
        // A comma is no decimal separator here: "1,5" has to become NULL, not 1 or 1.5.
        QTest::newRow("text decimal comma") << "jet4-types-text.mdb"
                                            << "泥沙" << 3 << 5 << "NULL";
        QTest::newRow("text full-width") << "jet4-types-text.mdb"
                                         << "泥沙" << 3 << 6 << "NULL";
        QTest::newRow("text plus sign") << "jet4-types-text.mdb"
                                        << "泥沙" << 3 << 7 << "7";
        QTest::newRow("text leading point") << "jet4-types-text.mdb"
                                            << "泥沙" << 3 << 8 << "0.5";
    }
    void coefficientsOfOtherTypes() {
        QFETCH(QString, fixture);
        QFETCH(QString, table);
        QFETCH(int, id);
        QFETCH(int, column);
        QFETCH(QString, expected);
        const QVariant cell = rowsOf(imported(fixture), table).value(id).value(column);
        if (expected == "NULL") {
            QVERIFY2(cell.isNull(), qPrintable(cell.toString()));
            return;
        }
        QCOMPARE(cell.typeId(), QMetaType::Double);
        QCOMPARE(BitsOf(cell.toDouble()), BitsOf(fromText(expected)));
    }

    // Each cell that is no number is listed once, with its original text, in
    // the summary and in a CSV beside the new database; a NULL is no loss.
    void cellsThatAreNoNumberAreListed() {
        DbPreparation::ImportSummary summary;
        const QString target = imported("jet4-types-text.mdb", &summary);
        QStringList listed;
        for (const DbPreparation::EmptiedCell& cell : summary.emptied)
            listed << QString("%1 %2 %3 %4").arg(cell.table, cell.id, cell.column, cell.original);
        // The order counts too: table by table, then by row, then by column. The entry for row 2,
        // column K ends in a blank because its original is an empty text, which counts as a loss,
        // while the NULL in the same row is not listed.
        QCOMPARE(listed, QStringList({"泥沙 2 C abc", "泥沙 2 K ", "泥沙 3 B 2650/3", "泥沙 3 C 1,5", "泥沙 3 K １２３",
                                      "水温 2 K abc"}));
        QVERIFY(QFileInfo(summary.emptiedList).dir() == QFileInfo(target).dir());
        const QByteArray csv = FileBytes(summary.emptiedList);
        // The list starts with the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding of the Chinese headings.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF表,ID,列,原值,原因\r\n"));
        // A value that contains a comma must be quoted, or 1,5 would split into two fields and
        // shift the reason by one column.
        QVERIFY(csv.contains("泥沙,3,C,\"1,5\","));
        const QString text = DbPreparation::SummaryText(summary);
        QVERIFY2(text.startsWith("已转换:泥沙 3 条,水温 2 条,类别 2+1 条。"), qPrintable(text));
        QVERIFY2(text.contains("6 个系数不是数字") && text.contains(summary.emptiedList), qPrintable(text));
    }

    // The coefficients' original texts are the old file's: one that a
    // spreadsheet would run is listed behind an apostrophe, and reads back
    // as it was.
    void originalTextsAreListedSafeToOpen_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("=") << QByteArray("=650/3") << QByteArray("'=650/3");
        QTest::newRow("-") << QByteArray("-650/3") << QByteArray("'-650/3");
        QTest::newRow("@") << QByteArray("@650/3") << QByteArray("'@650/3");
    }
    void originalTextsAreListedSafeToOpen() {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, written);
        QByteArray bytes = FileBytes(kFixtures + "/jet4-types-text.mdb");
        const qsizetype at = bytes.indexOf("2650/3");  // 泥沙 3 B, a compressed text
        QVERIFY(at > 0 && bytes.indexOf("2650/3", at + 1) < 0);
        bytes.replace(at, original.size(), original);
        const QString source = dir_.filePath("formula-" + QString::number(++made_) + ".mdb");
        QVERIFY(WriteFile(source, bytes));
        const QString target = dir_.filePath("formula-" + QString::number(++made_) + "-new.mdb");
        const DbPreparation::ImportSummary summary = DbPreparation::Import(source, target);
        const QByteArray csv = FileBytes(summary.emptiedList);
        QVERIFY2(csv.contains("\r\n泥沙,3,B," + written + ","), csv.constData());
        QStringList originals;
        for (const QStringList& row : ReadCsv(csv).rows)
            originals << CsvText(row.value(3));
        QVERIFY2(originals.contains(QString::fromLatin1(original)), qPrintable(originals.join(" | ")));
    }

    // A database the user makes is theirs to share as any file they make:
    // the umask decides; one converted from an Access file that only its
    // owner could read stays the owner's alone.
    void newDatabasesTakeTheUmasksMode_data() {
        QTest::addColumn<QString>("made");  // init, or import of an original with that mode
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("original");
        QTest::addColumn<int>("expected");
        QTest::newRow("init, 022") << "init" << 022 << 0 << 0644;
        QTest::newRow("init, 077") << "init" << 077 << 0 << 0600;
        QTest::newRow("import, 022") << "import" << 022 << 0644 << 0644;
        QTest::newRow("import, 077") << "import" << 077 << 0644 << 0600;
        QTest::newRow("import of an owner-only file, 022") << "import" << 022 << 0600 << 0600;
    }
    void newDatabasesTakeTheUmasksMode() {
        QFETCH(QString, made);
        QFETCH(int, umask);
        QFETCH(int, original);
        QFETCH(int, expected);
        const QString target = dir_.filePath("mode-" + QString::number(++made_) + ".mdb");
        const mode_t before = ::umask(mode_t(umask));
        const auto restore = qScopeGuard([&] { ::umask(before); });
        if (made == "init") {
            DbPreparation::Init(target, false);
        } else {
            const QString source = dir_.filePath("mode-" + QString::number(++made_) + "-access.mdb");
            QVERIFY(QFile::copy(kFixtures + "/jet4-sample.mdb", source));
            QVERIFY(::chmod(QFile::encodeName(source).constData(), mode_t(original)) == 0);
            DbPreparation::Import(source, target);
        }
        struct stat written {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &written), 0);
        QCOMPARE(int(written.st_mode & 07777), expected);
    }

    // A column whose values were lost arrives empty: the summary counts
    // the empty cells of every column that has any.
    void emptyCellsAreCounted_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("empty");  // table column count/rows
        QTest::newRow("none") << "jet4-sample.mdb" << QStringList();
        // One byte of the column's description: every 名称 read as NULL.
        QTest::newRow("a column lost") << "jet4-names-lost.mdb" << QStringList({"泥沙 名称 3/3"});
        QTest::newRow("NULLs and coefficients that are no number")
            << "jet4-types-text.mdb"
            << QStringList({"泥沙 B 1/3", "泥沙 C 2/3", "泥沙 K 2/3", "泥沙 P 1/3", "水温 K 1/2", "水温 D 1/2"});
    }
    void emptyCellsAreCounted() {
        QFETCH(QString, fixture);
        QFETCH(QStringList, empty);
        DbPreparation::ImportSummary summary;
        imported(fixture, &summary);
        QStringList counted;
        for (const DbPreparation::EmptyCells& cells : summary.empty)
            counted << QString("%1 %2 %3/%4").arg(cells.table, cells.column).arg(cells.count).arg(cells.rows);
        QCOMPARE(counted, empty);
        const QString text = DbPreparation::SummaryText(summary);
        QCOMPARE(text.contains("为空"), !empty.isEmpty());
        if (fixture == "jet4-names-lost.mdb")
            QVERIFY2(text.contains("泥沙 的 名称 为空: 3 条记录(共 3 条)"), qPrintable(text));
    }

    // A table the old file lacks does not stop the import: it is created empty, and both the
    // summary's list and its text name it.
    void aMissingTableArrivesEmptyAndIsNamed() {
        DbPreparation::ImportSummary summary;
        const QString target = imported("jet4-missing.mdb", &summary);
        QCOMPARE(summary.createdEmpty, QStringList({"tblSubject", "水温"}));
        QVERIFY(DbPreparation::SummaryText(summary).contains("旧数据库没有表 tblSubject、水温,已建为空表"));
        QCOMPARE(rowsOf(target, "水温").size(), 0);
        QCOMPARE(DbPreparation::MissingOptional(target), QStringList());  // made as init makes it
    }

    // The rules on values no fixture can hold.
    void coefficientRules_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("real");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // shortest text of the double, or the reason's start
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        const auto inf = std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << int(JetValue::Kind::Double) << nan << ""
                             << "不是有限的数";
        QTest::newRow("infinity") << int(JetValue::Kind::Double) << inf << ""
                                  << "不是有限的数";
        QTest::newRow("single minus infinity") << int(JetValue::Kind::Single) << -inf << ""
                                               << "不是有限的数";
        // -0.0 must come out with its sign bit cleared, since the expected bits are those of 0.
        QTest::newRow("negative zero") << int(JetValue::Kind::Double) << -0.0 << ""
                                       << "0";
        // 1e400 lies past the largest double, about 1.8e308, and must be refused as no number, not
        // turned into infinity.
        QTest::newRow("text past the double range") << int(JetValue::Kind::Text) << 0.0 << "1e400"
                                                    << "不是数字";
        // The text begins with digits, so a parser that stopped at the first odd character would
        // wrongly return 2020.
        QTest::newRow("a date") << int(JetValue::Kind::DateTime) << 0.0 << "2020-01-31T08:00:00"
                                << "不是数字";
        // The value travels in the text while the real is 0, so -12.5 can only have come from the
        // text.
        QTest::newRow("decimal text") << int(JetValue::Kind::Decimal) << 0.0 << "-12.500000"
                                      << "-12.5";
    }
    void coefficientRules() {
        QFETCH(int, kind);
        QFETCH(double, real);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        JetValue value = valueOf(JetValue::Kind(kind));
        // The real, the single and the text are all filled whatever the kind, so that the kind
        // alone decides which one counts. An infinity or NaN stays one when narrowed to float.
        value.real = real;
        value.single = float(real);
        value.text = text;
        QString why;
        const std::optional<double> number = DbPreparation::CoefficientOf(value, why);
        // The first character of the expected text tells the two outcomes apart: a digit or a
        // minus sign begins a number, and the reasons begin with a Chinese character.
        if (expected.at(0).isDigit() || expected.at(0) == '-') {
            QVERIFY(number);
            QCOMPARE(BitsOf(*number), BitsOf(fromText(expected)));
        } else {
            QVERIFY(!number);
            QVERIFY2(why.startsWith(expected), qPrintable(why));
        }
    }

    // The report of a run on an imported record is the report of the same
    // record typed in by hand: the same coefficients, to the bit.
    void anImportedRecordMeasuresAsOneTypedIn() {
        const QString target = imported("jet4-sample.mdb");
        const QString typed = dir_.filePath("typed.mdb");
        DbPreparation::Init(typed, false);
        // The connection is a temporary that ends with this statement, before the report opens the
        // file again. The values must equal record 1 of the sample fixture.
        SqliteDatabase(typed, SqliteDatabase::Mode::ReadWrite)
            .exec("INSERT INTO 泥沙 VALUES (1, '黄河', '1号传感器', 2400, 300, 250, 5, 0.9, 1.05)");
        const auto reportOf = [](const QString& path) {
            const QVariantList row = rowsOf(path, "泥沙").value(1);
            // Made anew for each report, so both runs draw the same five numbers from the start; a
            // shared one would give the second run a different sequence.
            ReplayRandom random({0.0f, 0.25f, 0.5f, 0.75f, 0.999f});
            // The run asks for cells by position, so the column order of the two files matters as
            // well as their values.
            return MeasurementRun(
                MeasurementKind::Sediment, [&](int position) { return DisplayText(row.value(position)); }, random);
        };
        QCOMPARE(reportOf(target), reportOf(typed));
    }

    // What is no regular file is refused at once, before anything is
    // opened: a FIFO would wait for a writer, a device never end. The
    // window's test for an Access file says no to them as well.
    void whatIsNoFileIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("source");
        const QString pipe = dir_.filePath("管道.mdb");
        QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QTest::newRow("a FIFO") << pipe;
        QTest::newRow("/dev/zero") << "/dev/zero";
        QVERIFY(QDir(dir_.path()).mkdir("文件夹.mdb"));
        QTest::newRow("a folder") << dir_.filePath("文件夹.mdb");
    }
    void whatIsNoFileIsRefusedAtOnce() {
        QFETCH(QString, source);
        QVERIFY(!IsAccessDatabase(source));
        const QString target = dir_.filePath("from-no-file.mdb");
        const ToolRun run = runTool({"import", source, target});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("错误: ") && run.err.contains("不是普通文件"), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(dir_.path()).entryList({"from-no-file*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // A file that cannot be read whole is refused with its own message and
    // leaves no target behind; the original is never written.
    void aFileThatCannotBeReadLeavesNothing_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("damage");  // done to a copy of the fixture; "" for none
        QTest::addColumn<QString>("cause");
        QTest::newRow("not an Access file") << "jet4-sample.mdb"
                                            << "text"
                                            << "Access";
        QTest::newRow("truncated") << "jet4-sample.mdb"
                                   << "truncate"
                                   << "";
        QTest::newRow("bit-flipped page") << "jet4-sample.mdb"
                                          << "flip"
                                          << "";
        QTest::newRow("a coefficient column missing") << "jet4-sample.mdb"
                                                      << "no A"
                                                      << "旧数据库的表 泥沙 缺少列 A";
        // libmdb followed this table's usage map past the end of the file
        // and crashed, leaving its temporary file.
        // The same page named twice: its rows came again, and the new
        // table's key refused them as a constraint of its own.
        QTest::newRow("a page read twice") << "jet4-duplicated-page.mdb"
                                           << ""
                                           << "文件已损坏,没有导入:表“泥沙”中有两条 ID 为 1 的记录";
        QTest::newRow("a usage map pointer damaged") << "jet4-usage-map-damaged.mdb"
                                                     << ""
                                                     << "文件已损坏,没有导入:表“tblClass”的页面用量表";
    }
    void aFileThatCannotBeReadLeavesNothing() {
        QFETCH(QString, fixture);
        QFETCH(QString, damage);
        QFETCH(QString, cause);
        QByteArray bytes = FileBytes(kFixtures + "/" + fixture);
        if (damage == "text")
            bytes = "not a database\n";
        else if (damage == "truncate")
            bytes.truncate(bytes.size() / 2);
        else if (damage == "no A")
            renameColumn(bytes, 'A', 'Z');
        else if (damage == "flip")
            for (qsizetype page = 2 * 4096; page < bytes.size(); page += 4096)
                bytes[page] = char(0x7f);  // no page has this type
        const QString source = dir_.filePath("damaged-" + QString(QTest::currentDataTag()) + ".mdb");
        QVERIFY(WriteFile(source, bytes));
        const QString target = dir_.filePath("from-" + QString(QTest::currentDataTag()) + ".mdb");
        ToolRun run = runTool({"import", source, target});
        QCOMPARE(run.exitCode, 1);
        // Said last, after the tables read before the damage was found.
        const QString said = run.err.trimmed().split('\n').last();
        QVERIFY2(said.startsWith("错误: ") && said.contains(cause), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(FileBytes(source), bytes);
        QCOMPARE(QDir(dir_.path())
                     .entryList({"from-" + QString(QTest::currentDataTag()) + "*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // Jet matches column names without regard to case, and so does the import.
    void columnsAreFoundWithoutRegardToCase() {
        QByteArray bytes = FileBytes(kFixtures + "/jet4-sample.mdb");
        // The same patch with 'Z' makes the import fail for want of column A, so this success
        // rests on the case of the letter alone.
        renameColumn(bytes, 'A', 'a');
        const QString source = dir_.filePath("lower-case-a.mdb");
        QVERIFY(WriteFile(source, bytes));
        const QString target = dir_.filePath("from-lower-case-a.mdb");
        DbPreparation::Import(source, target);
        // Position 3 is column A. A column that was not matched could not deliver the 2500.5 of
        // record 3.
        QCOMPARE(rowsOf(target, "泥沙").value(3).value(3).toDouble(), 2500.5);
    }

    // What an init or an import killed midway left (its file and the
    // journal beside it) goes with the next one to the same target; one
    // being built right now stays, and so do another target's.
    void leftoversOfAKilledBuildGo_data() {
        QTest::addColumn<QStringList>("command");  // the target is appended
        QTest::newRow("init") << QStringList({"init"});
        QTest::newRow("import") << QStringList({"import", kFixtures + "/jet4-sample.mdb"});
    }
    void leftoversOfAKilledBuildGo() {
        QFETCH(QStringList, command);
        QTemporaryDir folder;
        const auto path = [&](const QString& name) { return folder.filePath(name); };
        const QStringList left = {"Data.mdb.veradun-init-a1B2c3", "Data.mdb.veradun-init-a1B2c3-journal",
                                  "Data.mdb.veradun-init-Zz9Yy8-journal"};
        const QStringList kept = {"Data.mdb.veradun-init-HeLd00", "Data.mdb.veradun-init-HeLd00-journal",
                                  "Other.mdb.veradun-init-a1B2c3"};
        for (const QString& name : left + kept)
            QVERIFY(WriteFile(path(name), "half"));
        const int held = ::open(QFile::encodeName(path(kept[0])).constData(), O_RDONLY);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);  // an import running right now
        const ToolRun run = runTool(command + QStringList{path("Data.mdb")});
        ::close(held);
        QCOMPARE(run.exitCode, 0);
        QStringList expected = kept + QStringList{"Data.mdb"};
        expected.sort();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), expected);
    }

    // Killed at any moment, an import leaves at most what the next one
    // removes.
    void killedImportsLeaveNothingForTheNext() {
        QTemporaryDir folder;
        const QString target = folder.filePath("Data.mdb");
        QRandomGenerator random(QRandomGenerator::system()->generate());
        int leftBehind = 0;
        for (int round = 0; round < 30; ++round) {
            QProcess tool;
            tool.start(DBTOOL_PATH, {"import", kFixtures + "/jet4-sample.mdb", target});
            QVERIFY(tool.waitForStarted());
            QThread::usleep(random.bounded(0, 25'000));
            tool.kill();
            tool.waitForFinished();
            QFile::remove(target);  // an import that finished before the kill
            leftBehind += QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty() ? 0 : 1;
        }
        qInfo("%d of 30 kills left a temporary file", leftBehind);
        QCOMPARE(runTool({"import", kFixtures + "/jet4-sample.mdb", target}).exitCode, 0);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Data.mdb"}));
    }

    // The reader dies as libmdb's faults killed it, by a signal (sent here
    // by the test): the file is refused as damaged, and nothing is left.
    void aReaderThatDiesRefusesTheFile() {
        QTemporaryDir folder;
        const QString target = folder.filePath("Data.mdb");
        int landed = 0;
        int attempt = 0;
        for (; attempt < 50 && landed == 0; ++attempt) {
            QProcess tool;
            tool.setChildProcessModifier([] {
                const rlimit none{0, 0};
                setrlimit(RLIMIT_CORE, &none);
            });
            tool.start(DBTOOL_PATH, {"import", kFixtures + "/jet4-sample.mdb", target});
            QVERIFY(tool.waitForStarted());
            if (const pid_t reader = childOf(tool.processId()); reader > 0)
                ::kill(reader, SIGILL);
            QVERIFY(tool.waitForFinished());
            if (tool.exitCode() == 0) {
                QFile::remove(target);  // the reader had finished
                continue;
            }
            ++landed;
            const QString said = QString::fromUtf8(tool.readAllStandardError()).trimmed().split('\n').last();
            QVERIFY2(said.startsWith("错误: 文件已损坏,没有导入:读取它的进程意外中止"), qPrintable(said));
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        qInfo("the reader was ended in run %d", attempt);
        QVERIFY(landed > 0);
    }

    void theToolSummarises() {
        const QString target = dir_.filePath("tool.mdb");
        ToolRun run = runTool({"import", kFixtures + "/jet4-sample.mdb", target});
        QCOMPARE(run.exitCode, 0);
        // Standard output holds the summary and nothing else; the counts per table go to standard
        // error as progress.
        QCOMPARE(run.out.trimmed(), QString("已转换:泥沙 3 条,水温 2 条,类别 2+1 条。"));
        QVERIFY2(run.err.contains("表 泥沙: 3/3"), qPrintable(run.err));
        QCOMPARE(runTool({"import", kFixtures + "/jet4-sample.mdb", target}).exitCode, 1);  // never over a file
    }
};

// Runs without a GUI, so no display is needed. The moc output is included below because a class
// with Q_OBJECT is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestJetImport)
#include "tst_jetimport.moc"
