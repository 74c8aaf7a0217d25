#include "csv/QueryCsv.h"
#include "db/SqliteSession.h"

#include <QTemporaryDir>
#include <QTest>

// A query's rows as CSV: each cell's text as CsvCellText gives it on its
// own, whatever the cells before it in its column were; the export keeps a
// column's last text for a cell that repeats it, and a cell that only looks
// the same must not get it.
namespace {

// The lines as CsvCellText gives every cell, one statement step at a time.
CsvRows cellByCell(DbSession& db, const CsvQuery& query) {
    CsvRows rows{query.header};
    const std::unique_ptr<DbStatement> select = db.prepare(query.sql);
    while (select->step()) {
        QStringList& row = rows.emplace_back();
        for (int column = 0; column < select->columnCount(); ++column)
            row << CsvCellText(select->value(column)).value_or(QString());
    }
    return rows;
}

}  // namespace

class TestQueryCsv : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int databases_ = 0;

    SqliteSession sessionWith(const QString& values) {
        const QString path = dir_.filePath(QStringLiteral("q%1.db").arg(++databases_));
        SqliteDatabase db(path, SqliteDatabase::Mode::Create);
        // No declared types: a column holds what each row gives it.
        db.exec(QStringLiteral("CREATE TABLE t (n INTEGER PRIMARY KEY, a, b)"));
        db.exec(QStringLiteral("INSERT INTO t (a, b) VALUES ") + values);
        return SqliteSession(std::move(db));
    }

private slots:
    // Consecutive cells of a column that are equal as numbers or as texts
    // but not as cells.
    void everyCellHasItsOwnText_data() {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QStringList>("column");
        QTest::newRow("zero then negative zero") << "(0.0, 1), (-0.0, 1), (0.0, 1)" << QStringList{"0", "-0", "0"};
        QTest::newRow("an integer then the same number as a double")
            << "(3, 1), (3.0, 1), (3, 1)" << QStringList{"3", "3", "3"};
        QTest::newRow("digits as text then as a number")
            << "('-5', 1), (-5, 1), ('-5', 1)" << QStringList{"'-5", "-5", "'-5"};
        QTest::newRow("null then an empty text then null")
            << "(NULL, 1), ('', 1), (NULL, 1)" << QStringList{"", "", ""};
        QTest::newRow("a repeated text that is quoted")
            << "('a,\"b\"', 1), ('a,\"b\"', 1), ('a,b', 1)" << QStringList{"a,\"b\"", "a,\"b\"", "a,b"};
        QTest::newRow("bytes then a text") << "(x'00', 1), ('x', 1), (x'00', 1)" << QStringList{"", "x", ""};
        QTest::newRow("the last bit differs") << "(0.1, 1), (0.1 + 1e-17, 1), (0.30000000000000004, 1)"
                                              << QStringList{"0.1", "0.10000000000000002", "0.30000000000000004"};
    }
    void everyCellHasItsOwnText() {
        QFETCH(QString, values);
        QFETCH(QStringList, column);
        SqliteSession db = sessionWith(values);
        const CsvQuery query{QStringLiteral("SELECT a, b FROM t ORDER BY n"), {"a", "b"}, {}};
        const CsvRows expected = cellByCell(db, query);
        QCOMPARE(static_cast<qsizetype>(expected.size()), column.size() + 1);
        for (qsizetype row = 0; row < column.size(); ++row)
            QCOMPARE(expected[static_cast<std::size_t>(row) + 1].front(), column[row]);
        QCOMPARE(QueryCsvRows(db, query), expected);
        QByteArray written;
        CsvWriter out([&](const QByteArray& piece) { written += piece; });
        QCOMPARE(WriteQueryCsv(db, query, out), column.size());
        out.Finish();
        QCOMPARE(written, CsvBytes(expected));
    }
};

QTEST_GUILESS_MAIN(TestQueryCsv)
#include "tst_querycsv.moc"
