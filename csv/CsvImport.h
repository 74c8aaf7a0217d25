#pragma once

#include "csv/Csv.h"
#include "recordset/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

// A coefficient table (泥沙 or 水温) as CSV, out and back in: the rows
// export-csv writes, and the import of such a file, which is first planned
// against the table without writing and then applied as one write.

// The header line of the table's column names, then every record by ID,
// each cell as CsvCellText gives it. Throws DbError, also for a cell of
// bytes, which has no text.
CsvRows CoefficientTableCsv(Connection& connection, const QString& table);

// A record as one line of the file gives it.
struct ImportedRecord {
    int line = 0;      // counted as a text editor counts them, as CsvError does
    QString category;  // "" for none
    QString name;
    std::vector<std::optional<double>> coefficients;  // in the table's order; none for an empty field
};

// A line that matched a record whose coefficients differ.
struct ImportedChange {
    ImportedRecord record;
    qint64 id = 0;
    QVariantList before;  // the record's coefficients as the table holds them
};

struct RefusedLine {
    int line = 0;
    QString reason;
};

// What importing the file would do to the table, every list by line.
struct CsvImportPlan {
    QString table;
    QStringList coefficients;  // the table's coefficient columns, in order
    std::vector<ImportedRecord> additions;
    std::vector<ImportedChange> changes;
    std::vector<ImportedRecord> unchanged;
    std::vector<RefusedLine> refused;
    // Categories that additions name and the category list lacks; applying
    // the plan adds them to the list first.
    QStringList newCategories;

    bool HasWrites() const { return !additions.empty() || !changes.empty(); }
    // The plan without adding categories: the additions under the new ones
    // are refused instead. A plan no longer needed gives up its lists
    // rather than have them copied.
    CsvImportPlan WithoutNewCategories() const&;
    CsvImportPlan WithoutNewCategories() &&;
};

// Reads the file (UTF-8 with or without a byte-order mark, or GBK) and
// plans its import into the table, writing nothing. A line is matched with
// the record of the same 类别 and 名称; an ID column is read past. Throws
// CsvError for a file that cannot be read or whose header names an unknown
// column or lacks one, DbError for a table that is none of the two.
CsvImportPlan PlanCsvImport(Connection& connection, const QString& table, const QByteArray& bytes);
CsvImportPlan PlanCsvImportFile(Connection& connection, const QString& table, const QString& path);

// Writes the plan's new categories, additions and changes in one
// transaction, the changes through the record set so that the table's
// history keeps the values they replace. Throws DbError, with nothing
// written, when the table no longer is what the plan was made against.
void ApplyCsvImport(Connection& connection, const CsvImportPlan& plan);

// The plan in Chinese, as the tool prints it and the preview lists it.
QString CsvImportSummary(const CsvImportPlan& plan);  // 新增 N 条、修改 M 条、不变 K 条、拒绝 R 行
QString RefusedLineText(const RefusedLine& refused);
QString AdditionText(const CsvImportPlan& plan, const ImportedRecord& addition);
QString ChangeText(const CsvImportPlan& plan, const ImportedChange& change);
QString NewCategoriesText(const CsvImportPlan& plan);  // 渭河、汾河
