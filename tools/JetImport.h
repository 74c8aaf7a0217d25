#pragma once

#include "legacy/JetFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace DbPreparation {

// A coefficient of the older file that is no number (a text such as "abc",
// an empty text, NaN or an infinity): it arrives as NULL and is listed, with
// its original text, so that nothing is lost without a word.
struct EmptiedCell {
    QString table;
    QString id;
    QString column;
    QString original;
    QString reason;
};

// A column whose cells arrive empty (NULL) in some records: a column the
// file has but whose values were lost shows here, not only as blanks.
struct EmptyCells {
    QString table;
    QString column;
    qint64 count = 0;
    qint64 rows = 0;  // the table's records
};

struct ImportSummary {
    std::vector<std::pair<QString, qint64>> rows;  // every table with its rows, in the program's order
    QStringList createdEmpty;                      // tables the older file did not have
    QStringList keptColumns;                       // columns beyond the program's own, "泥沙.备注"
    std::vector<EmptiedCell> emptied;
    std::vector<EmptyCells> empty;  // by table, in the table's column order
    QString emptiedList;            // the CSV file listing them beside the new database; "" when none
};

// Reports how far an import has come: table, rows written, rows in all.
using ImportProgress = std::function<void(const QString& table, qint64 done, qint64 total)>;

// Converts the older program's Access (Jet) file into a new database: a new
// file made as Init makes it, or a server whose tables are empty. Every row
// of the four tables with its ID; texts as they are; coefficients to the
// bit (a Single as the double of its shortest text, Currency and Decimal
// through their exact decimal text, a numeric text as its number); columns
// the program does not have kept after its own. Nothing is written unless
// every table was read whole. The older file is only read. Throws a
// UserError (DbError, or the reader's error) with the cause in Chinese.
ImportSummary Import(const QString& jetFile, const QString& target, const ImportProgress& progress = {});

// Import with the older file read in a child process of its own: whatever
// a damaged file does to the reading library there ends that child, not
// this process, and the file is then refused as damaged with nothing left
// behind. The progress is reported from the child. Returns the summary's
// text (SummaryText); a refusal comes back with its own text.
QString ImportInChild(const QString& jetFile, const QString& target, const ImportProgress& progress = {});

// A coefficient of the older file as the new number column takes it: a
// Double as it is, a Single as the double of its shortest text, Currency
// and Decimal through their exact decimal text, a numeric text as its
// number, never a negative zero. nullopt, with why, for anything that is no
// finite number (the cell becomes NULL and is listed).
std::optional<double> CoefficientOf(const JetValue& value, QString& why);

// "已转换:泥沙 1000 条,水温 3 条,类别 3+2 条。…"
QString SummaryText(const ImportSummary& summary);

}  // namespace DbPreparation
