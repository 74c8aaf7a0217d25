#include "tools/JetImport.h"

#include "base/settings/SafeFile.h"
#include "csv/Csv.h"
#include "db/DbError.h"
#include "db/ServerLink.h"
#include "legacy/ConversionNames.h"
#include "legacy/JetFile.h"
#include "recordset/ValueText.h"
#include "schema/Schema.h"
#include "tools/CopyEnd.h"
#include "tools/DbPreparation.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <new>
#include <optional>
#include <unordered_set>

namespace {

using Kind = ColumnDescription::Kind;

// Rows between two progress calls within a table; one more call follows at the table's end.
constexpr qint64 kProgressStep = 10000;

// A number from its decimal text, correctly rounded; nullopt for anything else.
std::optional<double> numberFromText(const QString& text) {
    const QByteArray digits = text.toLatin1();
    const char* begin = digits.constData();
    const char* end = begin + digits.size();
    if (begin != end && *begin == '+')
        ++begin;  // from_chars takes no plus sign
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The comparison with end refuses trailing characters, as in "12abc"; isfinite is needed
    // because from_chars also reads "inf" and "nan".
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The digits of a text coefficient that the older program read as a number:
// ASCII digits only (a full-width "１２３" is none), a point, an exponent.
bool isPlainNumber(const QString& text) {
    // Takes "5.", ".5" and "-1.2e3"; refuses "1,5", "1e" and "0x10". The caller trims first, which
    // matters because $ also matches before a final line break.
    static const QRegularExpression plain(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    return plain.match(text).hasMatch();
}

// A Single as the old grids showed it: the double of its shortest text
// (0.9f gives 0.9, not 0.899999976158142).
double widened(float single) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, single).ptr;
    double value = 0;
    std::from_chars(text, end, value);
    return value;
}

// Currency is a count of ten-thousandths: its exact decimal text.
QString currencyText(qint64 units) {
    const bool negative = units < 0;
    // Negated as unsigned, because the smallest qint64 has no positive counterpart.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(units) : static_cast<quint64>(units);
    // -12345 gives "-1.2345" and -50 gives "-0.0050": the fraction is padded to four digits, and
    // the sign is kept apart because 50 / 10000 is 0 and would lose it.
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 10000)
        .arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
}

// Serves the messages and the list of emptied cells, and also supplies what a text column stores.
// 17 and 9 significant digits are enough to tell any two doubles or floats apart, so a Single of
// 0.9 appears here as 0.899999976, unlike in widened().
QString originalText(const JetValue& value) {
    switch (value.kind) {
    case JetValue::Kind::Null:
        return QString();
    case JetValue::Kind::Integer:
        return QString::number(value.integer);
    case JetValue::Kind::Double:
        return QString::number(value.real, 'g', 17);
    case JetValue::Kind::Single:
        return QString::number(double(value.single), 'g', 9);
    case JetValue::Kind::Currency:
        return currencyText(value.integer);
    case JetValue::Kind::Decimal:
    case JetValue::Kind::Text:
    case JetValue::Kind::DateTime:
        return value.text;
    case JetValue::Kind::Bytes:
        return QString::fromLatin1(value.bytes.toHex());
    }
    return QString();
}

}  // namespace

// Returns the coefficient as a finite double, or nullopt with the reason in why; on success why is
// left as it was. A Null counts as no number here too, so cellOf handles it beforehand to keep it
// off the list of emptied cells.
std::optional<double> DbPreparation::CoefficientOf(const JetValue& value, QString& why) {
    std::optional<double> number;
    switch (value.kind) {
    case JetValue::Kind::Double:
        number = value.real;
        break;
    case JetValue::Kind::Single:
        number = std::isfinite(value.single) ? std::optional(widened(value.single)) : std::nullopt;
        break;
    case JetValue::Kind::Integer:
        number = double(value.integer);
        break;
    case JetValue::Kind::Currency:
        // By way of the exact text, so that the value is rounded once: 12345 units become "1.2345"
        // and then the nearest double.
        number = numberFromText(currencyText(value.integer));
        break;
    case JetValue::Kind::Decimal:
        number = numberFromText(value.text);
        break;
    case JetValue::Kind::Text: {
        // Blanks around a number are accepted, so " 5 " is 5; a text of nothing but blanks gets a
        // reason of its own.
        const QString text = value.text.trimmed();
        if (text.isEmpty()) {
            why = QStringLiteral("空文本不是数字");
            return std::nullopt;
        }
        if (isPlainNumber(text))
            number = numberFromText(text);
        break;
    }
    case JetValue::Kind::Null:
    case JetValue::Kind::DateTime:
    case JetValue::Kind::Bytes:
        break;
    }
    if (number && !std::isfinite(*number))
        number.reset();
    if (!number) {
        const bool nonFinite = (value.kind == JetValue::Kind::Double && !std::isfinite(value.real)) ||
                               (value.kind == JetValue::Kind::Single && !std::isfinite(value.single));
        why = nonFinite ? QStringLiteral("不是有限的数(NaN 或无穷大)") : QStringLiteral("不是数字");
        return std::nullopt;
    }
    return *number == 0 ? 0.0 : *number;  // no negative zero: the file keeps none either
}

namespace {

// Chooses the type for a column the program does not know. Dates are kept as text; Currency and
// Decimal become Real, so their values go through CoefficientOf just as the coefficients do.
Kind keptKindOf(JetValue::Kind kind) {
    switch (kind) {
    case JetValue::Kind::Integer:
        return Kind::Integer;
    case JetValue::Kind::Double:
    case JetValue::Kind::Single:
    case JetValue::Kind::Currency:
    case JetValue::Kind::Decimal:
        return Kind::Real;
    case JetValue::Kind::Bytes:
        return Kind::Blob;
    case JetValue::Kind::Null:
    case JetValue::Kind::Text:
    case JetValue::Kind::DateTime:
        break;
    }
    return Kind::Text;
}

// One table of the older file as the new database takes it: the program's
// columns found by name (as Jet matches names, without regard to case),
// then the columns it does not have.
struct TablePlan {
    // The program's own description with the kept columns appended; its columns, its columnList
    // and sourceColumn run in parallel and must grow together.
    TableDescription target;
    std::vector<int> sourceColumn;  // for every target column, its place in the older table
    // The row count the older file states, used as the total for progress; the summary counts the
    // rows really read.
    qint64 declaredRows = 0;
};

// nullopt says the older file has no such table, which Import records as created empty. A table
// that lacks one of the program's columns throws instead.
std::optional<TablePlan> planFor(const JetFile& source, const TableDescription& table, QStringList& keptColumns) {
    const std::optional<JetTableInfo> found = source.Table(table.name);
    if (!found)
        return std::nullopt;
    TablePlan plan{table, {}, found->declaredRows};
    std::vector<bool> used(found->columns.size(), false);
    for (const QString& wanted : table.columns) {
        int at = -1;
        for (int c = 0; c < static_cast<int>(found->columns.size()); ++c)
            if (found->columns[c].name.compare(wanted, Qt::CaseInsensitive) == 0)
                at = c;
        if (at < 0)
            throw DbError(
                QStringLiteral("旧数据库的表 %1 缺少列 %2,没有转换,也没有写入任何内容。").arg(table.name, wanted));
        used[at] = true;
        plan.sourceColumn.push_back(at);
    }
    // Unmatched columns go behind the program's own, as writeTables counts on. If three wanted
    // columns were found at 0, 2 and 1 and the file has a fourth, sourceColumn becomes 0, 2, 1, 3.
    for (int c = 0; c < static_cast<int>(found->columns.size()); ++c) {
        if (used[c])
            continue;
        const JetColumn& column = found->columns[c];
        plan.target.columnList.push_back({column.name, keptKindOf(column.kind)});
        plan.target.columns << column.name;
        plan.sourceColumn.push_back(c);
        keptColumns << table.name + QLatin1Char('.') + column.name;
    }
    return plan;
}

// The IDs of a table read so far. They come, as a rule, in increasing
// order, and are then kept in order at the cost of an append; the others
// in a set.
class IdsSeen {
public:
    // False when the ID was seen before.
    bool add(qint64 id) {
        if (ordered_.empty() || id > ordered_.back()) {
            ordered_.push_back(id);
            return true;
        }
        if (std::binary_search(ordered_.begin(), ordered_.end(), id))
            return false;
        return others_.insert(id).second;
    }

private:
    std::vector<qint64> ordered_;
    std::unordered_set<qint64> others_;
};

// Turns the older file's rows into the new table's cells.
class RowConverter {
public:
    RowConverter(const TablePlan& plan, bool toServer, std::vector<DbPreparation::EmptiedCell>& emptied)
        : plan_(plan),
          toServer_(toServer),
          emptied_(emptied),
          cells_(plan.target.columns.size()),
          empty_(plan.target.columns.size(), 0) {}

    const CopyRow& convert(const std::vector<JetValue>& row) {
        for (int c = 0; c < static_cast<int>(cells_.size()); ++c) {
            cells_[c] = cellOf(row[plan_.sourceColumn[c]], plan_.target.columnList[c], row);
            if (!cells_[c].isText && cells_[c].value.isNull())
                ++empty_[c];
        }
        checkUnique(cells_.front());
        ++rows_;
        return cells_;
    }

    // The columns with empty cells, after the last row.
    void addEmpty(std::vector<DbPreparation::EmptyCells>& empty) const {
        for (std::size_t c = 0; c < empty_.size(); ++c)
            if (empty_[c] > 0)
                empty.push_back({plan_.target.name, plan_.target.columns[c], empty_[c], rows_});
    }

private:
    // The older program's IDs never repeat: an ID read twice is a page or a
    // row read twice, or a damaged ID, and the file is refused as damaged,
    // not by the new table's key.
    void checkUnique(const CopyCell& id) {
        if (id.isText || id.value.isNull())
            return;
        if (!ids_.add(id.value.toLongLong()))
            throw JetReadError(DamagedFileText(QStringLiteral("表“%1”中有两条 ID 为 %2 的记录(旧程序的 ID 不会重复)。")
                                                   .arg(plan_.target.name)
                                                   .arg(id.value.toLongLong())));
    }

    // The record's ID as the messages name it; made only when one is needed.
    QString idOf(const std::vector<JetValue>& row) const { return originalText(row[plan_.sourceColumn[0]]); }

    // Numbers and a file's bytes go in the cell's first member, text and a server's hex bytes in
    // the second with the flag set. A default cell stands for null.
    CopyCell cellOf(const JetValue& value, const ColumnDescription& column, const std::vector<JetValue>& row) {
        if (value.kind == JetValue::Kind::Null)
            return {};
        switch (column.kind) {
        case Kind::Real: {
            QString why;
            if (const std::optional<double> number = DbPreparation::CoefficientOf(value, why))
                return {*number, {}, false};
            emptied_.push_back({plan_.target.name, idOf(row), column.name, originalText(value), why});
            return {};
        }
        case Kind::RowKey:
        case Kind::CategoryKey:
        case Kind::Integer:
            // Another kind of value, even a Double of 5.0, is not converted and ends in an
            // exception below.
            if (value.kind == JetValue::Kind::Integer)
                return {QVariant(value.integer), {}, false};
            break;
        case Kind::Blob:
            // A server takes bytes in its hex form.
            if (toServer_)
                return {{}, "\\x" + value.bytes.toHex(), true};
            return {QVariant(value.bytes), {}, false};
        case Kind::Text:
            break;
        }
        const QString text = originalText(value);
        if (toServer_ && text.contains(QChar(0)))
            throw DbError(QStringLiteral("表 %1 中 ID 为 %2 的记录,列 %3 含有空字符(NUL),服务器数据库的文本不能保存它,"
                                         "没有写入任何内容。可以先转换成数据库文件。")
                              .arg(plan_.target.name, idOf(row), column.name));
        // Unlike a coefficient, a wrong value in an integer or key column is not emptied: it ends
        // the whole import.
        if (column.kind != Kind::Text)
            throw DbError(QStringLiteral("表 %1 中 ID 为 %2 的记录,列 %3 的值“%4”不是整数,没有写入任何内容。")
                              .arg(plan_.target.name, idOf(row), column.name, text));
        return {{}, text.toUtf8(), true};
    }

    const TablePlan& plan_;
    bool toServer_;
    std::vector<DbPreparation::EmptiedCell>& emptied_;
    CopyRow cells_;
    std::vector<qint64> empty_;
    qint64 rows_ = 0;
    IdsSeen ids_;
};

void writeTables(const JetFile& source, CopyEnd& target, const std::vector<TablePlan>& plans,
                 DbPreparation::ImportSummary& summary, const DbPreparation::ImportProgress& progress) {
    target.begin();
    for (const TablePlan& plan : plans) {
        const TableDescription& own =
            *std::find_if(DatabaseTables().begin(), DatabaseTables().end(),
                          [&](const TableDescription& t) { return t.name == plan.target.name; });
        for (std::size_t c = own.columnList.size(); c < plan.target.columnList.size(); ++c)
            target.addColumn(plan.target, plan.target.columnList[c]);
        RowConverter converter(plan, target.isServer(), summary.emptied);
        qint64 done = 0;
        source.ReadRows(plan.target.name, [&](const std::vector<JetValue>& row) {
            target.insert(plan.target, converter.convert(row));
            if (++done % kProgressStep == 0 && progress)
                progress(plan.target.name, done, plan.declaredRows);
        });
        target.finish(plan.target);
        converter.addEmpty(summary.empty);
        if (progress)
            progress(plan.target.name, done, plan.declaredRows);
        for (auto& [table, rows] : summary.rows)
            if (table == plan.target.name)
                rows = done;
    }
    target.commit();
}

// Beside the new database, written as every export is, for a spreadsheet
// on Chinese Windows; an original text is the file's, and may be a formula.
QString writeEmptiedList(const QString& target, const std::vector<DbPreparation::EmptiedCell>& emptied) {
    const QString path = EmptiedListPath(target);
    CsvRows rows{{QStringLiteral("表"), QStringLiteral("ID"), QStringLiteral("列"), QStringLiteral("原值"),
                  QStringLiteral("原因")}};
    // The ID is a number, and stays one.
    for (const DbPreparation::EmptiedCell& cell : emptied)
        rows.push_back({CsvTextCell(cell.table), cell.id, CsvTextCell(cell.column), CsvTextCell(cell.original),
                        CsvTextCell(cell.reason)});
    if (const QString problem = WriteFileSafely(path, CsvBytes(rows)); !problem.isEmpty())
        throw DbError(QStringLiteral("新数据库已建好,但无法写入未转换系数的清单“%1”:%2").arg(path, problem));
    return path;
}

// The child's answer: a kind, then the summary or the refusal's text.
constexpr char kDone = 'd';
constexpr char kUnreadable = 'j';
constexpr char kRefused = 'e';

void writeAnswer(int fd, const std::function<QString()>& work) {
    QByteArray answer;
    try {
        answer = kDone + work().toUtf8();
    } catch (const JetReadError& error) {
        answer = kUnreadable + error.Description().toUtf8();
    } catch (const UserError& error) {
        answer = kRefused + error.Description().toUtf8();
    } catch (const std::bad_alloc&) {
        answer = kRefused + OutOfMemoryText().toUtf8();
    }
    for (qsizetype at = 0; at < answer.size();) {
        const ssize_t written = write(fd, answer.constData() + at, static_cast<size_t>(answer.size() - at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
    }
}

QByteArray readAnswer(int fd) {
    QByteArray answer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return answer;
        answer.append(buffer, got);
    }
}

}  // namespace

namespace DbPreparation {

ImportSummary Import(const QString& jetFile, const QString& target, const ImportProgress& progress) {
    const JetFile source(jetFile);
    ImportSummary summary;
    std::vector<TablePlan> plans;
    for (const TableDescription& table : DatabaseTables()) {
        summary.rows.push_back({table.name, 0});
        if (std::optional<TablePlan> plan = planFor(source, table, summary.keptColumns))
            plans.push_back(std::move(*plan));
        else
            summary.createdEmpty << table.name;
    }
    if (const QString uri = ServerAddressOf(target); !uri.isEmpty()) {
        const std::unique_ptr<CopyEnd> server = OpenCopyEnd(uri, true);
        for (const TableDescription& table : DatabaseTables()) {
            if (!server->has(table))
                throw DbError(
                    QStringLiteral("服务器数据库没有表 %1:请先用 veradun-dbtool init 准备它。").arg(table.name));
            if (server->count(table) > 0)
                throw DbError(QStringLiteral("服务器数据库的表 %1 里已经有记录,不会混入转换的记录。").arg(table.name));
        }
        writeTables(source, *server, plans, summary, progress);
    } else {
        InitWith(
            target, false,
            [&](const QString& building) {
                {
                    const std::unique_ptr<CopyEnd> file = OpenCopyEnd(building, true);
                    writeTables(source, *file, plans, summary, progress);
                }
                if (const QStringList problems = CheckTables(building); !problems.isEmpty())
                    throw DbError(QStringLiteral("转换后的数据库没有通过检查,没有保存:\n") +
                                  problems.join(QLatin1Char('\n')));
            },
            jetFile);
    }
    if (!summary.emptied.empty())
        summary.emptiedList = writeEmptiedList(ServerAddressOf(target).isEmpty() ? target : jetFile, summary.emptied);
    return summary;
}

QString ImportInChild(const QString& jetFile, const QString& target, const ImportProgress& progress) {
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0)
        throw DbError(QStringLiteral("无法开始转换:%1").arg(QString::fromLocal8Bit(strerror(errno))));
    std::fflush(nullptr);  // what is buffered would be written twice
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(answer[0]);
        close(answer[1]);
        throw DbError(QStringLiteral("无法开始转换:%1").arg(QString::fromLocal8Bit(strerror(error))));
    }
    if (child == 0) {
        // The reader is the import's hands, not an import of its own: an
        // import that is killed takes it along, so that it neither finishes
        // the database unasked nor holds the half-built file's lock.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(1);
        close(answer[0]);
        writeAnswer(answer[1], [&] { return SummaryText(Import(jetFile, target, progress)); });
        _exit(0);  // nothing of the parent's to run on the way out
    }
    close(answer[1]);
    const QByteArray reply = readAnswer(answer[0]);
    close(answer[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An answer is the child's whole work, however it ended after it.
    if (!reply.isEmpty()) {
        const QString text = QString::fromUtf8(reply.sliced(1));
        if (reply[0] == kDone)
            return text;
        if (reply[0] == kUnreadable)
            throw JetReadError(text);
        throw DbError(text);
    }
    // Ended without an answer: by a signal, or by a sanitizer's exit.
    RemoveLeftBuilding(target);
    throw JetReadError(DamagedFileText(
        WIFSIGNALED(status)
            ? QStringLiteral("读取它的进程意外中止(信号 %1),没有写入任何内容。").arg(WTERMSIG(status))
            : QStringLiteral("读取它的进程意外中止(退出码 %1),没有写入任何内容。").arg(WEXITSTATUS(status))));
}

QString SummaryText(const ImportSummary& summary) {
    const auto rowsOf = [&](const QString& table) {
        for (const auto& [name, rows] : summary.rows)
            if (name == table)
                return rows;
        return qint64(0);
    };
    QString text = QStringLiteral("已转换:泥沙 %1 条,水温 %2 条,类别 %3+%4 条。")
                       .arg(rowsOf(Schema::SedimentRecords()))
                       .arg(rowsOf(Schema::WaterTempRecords()))
                       .arg(rowsOf(Schema::SedimentCategories()))
                       .arg(rowsOf(Schema::WaterTempCategories()));
    if (!summary.createdEmpty.isEmpty())
        text += QStringLiteral("旧数据库没有表 %1,已建为空表。").arg(summary.createdEmpty.join(QStringLiteral("、")));
    if (!summary.keptColumns.isEmpty())
        text += QStringLiteral("另外保留了列 %1。").arg(summary.keptColumns.join(QStringLiteral("、")));
    if (!summary.empty.empty()) {
        QStringList columns;
        for (const EmptyCells& cells : summary.empty)
            columns << QStringLiteral("%1 的 %2 为空: %3 条记录(共 %4 条)")
                           .arg(cells.table, cells.column)
                           .arg(cells.count)
                           .arg(cells.rows);
        text += columns.join(QStringLiteral(";")) + QStringLiteral("。");
    }
    if (!summary.emptied.empty()) {
        text += QStringLiteral("%1 个系数不是数字,已设为空值(计算时会拒绝这些记录):").arg(summary.emptied.size());
        // A message box holds the first few; the list holds them all.
        constexpr std::size_t kShown = 10;
        QStringList cells;
        for (std::size_t i = 0; i < summary.emptied.size() && i < kShown; ++i) {
            const EmptiedCell& cell = summary.emptied[i];
            cells << QStringLiteral("%1 ID %2 的 %3“%4”")
                         .arg(cell.table, cell.id, cell.column, VisibleText(cell.original));
        }
        if (summary.emptied.size() > kShown)
            cells << QStringLiteral("……");
        text += cells.join(QStringLiteral(";")) + QStringLiteral("。清单见 %1。").arg(summary.emptiedList);
    }
    return text;
}

}  // namespace DbPreparation
