#include "csv/CsvImport.h"

#include "db/DbError.h"
#include "recordset/Recordset.h"
#include "recordset/ValueText.h"
#include "schema/Schema.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <map>

namespace {

const TableDescription& recordTable(const QString& name) {
    if (const TableDescription* table = CoefficientTable(name))
        return *table;
    throw DbError(QStringLiteral("表“%1”不是系数表:只有 %2 和 %3 两个表可以导入导出 CSV。")
                      .arg(name, Schema::SedimentRecords(), Schema::WaterTempRecords()));
}

QStringList coefficientsOf(const TableDescription& table) {
    return table.columns.mid(table.firstCoefficient);
}

struct CategoryList {
    QString table;
    QString nameColumn;
};

CategoryList categoryListOf(const QString& recordTable) {
    if (recordTable == Schema::SedimentRecords())
        return {Schema::SedimentCategories(), Schema::SedimentCategoryName()};
    return {Schema::WaterTempCategories(), Schema::WaterTempCategoryName()};
}

QString selectAll(const QString& table, const QString& orderBy = QString()) {
    return QStringLiteral("select * from %1").arg(QuotedIdentifier(table)) +
           (orderBy.isEmpty() ? QString() : QStringLiteral(" order by ") + QuotedIdentifier(orderBy));
}

// A cell of a record as CSV text; bytes kept from an older database's extra
// column have none, and are named rather than dropped.
QString csvCell(Recordset& records, const QString& table, int column) {
    if (const std::optional<QString> text = CsvCellText(records.Fields(column).Value()))
        return *text;
    throw DbError(QStringLiteral("表 %1 中 ID 为 %2 的记录的“%3”列是二进制数据,不能写入 CSV。")
                      .arg(table, records.Collect(Schema::RecordId()).toString(), records.FieldName(column)));
}

quint64 bitsOf(double value) {
    return std::bit_cast<quint64>(value);
}

bool isNull(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
}

// Equal to the bit: a coefficient that differs in its last bit is a change.
bool holds(const QVariant& stored, const std::optional<double>& value) {
    if (isNull(stored) || !value)
        return isNull(stored) && !value;
    return isNumber(stored) && bitsOf(stored.toDouble()) == bitsOf(*value);
}

bool sameStored(const QVariant& a, const QVariant& b) {
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    if (isNumber(a) && isNumber(b))
        return bitsOf(a.toDouble()) == bitsOf(b.toDouble());
    return a == b;
}

bool holdsAll(const QVariantList& stored, const std::vector<std::optional<double>>& values) {
    for (std::size_t c = 0; c < values.size(); ++c)
        if (!holds(stored.value(static_cast<qsizetype>(c)), values[c]))
            return false;
    return true;
}

using RecordKey = std::pair<QString, QString>;  // 类别, 名称

RecordKey keyOf(const ImportedRecord& record) {
    return {record.category, record.name};
}

// Where the file holds each column the import reads.
struct ImportColumns {
    int fieldCount = 0;
    int category = -1;
    int name = -1;
    std::vector<int> coefficients;
};

ImportColumns importColumns(const TableDescription& table, const QStringList& header) {
    std::map<QString, int> at;
    for (int field = 0; field < header.size(); ++field) {
        const QString column = CsvText(header[field]).trimmed();
        if (!table.columns.contains(column))
            throw CsvError(QStringLiteral("CSV 文件第 1 行的列“%1”不是表 %2 的列(可以有的列:%3)。")
                               .arg(Abbreviated(column), table.name, table.columns.join(QStringLiteral("、"))));
        if (!at.emplace(column, field).second)
            throw CsvError(QStringLiteral("CSV 文件第 1 行的列“%1”出现了两次。").arg(Abbreviated(column)));
    }
    const QStringList required = QStringList{Schema::RecordCategory(), Schema::RecordName()} + coefficientsOf(table);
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

// The line each row starts on: a line break inside quotes starts a new
// line, as the reader counts them for its own messages.
std::vector<int> startLines(const CsvRows& rows) {
    std::vector<int> lines;
    int line = 1;
    for (const QStringList& row : rows) {
        lines.push_back(line);
        line += 1;
        for (const QString& field : row)
            line += static_cast<int>(field.count(u'\n'));
    }
    return lines;
}

// A spreadsheet leaves empty lines, or lines of empty fields, at the end.
bool isBlank(const QStringList& row) {
    return std::all_of(row.begin(), row.end(), [](const QString& field) { return field.trimmed().isEmpty(); });
}

// The lines of a file: the records they give and the lines refused.
struct ImportLines {
    std::vector<ImportedRecord> records;
    std::vector<RefusedLine> refused;
};

class LineReader {
public:
    LineReader(const TableDescription& table, const ImportColumns& columns)
        : names_(coefficientsOf(table)), columns_(columns) {}

    // The record of the line; none, and the line refused, when it gives none.
    std::optional<ImportedRecord> read(const QStringList& fields, int line, std::vector<RefusedLine>& refused) const {
        if (const QString reason = fieldCountProblem(fields); !reason.isEmpty()) {
            refused.push_back({line, reason});
            return std::nullopt;
        }
        ImportedRecord record{line, CsvText(fields[columns_.category]), CsvText(fields[columns_.name]), {}};
        if (record.name.trimmed().isEmpty()) {
            refused.push_back({line, QStringLiteral("名称为空。")});
            return std::nullopt;
        }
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

    const QStringList names_;
    const ImportColumns& columns_;
};

void sortByLine(std::vector<RefusedLine>& refused) {
    std::stable_sort(refused.begin(), refused.end(),
                     [](const RefusedLine& a, const RefusedLine& b) { return a.line < b.line; });
}

// Which of two lines of one record the user meant cannot be told: every
// line of such a record is refused.
void refuseDuplicates(ImportLines& lines) {
    std::map<RecordKey, QStringList> linesOf;
    for (const ImportedRecord& record : lines.records)
        linesOf[keyOf(record)] << QString::number(record.line);
    std::vector<ImportedRecord> kept;
    for (ImportedRecord& record : lines.records) {
        const QStringList& same = linesOf[keyOf(record)];
        if (same.size() == 1)
            kept.push_back(std::move(record));
        else
            lines.refused.push_back({record.line, QStringLiteral("类别“%1”、名称“%2”在文件中出现了不止一次(第 %3 行)。")
                                                      .arg(Abbreviated(record.category), Abbreviated(record.name),
                                                           same.join(QStringLiteral("、")))});
    }
    lines.records = std::move(kept);
    sortByLine(lines.refused);
}

ImportLines readLines(const TableDescription& table, const QByteArray& bytes) {
    const CsvRows rows = ReadCsv(bytes).rows;
    if (rows.empty() || isBlank(rows.front()))
        throw CsvError(QStringLiteral("CSV 文件第 1 行应是列名(类别、名称和各系数),却是空的。"));
    const ImportColumns columns = importColumns(table, rows.front());
    const LineReader reader(table, columns);
    const std::vector<int> startLine = startLines(rows);
    ImportLines lines;
    for (std::size_t row = 1; row < rows.size(); ++row) {
        if (isBlank(rows[row]))
            continue;
        if (std::optional<ImportedRecord> record = reader.read(rows[row], startLine[row], lines.refused))
            lines.records.push_back(std::move(*record));
    }
    refuseDuplicates(lines);
    return lines;
}

// The table and its category list as the plan is made against them.
struct StoredRecord {
    qint64 id = 0;
    int row = 0;  // in the record set it was read from
    QVariantList coefficients;
};

struct TableSnapshot {
    std::map<RecordKey, std::vector<StoredRecord>> records;
    QSet<QString> categories;
    qint64 highestCategoryId = 0;
};

TableSnapshot snapshotOf(Recordset& records, Recordset& categories, const QString& table) {
    TableSnapshot snapshot;
    const QStringList coefficients = coefficientsOf(recordTable(table));
    ForEachRecord(records, [&] {
        StoredRecord stored{records.Collect(Schema::RecordId()).toLongLong(), records.CurrentRow(), {}};
        for (const QString& coefficient : coefficients)
            stored.coefficients << records.Collect(coefficient);
        snapshot
            .records[{records.Collect(Schema::RecordCategory()).toString(),
                      records.Collect(Schema::RecordName()).toString()}]
            .push_back(std::move(stored));
        return true;
    });
    const QString nameColumn = categoryListOf(table).nameColumn;
    ForEachRecord(categories, [&] {
        snapshot.categories.insert(categories.Collect(nameColumn).toString());
        snapshot.highestCategoryId =
            std::max(snapshot.highestCategoryId, categories.Collect(Schema::CategoryId()).toLongLong());
        return true;
    });
    return snapshot;
}

CsvImportPlan classify(const QString& table, const ImportLines& lines, const TableSnapshot& snapshot) {
    CsvImportPlan plan{table, coefficientsOf(recordTable(table)), {}, {}, {}, lines.refused, {}};
    for (const ImportedRecord& record : lines.records) {
        const auto found = snapshot.records.find(keyOf(record));
        if (found == snapshot.records.end()) {
            // A record without a category needs none in the list.
            if (!record.category.isEmpty() && !snapshot.categories.contains(record.category) &&
                !plan.newCategories.contains(record.category))
                plan.newCategories << record.category;
            plan.additions.push_back(record);
        } else if (found->second.size() > 1) {
            plan.refused.push_back(
                {record.line, QStringLiteral("表中有 %1 条类别为“%2”、名称为“%3”的记录,不能确定修改哪一条。")
                                  .arg(found->second.size())
                                  .arg(Abbreviated(record.category), Abbreviated(record.name))});
        } else if (const StoredRecord& stored = found->second.front();
                   holdsAll(stored.coefficients, record.coefficients)) {
            plan.unchanged.push_back(record);
        } else {
            plan.changes.push_back({record, stored.id, stored.coefficients});
        }
    }
    sortByLine(plan.refused);
    return plan;
}

std::vector<int> linesOf(const std::vector<ImportedRecord>& records) {
    std::vector<int> lines;
    for (const ImportedRecord& record : records)
        lines.push_back(record.line);
    return lines;
}

bool sameChanges(const std::vector<ImportedChange>& a, const std::vector<ImportedChange>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ImportedChange& x, const ImportedChange& y) {
        return x.record.line == y.record.line && x.id == y.id && x.before.size() == y.before.size() &&
               std::equal(x.before.begin(), x.before.end(), y.before.begin(), sameStored);
    });
}

// What the plan writes, made again from its accepted lines against the
// table as it is under the write lock.
bool stillHolds(const CsvImportPlan& plan, const TableSnapshot& snapshot) {
    ImportLines accepted;
    accepted.records = plan.additions;
    accepted.records.insert(accepted.records.end(), plan.unchanged.begin(), plan.unchanged.end());
    for (const ImportedChange& change : plan.changes)
        accepted.records.push_back(change.record);
    std::sort(accepted.records.begin(), accepted.records.end(),
              [](const ImportedRecord& a, const ImportedRecord& b) { return a.line < b.line; });
    const CsvImportPlan now = classify(plan.table, accepted, snapshot);
    return now.refused.empty() && linesOf(now.additions) == linesOf(plan.additions) &&
           linesOf(now.unchanged) == linesOf(plan.unchanged) && sameChanges(now.changes, plan.changes) &&
           now.newCategories == plan.newCategories;
}

QVariant cellOf(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

void stageRecord(Recordset& records, const CsvImportPlan& plan, const ImportedRecord& record) {
    for (int c = 0; c < plan.coefficients.size(); ++c)
        records.Fields(plan.coefficients[c]).SetValue(cellOf(record.coefficients[static_cast<std::size_t>(c)]));
}

void stageChanges(Recordset& records, const CsvImportPlan& plan, const TableSnapshot& snapshot) {
    for (const ImportedChange& change : plan.changes) {
        records.SetAbsolutePosition(snapshot.records.at(keyOf(change.record)).front().row + 1);
        stageRecord(records, plan, change.record);
    }
}

void stageAdditions(Recordset& records, const CsvImportPlan& plan) {
    for (const ImportedRecord& addition : plan.additions) {
        records.AddNew();
        records.Fields(Schema::RecordCategory())
            .SetValue(addition.category.isEmpty() ? QVariant() : QVariant(addition.category));
        records.Fields(Schema::RecordName()).SetValue(addition.name);
        stageRecord(records, plan, addition);
    }
}

void stageCategories(Recordset& categories, const CsvImportPlan& plan, const TableSnapshot& snapshot) {
    qint64 id = snapshot.highestCategoryId;
    for (const QString& category : plan.newCategories) {
        categories.AddNew();
        categories.Fields(Schema::CategoryId()).SetValue(++id);
        categories.Fields(categoryListOf(plan.table).nameColumn).SetValue(category);
    }
}

QString valueText(const std::optional<double>& value) {
    return value ? CsvNumberText(*value) : QStringLiteral("空");
}

QString storedText(const QVariant& value) {
    if (isNull(value))
        return QStringLiteral("空");
    return value.typeId() == QMetaType::Double ? CsvNumberText(value.toDouble()) : value.toString();
}

// The file's texts as the preview and the terminal show them.
QString recordText(const ImportedRecord& record) {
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

CsvImportPlan CsvImportPlan::WithoutNewCategories() const {
    CsvImportPlan kept = *this;
    kept.newCategories.clear();
    kept.additions.clear();
    for (const ImportedRecord& addition : additions) {
        if (newCategories.contains(addition.category))
            kept.refused.push_back({addition.line, QStringLiteral("类别“%1”不在%2的类别中,也没有选择添加新类别。")
                                                       .arg(Abbreviated(addition.category), table)});
        else
            kept.additions.push_back(addition);
    }
    sortByLine(kept.refused);
    return kept;
}

CsvImportPlan PlanCsvImport(Connection& connection, const QString& table, const QByteArray& bytes) {
    const ImportLines lines = readLines(recordTable(table), bytes);
    Recordset records, categories;
    records.Open(selectAll(table), connection, Recordset::adOpenKeyset, Recordset::adLockBatchOptimistic);
    categories.Open(selectAll(categoryListOf(table).table), connection, Recordset::adOpenKeyset,
                    Recordset::adLockBatchOptimistic);
    return classify(table, lines, snapshotOf(records, categories, table));
}

CsvImportPlan PlanCsvImportFile(Connection& connection, const QString& table, const QString& path) {
    return PlanCsvImport(connection, table, CsvFileBytes(path));
}

void ApplyCsvImport(Connection& connection, const CsvImportPlan& plan) {
    WriteTransaction write(connection);
    Recordset records, categories;
    records.Open(selectAll(recordTable(plan.table).name), connection, Recordset::adOpenKeyset,
                 Recordset::adLockBatchOptimistic);
    categories.Open(selectAll(categoryListOf(plan.table).table), connection, Recordset::adOpenKeyset,
                    Recordset::adLockBatchOptimistic);
    const TableSnapshot snapshot = snapshotOf(records, categories, plan.table);
    if (!stillHolds(plan, snapshot))
        throw DbError(QStringLiteral("预览导入之后,表 %1 或它的类别已被其他用户或程序修改,没有导入任何记录。"
                                     "请重新导入该文件,查看新的预览。")
                          .arg(plan.table));
    stageCategories(categories, plan, snapshot);
    stageChanges(records, plan, snapshot);
    stageAdditions(records, plan);
    categories.UpdateBatch();
    records.UpdateBatch();
    write.Commit();
}

QString NewCategoriesText(const CsvImportPlan& plan) {
    QStringList shown;
    for (const QString& category : plan.newCategories)
        shown << VisibleText(category);
    return shown.join(QStringLiteral("、"));
}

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
        if (!holds(change.before.value(c), value))
            changed << QStringLiteral("%1 %2 → %3")
                           .arg(plan.coefficients[c], storedText(change.before.value(c)), valueText(value));
    }
    return recordText(change.record) + QStringLiteral("(ID %1):").arg(change.id) + changed.join(QStringLiteral(","));
}
