/*
 * Turns the lines of a CSV file into a plan for a coefficient table, writes such a plan to the
 * database, and gives a whole table as CSV rows. Planning decodes the text, finds the columns from
 * the header, makes each line a record or a refusal, refuses keys that occur twice, and then reads
 * the table once to sort the records into additions, changes and unchanged ones. A record's key is
 * its category and name, compared exactly. Results run parallel by index: a match belongs to the
 * record at the same position, a value to the coefficient at the same position. The plan is made
 * without the write lock, so applying it takes the lock first, matches the table again and writes
 * nothing if the outcome differs.
 */
#include "csv/CsvImport.h"

#include "db/DbError.h"
#include "db/DbSession.h"
#include "db/SqlCommon.h"
#include "recordset/Recordset.h"
#include "recordset/ValueText.h"
#include "schema/Schema.h"

#include <QHashFunctions>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <bit>
#include <map>
#include <numeric>

namespace {

// The gate for table names: planning, applying and exporting all pass through it. The name goes
// into SQL and decides which category list is used, so it has to be one of the two tables by then.
const TableDescription& recordTable(const QString& name) {
    if (const TableDescription* table = CoefficientTable(name))
        return *table;
    throw DbError(QStringLiteral("表“%1”不是系数表:只有 %2 和 %3 两个表可以导入导出 CSV。")
                      .arg(name, Schema::SedimentRecords(), Schema::WaterTempRecords()));
}

// From the first coefficient to the last column, in the table's order. That order is shared by a
// record's coefficients, the values read back and the placeholders of the statements, so index c
// means the same column in all of them.
QStringList coefficientsOf(const TableDescription& table) {
    return table.columns.mid(table.firstCoefficient);
}

struct CategoryList {
    QString table;
    QString nameColumn;
};

// Any name other than the first is taken for the water temperature table, so the name must have
// passed recordTable before.
CategoryList categoryListOf(const QString& recordTable) {
    if (recordTable == Schema::SedimentRecords())
        return {Schema::SedimentCategories(), Schema::SedimentCategoryName()};
    return {Schema::WaterTempCategories(), Schema::WaterTempCategoryName()};
}

// orderBy is a bare column name: it is quoted whole, so a direction such as "desc" cannot be
// passed along in it.
QString selectAll(const QString& table, const QString& orderBy = QString()) {
    return QStringLiteral("select * from %1").arg(QuotedIdentifier(table)) +
           (orderBy.isEmpty() ? QString() : QStringLiteral(" order by ") + QuotedIdentifier(orderBy));
}

// A cell of a record as CSV text; bytes kept from an older database's extra
// column have none, and are named rather than dropped.
QString csvCell(Recordset& records, const QString& table, int column) {
    // NULL is not the failing case: CsvCellText gives an empty text for it, and no text for bytes
    // alone.
    if (const std::optional<QString> text = CsvCellText(records.Fields(column).Value()))
        return *text;
    throw DbError(QStringLiteral("表 %1 中 ID 为 %2 的记录的“%3”列是二进制数据,不能写入 CSV。")
                      .arg(table, records.Collect(Schema::RecordId()).toString(), records.FieldName(column)));
}

// Compared as bits, 0.0 and -0.0 are different values, and a NaN equals one with the same bits,
// neither of which holds for ==.
quint64 bitsOf(double value) {
    return std::bit_cast<quint64>(value);
}

// An invalid QVariant counts as NULL too. QList::value gives one for an index past the end, so a
// value that is not there reads as NULL.
bool isNull(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// A column may hand back a whole number as an integer, which has to compare as the double it
// stands for.
bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
}

// Equal to the bit: a coefficient that differs in its last bit is a change.
bool holds(const QVariant& stored, const std::optional<double>& value) {
    if (isNull(stored) || !value)
        return isNull(stored) && !value;
    // A stored integer 3 holds the file's 3.0. A stored text "3" does not, so its record is
    // planned as a change and gets the number.
    return isNumber(stored) && bitsOf(stored.toDouble()) == bitsOf(*value);
}

// Compares two values read from the table at different times, where holds compares a stored one
// with the file's. Texts can turn up on both sides here, and they are compared as they are.
bool sameStored(const QVariant& a, const QVariant& b) {
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    if (isNumber(a) && isNumber(b))
        return bitsOf(a.toDouble()) == bitsOf(b.toDouble());
    return a == b;
}

// Goes by the number of the file's values; a stored list that is shorter counts as NULL from there
// on.
bool holdsAll(const QVariantList& stored, const std::vector<std::optional<double>>& values) {
    for (std::size_t c = 0; c < values.size(); ++c)
        if (!holds(stored.value(static_cast<qsizetype>(c)), values[c]))
            return false;
    return true;
}

// Compared in place: a copy of the key for every comparison of a sort
// costs more than the comparison.
int compareKeys(const QString& category, const QString& name, const ImportedRecord& record) {
    // An empty and a null QString compare equal, so a record whose category is NULL in the table
    // has the same key as a line whose category field is empty. Case and spaces count.
    if (const int byCategory = QString::compare(category, record.category); byCategory != 0)
        return byCategory;
    return QString::compare(name, record.name);
}

bool sameKey(const ImportedRecord& a, const ImportedRecord& b) {
    return compareKeys(a.category, a.name, b) == 0;
}

// Where the file holds each column the import reads.
struct ImportColumns {
    // How many fields the header has, which every later line that is not blank must have as well.
    int fieldCount = 0;
    int category = -1;
    int name = -1;
    // Field positions in the table's order of coefficients, whatever order the file has them in.
    std::vector<int> coefficients;
};

// The file may hold its columns in any order. A column of the table that is not among the required
// ones is accepted, but its fields are not read. An unknown, repeated or missing column stops the
// whole import, since no line could be read with certainty.
ImportColumns importColumns(const TableDescription& table, const QStringList& header) {
    std::map<QString, int> at;
    for (int field = 0; field < header.size(); ++field) {
        // The export writes its column names through CsvTextCell, so an apostrophe it added has to
        // come off before the name is looked up.
        const QString column = CsvText(header[field]).trimmed();
        if (!table.columns.contains(column))
            throw CsvError(QStringLiteral("CSV 文件第 1 行的列“%1”不是表 %2 的列(可以有的列:%3)。")
                               .arg(Abbreviated(column), table.name, table.columns.join(QStringLiteral("、"))));
        // emplace leaves the first entry in place and reports false when the name is already
        // there.
        if (!at.emplace(column, field).second)
            throw CsvError(QStringLiteral("CSV 文件第 1 行的列“%1”出现了两次。").arg(Abbreviated(column)));
    }
    const QStringList required = QStringList{Schema::RecordCategory(), Schema::RecordName()} + coefficientsOf(table);
    // Collected first, so that one message names all the missing columns. Past the check below,
    // at[] finds an entry for every name asked of it and inserts none.
    QStringList missing;
    for (const QString& column : required)
        if (!at.contains(column))
            missing << column;
    if (!missing.isEmpty())
        throw CsvError(QStringLiteral("CSV 文件第 1 行缺少列 %1。").arg(missing.join(QStringLiteral("、"))));
    ImportColumns columns{static_cast<int>(header.size()), at[Schema::RecordCategory()], at[Schema::RecordName()], {}};
    for (const QString& coefficient : coefficientsOf(table))
        columns.coefficients.push_back(at[coefficient]);
    return columns;
}

// A spreadsheet leaves empty lines, or lines of empty fields, at the end.
bool isBlank(const QStringList& row) {
    // A line of nothing but commas and spaces, such as ", ,", gives three blank fields and is
    // passed over: it becomes neither a record nor a refusal.
    return std::all_of(row.begin(), row.end(), [](const QString& field) { return field.trimmed().isEmpty(); });
}

// The lines of a file: the records they give and the lines refused.
struct ImportLines {
    std::vector<ImportedRecord> records;
    std::vector<RefusedLine> refused;
};

// Reads one line at a time and stops at its first problem, so a line is refused here at most once.
// It keeps a reference to the columns, which must outlive it.
class LineReader {
public:
    LineReader(const TableDescription& table, const ImportColumns& columns)
        : names_(coefficientsOf(table)), columns_(columns) {}

    // The record of the line; none, and the line refused, when it gives none.
    std::optional<ImportedRecord> read(const QStringList& fields, int line, std::vector<RefusedLine>& refused) {
        // Has to come first: the positions below index the fields directly and are in range only
        // when the line is as long as the header.
        if (const QString reason = fieldCountProblem(fields); !reason.isEmpty()) {
            refused.push_back({line, reason});
            return std::nullopt;
        }
        // Category and name keep the spaces around them, as these are part of the key: " A" and
        // "A" are two categories. What comes off is the apostrophe an export added.
        ImportedRecord record{line, category(CsvText(fields[columns_.category])), CsvText(fields[columns_.name]), {}};
        if (record.name.trimmed().isEmpty()) {
            refused.push_back({line, QStringLiteral("名称为空。")});
            return std::nullopt;
        }
        // An empty or blank field gives no value and is written as NULL later. A text such as
        // "abc" or "1e999" makes CsvNumber throw, which is caught here so that it costs this one
        // line and not the whole import.
        for (std::size_t c = 0; c < columns_.coefficients.size(); ++c) {
            try {
                record.coefficients.push_back(CsvNumber(fields[columns_.coefficients[c]].trimmed()));
            } catch (const CsvError& error) {
                refused.push_back({line, QStringLiteral("系数 %1:%2").arg(names_[c], error.Description())});
                return std::nullopt;
            }
        }
        return record;
    }

private:
    QString fieldCountProblem(const QStringList& fields) const {
        if (fields.size() < columns_.fieldCount)
            return QStringLiteral("只有 %1 个字段,第 1 行的列有 %2 个。").arg(fields.size()).arg(columns_.fieldCount);
        if (fields.size() > columns_.fieldCount)
            return QStringLiteral("有 %1 个字段,比第 1 行的 %2 个列多。").arg(fields.size()).arg(columns_.fieldCount);
        return {};
    }

    // A file's records share a few categories: each kept once, not once a
    // record.
    QString category(const QString& text) { return *categories_.insert(text); }

    // Same order as the positions in columns_.coefficients, so names_[c] is the coefficient that
    // failed.
    const QStringList names_;
    const ImportColumns& columns_;
    QSet<QString> categories_;
};

// Refusals are added by separate passes over the records, a later pass behind an earlier one, so
// they are put back into the file's order before anyone sees them.
void sortByLine(std::vector<RefusedLine>& refused) {
    std::stable_sort(refused.begin(), refused.end(),
                     [](const RefusedLine& a, const RefusedLine& b) { return a.line < b.line; });
}

// The pointers hold as long as the container is neither resized nor destroyed. They let records
// that sit in different lists of a plan be matched together without being copied.
template <typename Records>
std::vector<const ImportedRecord*> pointersTo(const Records& records) {
    std::vector<const ImportedRecord*> pointers;
    pointers.reserve(records.size());
    for (const ImportedRecord& record : records)
        pointers.push_back(&record);
    return pointers;
}

// The records' keys by their hashes: a sort and a search of integers, the
// texts compared only where two hashes are equal. Seeded afresh in every
// process, so that no file can make many names share one.
class KeyIndex {
public:
    // Keeps a reference to the vector of pointers, not a copy: the vector and the records behind
    // it must outlive the index, and the keys must not change meanwhile.
    explicit KeyIndex(const std::vector<const ImportedRecord*>& records) : records_(records) {
        entries_.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            entries_.push_back({hashOf(records[i]->category, records[i]->name), i});
        std::sort(entries_.begin(), entries_.end());
    }

    // each(index) for every record of that key.
    template <typename Each>
    void forEachWith(const QString& category, const QString& name, Each each) const {
        const std::size_t hash = hashOf(category, name);
        // Index 0 is the smallest there is, so the search lands on the first entry with that hash.
        // With entries (5,2), (9,0), (9,3) a search for 9 starts at (9,0) and also visits (9,3).
        // The texts are then compared, as different keys can share a hash.
        for (auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{hash, 0});
             at != entries_.end() && at->hash == hash; ++at)
            if (compareKeys(category, name, *records_[at->index]) == 0)
                each(at->index);
    }

    // each(indices) for every key that more than one record has, the
    // indices in the records' order.
    template <typename Each>
    void forEachShared(Each each) const {
        // Takes the sorted entries one run of equal hashes at a time; a run of one cannot hold a
        // shared key and is skipped.
        for (std::size_t first = 0; first < entries_.size();) {
            std::size_t end = first + 1;
            while (end < entries_.size() && entries_[end].hash == entries_[first].hash)
                ++end;
            std::vector<std::size_t> rest;
            if (end - first > 1)
                for (std::size_t i = first; i < end; ++i)
                    rest.push_back(entries_[i].index);
            // Each pass takes out every record with the key of the first one left, so the rest
            // shrinks until the loop ends. If indices 1, 4 and 6 share a hash and have the keys A,
            // B and A, the first pass reports 1 and 6 and leaves 4, which is alone and not
            // reported.
            while (rest.size() > 1) {
                std::vector<std::size_t> same, other;
                for (const std::size_t index : rest)
                    (sameKey(*records_[index], *records_[rest.front()]) ? same : other).push_back(index);
                if (same.size() > 1)
                    each(same);
                rest = std::move(other);
            }
            first = end;
        }
    }

private:
    struct Entry {
        // Must stay the first member: the defaulted comparison goes by hash and then by index. The
        // search relies on the first, and the order in which indices are handed out on the second.
        std::size_t hash;
        std::size_t index;
        auto operator<=>(const Entry&) const = default;
    };

    static std::size_t hashOf(const QString& category, const QString& name) {
        // Building the index and searching it must both hash through here, with the same seed and
        // the category before the name, or a key would not be found.
        return qHashMulti(QHashSeed::globalSeed(), category, name);
    }

    const std::vector<const ImportedRecord*>& records_;
    std::vector<Entry> entries_;
};

// Which of two lines of one record the user meant cannot be told: every
// line of such a record is refused.
void refuseDuplicates(ImportLines& lines) {
    // These point into the records that are moved together further down, so every use of them has
    // to come before that.
    const std::vector<const ImportedRecord*> records = pointersTo(lines.records);
    std::vector<bool> duplicate(lines.records.size());
    KeyIndex(records).forEachShared([&](const std::vector<std::size_t>& same) {
        QStringList numbers;
        for (const std::size_t index : same)
            numbers << QString::number(records[index]->line);
        for (const std::size_t index : same) {
            const ImportedRecord& record = *records[index];
            duplicate[index] = true;
            lines.refused.push_back({record.line, QStringLiteral("类别“%1”、名称“%2”在文件中出现了不止一次(第 %3 行)。")
                                                      .arg(Abbreviated(record.category), Abbreviated(record.name),
                                                           numbers.join(QStringLiteral("、")))});
        }
    });
    // Closes the gaps in place, keeping the order. With the second of three records refused, the
    // first stays, the refused one leaves kept at 1, and the third moves to position 1. Comparing
    // kept with i avoids moving a record onto itself.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.records.size(); ++i)
        if (!duplicate[i] && kept++ != i)
            lines.records[kept - 1] = std::move(lines.records[i]);
    lines.records.resize(kept);
    sortByLine(lines.refused);
}

// The rows are read one at a time from the text: the file is never held
// as rows of fields, only as the records the lines give.
ImportLines readLines(const TableDescription& table, const QByteArray& bytes) {
    // The row reader holds a view of this text, so it has to live as long as the reader does.
    const QString text = DecodeCsv(bytes).text;
    CsvRowReader rows(text);
    // The first row is the header even when it is blank: blank lines are skipped after it, not
    // before it.
    const std::optional<QStringList> header = rows.Next();
    if (!header || isBlank(*header))
        throw CsvError(QStringLiteral("CSV 文件第 1 行应是列名(类别、名称和各系数),却是空的。"));
    const ImportColumns columns = importColumns(table, *header);
    LineReader reader(table, columns);
    ImportLines lines;
    // As many as the lines at most: the records' vector is not grown to
    // twice what it holds on the way.
    lines.records.reserve(static_cast<std::size_t>(text.count(u'\n')) + 1);
    // A fault in the CSV itself, such as a quote that is never closed, throws from Next and ends
    // the import, because the rows after it cannot be told apart. A fault in a field refuses its
    // own line alone.
    while (const std::optional<QStringList> row = rows.Next()) {
        if (isBlank(*row))
            continue;
        if (std::optional<ImportedRecord> record = reader.read(*row, rows.Line(), lines.refused))
            lines.records.push_back(std::move(*record));
    }
    // The table is looked up by key afterwards, and a key held by two records would give both the
    // same match.
    refuseDuplicates(lines);
    return lines;
}

// What the table holds under the key of one of the file's records.
struct TableMatch {
    int count = 0;              // records of the table with that key
    qint64 id = 0;              // the first one's
    bool holds = false;         // whether it holds the line's coefficients
    QVariantList coefficients;  // what it holds instead; none kept for a record that holds them
};

// The table read once through, row by row, and each row looked up among
// the file's records (whose keys are distinct): what is kept is what the
// file names, not the table. Indexed as records.
std::vector<TableMatch> matchTable(DbSession& db, const QString& table,
                                   const std::vector<const ImportedRecord*>& records) {
    // One per record from the start, so a record the table does not have keeps the count of 0 that
    // marks it as new.
    std::vector<TableMatch> matches(records.size());
    const KeyIndex index(records);
    const QStringList coefficients = coefficientsOf(recordTable(table));
    // This order fixes the positions read below: 0 the ID, 1 the category, 2 the name, and 3 + c
    // the coefficient c.
    const QStringList columns =
        QStringList{Schema::RecordId(), Schema::RecordCategory(), Schema::RecordName()} + coefficients;
    QStringList quoted;
    for (const QString& column : columns)
        quoted << QuotedIdentifier(column);
    const std::unique_ptr<DbStatement> select = db.prepare(
        QStringLiteral("SELECT %1 FROM %2").arg(quoted.join(u','), QuotedIdentifier(table)), StatementUse::Once);
    while (select->step()) {
        const QString category = select->value(1).toString();
        const QString name = select->value(2).toString();
        index.forEachWith(category, name, [&](std::size_t found) {
            TableMatch& match = matches[found];
            // The first row of a key fills in the match; further ones just raise the count. Two
            // rows give a count of 2, and classify refuses the line because it cannot tell which
            // one is meant.
            if (match.count++ > 0)
                return;
            match.id = select->value(0).toLongLong();
            QVariantList stored;
            for (int c = 0; c < coefficients.size(); ++c)
                stored << select->value(3 + c);
            match.holds = holdsAll(stored, records[found]->coefficients);
            if (!match.holds)
                match.coefficients = std::move(stored);
        });
    }
    return matches;
}

// The names and the highest ID come from the same read, so an ID counted on from here is free as
// long as nobody else writes in between. That is why applying reads it again under the lock.
struct CategorySnapshot {
    QSet<QString> names;
    // Starting at 0 makes 1 the first ID given out in an empty list.
    qint64 highestId = 0;
};

CategorySnapshot categoriesOf(DbSession& db, const QString& table) {
    const CategoryList list = categoryListOf(table);
    const std::unique_ptr<DbStatement> select =
        db.prepare(QStringLiteral("SELECT %1, %2 FROM %3")
                       .arg(QuotedIdentifier(Schema::CategoryId()), QuotedIdentifier(list.nameColumn),
                            QuotedIdentifier(list.table)),
                   StatementUse::Once);
    CategorySnapshot snapshot;
    while (select->step()) {
        snapshot.highestId = std::max(snapshot.highestId, select->value(0).toLongLong());
        snapshot.names.insert(select->value(1).toString());
    }
    return snapshot;
}

// The categories the additions name that the list lacks, in line order.
QStringList newCategoriesOf(const std::vector<ImportedRecord>& additions, const CategorySnapshot& categories) {
    QStringList added;
    QSet<QString> seen;
    for (const ImportedRecord& record : additions)
        // A record without a category needs none in the list.
        if (!record.category.isEmpty() && !categories.names.contains(record.category) &&
            !seen.contains(record.category)) {
            seen.insert(record.category);
            added << record.category;
        }
    return added;
}

// Uses up the lines: each record is moved into one list of the plan or refused. matches[i] must
// belong to lines.records[i].
CsvImportPlan classify(const QString& table, ImportLines lines, const std::vector<TableMatch>& matches,
                       const CategorySnapshot& categories) {
    CsvImportPlan plan{table, coefficientsOf(recordTable(table)), {}, {}, {}, std::move(lines.refused), {}};
    // Counted beforehand so that each list is reserved at its exact size; a comparison adds 1 or
    // 0.
    std::size_t additions = 0, unchanged = 0, changes = 0;
    for (const TableMatch& match : matches) {
        additions += match.count == 0;
        unchanged += match.count == 1 && match.holds;
        changes += match.count == 1 && !match.holds;
    }
    plan.additions.reserve(additions);
    plan.unchanged.reserve(unchanged);
    plan.changes.reserve(changes);
    for (std::size_t i = 0; i < lines.records.size(); ++i) {
        ImportedRecord& record = lines.records[i];
        const TableMatch& match = matches[i];
        if (match.count == 0) {
            plan.additions.push_back(std::move(record));
        } else if (match.count > 1) {
            plan.refused.push_back(
                {record.line, QStringLiteral("表中有 %1 条类别为“%2”、名称为“%3”的记录,不能确定修改哪一条。")
                                  .arg(match.count)
                                  .arg(Abbreviated(record.category), Abbreviated(record.name))});
        } else if (match.holds) {
            plan.unchanged.push_back(std::move(record));
        } else {
            plan.changes.push_back({std::move(record), match.id, match.coefficients});
        }
    }
    // Needs the finished additions. Changes cannot bring a new category, since the category is
    // part of the key by which their record was found.
    plan.newCategories = newCategoriesOf(plan.additions, categories);
    sortByLine(plan.refused);
    return plan;
}

bool sameCoefficients(const QVariantList& a, const QVariantList& b) {
    // The sizes come first, because std::equal reads b as far as a goes.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameStored);
}

// What the plan writes, checked again against the table as it is under the
// write lock: every addition still new, every other line still matching
// one record, that record still holding what the plan saw.
bool stillHolds(DbSession& db, const CsvImportPlan& plan, const CategorySnapshot& categories) {
    // Additions, then unchanged, then changes: the loops below walk the matches with one running
    // index and must keep this order.
    std::vector<const ImportedRecord*> records = pointersTo(plan.additions);
    const std::vector<const ImportedRecord*> unchanged = pointersTo(plan.unchanged);
    records.insert(records.end(), unchanged.begin(), unchanged.end());
    for (const ImportedChange& change : plan.changes)
        records.push_back(&change.record);
    const std::vector<TableMatch> matches = matchTable(db, plan.table, records);
    std::size_t at = 0;
    for (std::size_t i = 0; i < plan.additions.size(); ++i)
        if (matches[at++].count != 0)
            return false;
    // These lines cause no write, but the user was told that the table already holds them, so a
    // difference here makes the preview wrong as well.
    for (std::size_t i = 0; i < plan.unchanged.size(); ++i) {
        const TableMatch& match = matches[at++];
        if (match.count != 1 || !match.holds)
            return false;
    }
    for (const ImportedChange& change : plan.changes) {
        const TableMatch& match = matches[at++];
        // A different ID means that the record was removed and entered again. A match that already
        // holds the file's values means that someone else made the same change, which also differs
        // from what was previewed.
        if (match.count != 1 || match.id != change.id || match.holds ||
            !sameCoefficients(match.coefficients, change.before))
            return false;
    }
    // Differs when a category was added to the list meanwhile, which would otherwise be inserted
    // twice, or when one that an addition needs was removed.
    return newCategoriesOf(plan.additions, categories) == plan.newCategories;
}

QString changedMeanwhileText(const QString& table) {
    return QStringLiteral(
               "预览导入之后,表 %1 或它的类别已被其他用户或程序修改,没有导入任何记录。"
               "请重新导入该文件,查看新的预览。")
        .arg(table);
}

QVariant cellOf(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

// The import among the writers the windows hear of: no window's record
// set, and not the nullptr of a write made elsewhere.
const QObject* importWriter() {
    static const QObject writer;
    return &writer;
}

// The plan's writes through one prepared statement each, every change's
// history row first, the database told of every row for the windows that
// show them.
class PlanWriter {
public:
    // Keeps references to the plan and to the connection's state, so both must outlive the writer.
    // It begins no transaction itself; ApplyCsvImport holds one around all its calls.
    PlanWriter(Connection& connection, const CsvImportPlan& plan)
        : shared_(*connection.SharedState()), db_(Connection::DatabaseOf(shared_)), plan_(plan) {}

    // Counts on from the highest ID in use: with 7 the new categories get 8, 9 and so on. The ID
    // must have been read under the same write lock.
    void addCategories(qint64 highestId) {
        const CategoryList list = categoryListOf(plan_.table);
        const std::unique_ptr<DbStatement> insert =
            db_.prepare(InsertSql(list.table, {Schema::CategoryId(), list.nameColumn}));
        for (const QString& category : plan_.newCategories) {
            insert->reset();
            insert->bind(1, ++highestId);
            insert->bind(2, category);
            insert->run();
            Connection::NoteWritten(shared_, list.table, highestId, importWriter());
        }
    }

    // Sets every coefficient of the record, the ones that stay equal included. Category and name
    // are left alone, as the record was found by them.
    void change() {
        if (plan_.changes.empty())
            return;
        const std::unique_ptr<RowJournal> journal =
            Connection::JournalOf(shared_, db_, plan_.table, QuotedIdentifier(Schema::RecordId()));
        // A table may have no journal; its records are then changed without history rows.
        const std::unique_ptr<RowJournal::Entries> history = journal ? journal->begin(db_) : nullptr;
        QStringList assignments;
        for (const QString& coefficient : plan_.coefficients)
            assignments << QuotedIdentifier(coefficient) + QStringLiteral(" = ?");
        const std::unique_ptr<DbStatement> update = db_.prepare(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                .arg(QuotedIdentifier(plan_.table), assignments.join(u','), QuotedIdentifier(Schema::RecordId())));
        // The coefficients take the placeholders from 1 on and the ID the one after them: with
        // three coefficients it is number 4.
        const int idIndex = static_cast<int>(plan_.coefficients.size()) + 1;
        for (const ImportedChange& change : plan_.changes) {
            if (history)
                history->record(RowJournal::Event::Changed, change.id);
            update->reset();
            bindCoefficients(*update, 1, change.record);
            update->bind(idIndex, change.id);
            update->runChangingOneRow(changedMeanwhileText(plan_.table));
            Connection::NoteWritten(shared_, plan_.table, change.id, importWriter());
        }
    }

    // The ID is not among the inserted columns. The database gives it, and the statement hands it
    // back as a row, which is why it is stepped and not just run.
    void add() {
        if (plan_.additions.empty())
            return;
        const std::unique_ptr<DbStatement> insert = db_.prepare(
            InsertSql(plan_.table, QStringList{Schema::RecordCategory(), Schema::RecordName()} + plan_.coefficients,
                      Schema::RecordId()));
        for (const ImportedRecord& addition : plan_.additions) {
            insert->reset();
            // An empty category is stored as NULL. It reads back as an empty text, so importing
            // the same file again finds the record and does not add it twice.
            insert->bind(1, addition.category.isEmpty() ? QVariant() : QVariant(addition.category));
            insert->bind(2, addition.name);
            bindCoefficients(*insert, 3, addition);
            if (!insert->step())
                throw DbError(QStringLiteral("新记录写入后无法读回。"));
            Connection::NoteWritten(shared_, plan_.table, insert->value(0).toLongLong(), importWriter());
        }
    }

private:
    static void bindCoefficients(DbStatement& statement, int first, const ImportedRecord& record) {
        // Coefficient c goes to placeholder first + c: from 3 on for an insert, where category and
        // name come before, and from 1 on for an update.
        for (std::size_t c = 0; c < record.coefficients.size(); ++c)
            statement.bind(first + static_cast<int>(c), cellOf(record.coefficients[c]));
    }

    // Declared before db_, which is initialised from it; members are initialised in the order of
    // their declaration.
    Connection::Shared& shared_;
    DbSession& db_;
    const CsvImportPlan& plan_;
};

QString valueText(const std::optional<double>& value) {
    return value ? CsvNumberText(*value) : QStringLiteral("空");
}

// A stored value can be an integer or a text, and these are shown as they are; a double is shown
// with all the digits it needs.
QString storedText(const QVariant& value) {
    if (isNull(value))
        return QStringLiteral("空");
    return value.typeId() == QMetaType::Double ? CsvNumberText(value.toDouble()) : value.toString();
}

// The file's texts as the preview and the terminal show them.
QString recordText(const ImportedRecord& record) {
    // Category and name go in with one call of arg, so a category that itself contains "%3" is
    // shown as it is and not filled in with the name.
    return QStringLiteral("第 %1 行 %2 / %3")
        .arg(record.line)
        .arg(record.category.isEmpty() ? QStringLiteral("(无类别)") : VisibleText(record.category),
             VisibleText(record.name));
}

}  // namespace

CsvRows CoefficientTableCsv(Connection& connection, const QString& table) {
    Recordset records;
    records.Open(selectAll(recordTable(table).name, Schema::RecordId()), connection, Recordset::adOpenKeyset,
                 Recordset::adLockOptimistic);
    // Starts with one empty row, which takes the column names; a table without records gives that
    // row alone.
    CsvRows rows(1);
    for (int column = 0; column < records.FieldCount(); ++column)
        rows.front() << CsvTextCell(records.FieldName(column));
    ForEachRecord(records, [&] {
        QStringList& row = rows.emplace_back();
        for (int column = 0; column < records.FieldCount(); ++column)
            row << csvCell(records, table, column);
        return true;
    });
    return rows;
}

CsvImportPlan CsvImportPlan::WithoutNewCategories() const& {
    // The copy is a temporary, so this calls the overload below, which may take it apart, and not
    // itself again.
    return CsvImportPlan(*this).WithoutNewCategories();
}

// For a user who does not want the new categories: the additions that need one become refusals,
// while the other additions, the changes and the unchanged records stay. With one new category
// used by two of three additions, two lines are refused and one is kept.
CsvImportPlan CsvImportPlan::WithoutNewCategories() && {
    CsvImportPlan kept = std::move(*this);
    const QSet<QString> added(kept.newCategories.begin(), kept.newCategories.end());
    std::vector<ImportedRecord> planned = std::exchange(kept.additions, {});
    kept.additions.reserve(planned.size());
    for (ImportedRecord& addition : planned) {
        if (added.contains(addition.category))
            kept.refused.push_back({addition.line, QStringLiteral("类别“%1”不在%2的类别中,也没有选择添加新类别。")
                                                       .arg(Abbreviated(addition.category), kept.table)});
        else
            kept.additions.push_back(std::move(addition));
    }
    // Has to be emptied along with the additions: stillHolds works the list out again from those
    // left and would reject the plan if the old names were still in it.
    kept.newCategories.clear();
    sortByLine(kept.refused);
    return kept;
}

namespace {

CsvImportPlan planFrom(Connection& connection, const QString& table, ImportLines lines) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    // The pointers into the records are used up within this statement. The matches go by index, so
    // they still fit after the lines are moved into classify.
    const std::vector<TableMatch> matches = matchTable(db, table, pointersTo(lines.records));
    return classify(table, std::move(lines), matches, categoriesOf(db, table));
}

// What the plan keeps of each record is all it keeps: running out of memory
// on the way is said as reading the file is.
template <typename Plan>
CsvImportPlan planned(const QString& file, Plan plan) {
    try {
        // Reading and decoding the file already report running out of memory themselves; this
        // covers building the records and matching them with the table. Other errors pass through
        // unchanged.
        return plan();
    } catch (const std::bad_alloc&) {
        throw CsvError(CsvOutOfMemoryText(file));
    }
}

}  // namespace

CsvImportPlan PlanCsvImport(Connection& connection, const QString& table, const QByteArray& bytes) {
    return planned(QStringLiteral("(%1 字节)").arg(bytes.size()),
                   [&] { return planFrom(connection, table, readLines(recordTable(table), bytes)); });
}

CsvImportPlan PlanCsvImportFile(Connection& connection, const QString& table, const QString& path) {
    return planned(u'“' + path + u'”', [&] {
        // The bytes go once decoded, the text once read through: what is
        // held while the table is read is the records.
        ImportLines lines = readLines(recordTable(table), CsvFileBytes(path, kLargestImportFile));
        return planFrom(connection, table, std::move(lines));
    });
}

void ApplyCsvImport(Connection& connection, const CsvImportPlan& plan) {
    // Called for its exception alone: the plan carries a table name that is about to go into SQL.
    recordTable(plan.table);
    // Begun before the table is read again, so that nothing can change between the check and the
    // writes that rely on it.
    WriteTransaction write(connection);
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    const CategorySnapshot categories = categoriesOf(db, plan.table);
    if (!stillHolds(db, plan, categories))
        throw DbError(changedMeanwhileText(plan.table));
    PlanWriter writer(connection, plan);
    // Categories come before the records that name them. Commit is reached when every write has
    // gone through; an exception on the way skips it.
    writer.addCategories(categories.highestId);
    writer.change();
    writer.add();
    write.Commit();
}

QString NewCategoriesText(const CsvImportPlan& plan) {
    QStringList shown;
    for (const QString& category : plan.newCategories)
        shown << VisibleText(category);
    return shown.join(QStringLiteral("、"));
}

// Every row after the header that is not blank is counted in exactly one of the four numbers, so
// their sum accounts for the whole file.
QString CsvImportSummary(const CsvImportPlan& plan) {
    return QStringLiteral("新增 %1 条、修改 %2 条、不变 %3 条、拒绝 %4 行")
        .arg(plan.additions.size())
        .arg(plan.changes.size())
        .arg(plan.unchanged.size())
        .arg(plan.refused.size());
}

QString RefusedLineText(const RefusedLine& refused) {
    return QStringLiteral("第 %1 行:%2").arg(refused.line).arg(refused.reason);
}

QString AdditionText(const CsvImportPlan& plan, const ImportedRecord& addition) {
    QStringList values;
    for (int c = 0; c < plan.coefficients.size(); ++c)
        values << plan.coefficients[c] + u'=' + valueText(addition.coefficients[static_cast<std::size_t>(c)]);
    return recordText(addition) + QStringLiteral(":") + values.join(QStringLiteral(","));
}

QString ChangeText(const CsvImportPlan& plan, const ImportedChange& change) {
    QStringList changed;
    for (int c = 0; c < plan.coefficients.size(); ++c) {
        const std::optional<double>& value = change.record.coefficients[static_cast<std::size_t>(c)];
        // Uses the same test that made the record a change, so a difference in the last bit is
        // listed too. CsvNumberText then gives enough digits to see it: 0.3 against
        // 0.30000000000000004.
        if (!holds(change.before.value(c), value))
            changed << QStringLiteral("%1 %2 → %3")
                           .arg(plan.coefficients[c], storedText(change.before.value(c)), valueText(value));
    }
    return recordText(change.record) + QStringLiteral("(ID %1):").arg(change.id) + changed.join(QStringLiteral(","));
}
