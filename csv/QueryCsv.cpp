#include "csv/QueryCsv.h"

#include "db/DbSession.h"

#include <bit>

namespace {

bool isNull(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// Read in place: a copy out of the variant costs more than the comparison.
template <typename T>
const T& held(const QVariant& value) {
    return *static_cast<const T*>(value.constData());
}

// The same cell to the bit: 0 and -0 are equal numbers with different texts.
bool sameCell(const QVariant& a, const QVariant& b) {
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double:
        return std::bit_cast<quint64>(held<double>(a)) == std::bit_cast<quint64>(held<double>(b));
    case QMetaType::LongLong:
        return held<qlonglong>(a) == held<qlonglong>(b);
    case QMetaType::QString:
        return held<QString>(a) == held<QString>(b);
    default:
        return false;
    }
}

// A column's last cell and its texts: a join repeats its left side's cells
// on every row of the right side's (a run's on each of its ten readings),
// and a cell's text is what the export spends its time on.
struct ColumnCell {
    QVariant value;
    QString text;
    QByteArray field;  // CsvFieldBytes of text, once asked for
    bool known = false;
};

class RowTexts {
public:
    explicit RowTexts(DbStatement& select) : select_(select) {}

    // The cells of the row the statement stands on, as CsvCellText gives
    // them, the bytes of a cell as an empty field.
    std::vector<ColumnCell>& read() {
        // Known once the first row is read: asking before would cost a
        // server a round trip of its own.
        if (cells_.empty())
            cells_.resize(static_cast<std::size_t>(select_.columnCount()));
        for (std::size_t column = 0; column < cells_.size(); ++column) {
            ColumnCell& cell = cells_[column];
            QVariant value = select_.value(static_cast<int>(column));
            if (cell.known && sameCell(cell.value, value))
                continue;
            cell.text = CsvCellText(value).value_or(QString());
            cell.value = std::move(value);
            cell.field.clear();
            cell.known = true;
        }
        return cells_;
    }

    void write(CsvWriter& out) {
        for (ColumnCell& cell : read()) {
            if (cell.field.isNull())
                cell.field = CsvFieldBytes(cell.text);
            out.Field(cell.field);
        }
        out.EndRow();
    }

private:
    DbStatement& select_;
    std::vector<ColumnCell> cells_;
};

std::unique_ptr<DbStatement> selectOf(DbSession& db, const CsvQuery& query) {
    std::unique_ptr<DbStatement> select = db.prepare(query.sql);
    for (int i = 0; i < query.parameters.size(); ++i)
        select->bind(i + 1, query.parameters[i]);
    return select;
}

}  // namespace

CsvRows QueryCsvRows(DbSession& db, const CsvQuery& query) {
    CsvRows rows{query.header};
    const std::unique_ptr<DbStatement> select = selectOf(db, query);
    RowTexts texts(*select);
    while (select->step()) {
        QStringList& row = rows.emplace_back();
        for (const ColumnCell& cell : texts.read())
            row << cell.text;
    }
    return rows;
}

qint64 WriteQueryCsv(DbSession& db, const CsvQuery& query, CsvWriter& out) {
    out.Row(query.header);
    const std::unique_ptr<DbStatement> select = selectOf(db, query);
    RowTexts texts(*select);
    qint64 rows = 0;
    while (select->step()) {
        texts.write(out);
        ++rows;
    }
    return rows;
}
