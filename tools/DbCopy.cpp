#include "tools/DbCopy.h"

#include "db/DbError.h"
#include "recordset/ValueText.h"
#include "schema/Schema.h"
#include "tools/CopyEnd.h"

#include <algorithm>
#include <vector>

namespace {

QString shown(const CopyCell& cell) {
    return Abbreviated(cell.isText ? QString::fromUtf8(cell.text) : cell.value.toString());
}

// What the target could not take as it is, refused before it is offered:
// the message names the row and the column, where the target's own error
// would name neither. A number kept as text becomes that number.
void checkCell(const TableDescription& table, const CopyRow& row, int column, CopyCell& cell, bool toServer) {
    const auto refuse = [&](const QString& why) {
        throw DbError(QStringLiteral("表 %1 中 %2 为 %3 的记录,列 %4 %5,没有复制任何记录。")
                          .arg(table.name, table.columns[0], shown(row[0]), table.columns[column], why));
    };
    if (!cell.isText) {
        // A server takes bytes in its hex form.
        if (toServer && table.columnList[column].kind == ColumnDescription::Kind::Blob && !cell.value.isNull())
            cell = CopyCell{{}, "\\x" + cell.value.toByteArray().toHex(), true};
        return;
    }
    if (toServer && cell.text.contains('\0'))
        refuse(QStringLiteral("含有空字符(NUL),服务器数据库的文本不能保存它"));
    if (toServer && !IsValidUtf8(cell.text))
        refuse(QStringLiteral("的文本不是有效的 UTF-8 编码,服务器数据库不能保存它(不作猜测转换)"));
    if (table.columnList[column].kind == ColumnDescription::Kind::Real) {
        bool number = false;
        const double value = cell.text.trimmed().toDouble(&number);
        if (!number)
            refuse(QStringLiteral("的值“%1”不是数字").arg(shown(cell)));
        cell = CopyCell{value, {}, false};
    }
}

constexpr qint64 kProgressStep = 10000;

// One table as the copy fills it: the program's columns and those the
// source keeps beyond them, and which of these the target still lacks.
struct TableCopy {
    TableDescription table;
    std::vector<ColumnDescription> toAdd;
};

// Columns a table has beyond the program's own (kept from an older
// database) go with it; a target with other columns of its own is refused
// rather than given a mixture.
// A server stamps every row it is given with the copying role and its own
// time, so the source's stamps are not offered to it; to a file they go as
// any other column.
std::vector<ColumnDescription> withoutServerStamps(std::vector<ColumnDescription> columns) {
    std::erase_if(columns, [](const ColumnDescription& c) {
        return c.name == ServerStamp::Role() || c.name == ServerStamp::Time();
    });
    return columns;
}

// A column added later that the source lacks stays empty in the target; one
// the target lacks would lose the source's values.
TableDescription columnsBothKeep(CopyEnd& from, CopyEnd& to, const TableDescription& whole) {
    const QStringList source = from.columnsOf(whole);
    for (const ColumnDescription& column : MissingLaterColumns(whole, to.columnsOf(whole)))
        if (source.contains(column.name))
            throw DbError(QStringLiteral("目标数据库的表 %1 没有列 %2,复制会丢失它的值。请先用 veradun-dbtool upgrade "
                                         "添加。")
                              .arg(whole.name, column.name));
    return PresentPart(whole, source);
}

TableCopy withColumnsBeyond(CopyEnd& from, CopyEnd& to, const TableDescription& whole) {
    const TableDescription table = columnsBothKeep(from, to, whole);
    TableCopy copy{table, {}};
    std::vector<ColumnDescription> extra = from.columnsBeyond(whole);
    std::vector<ColumnDescription> present = to.columnsBeyond(whole);
    if (to.isServer()) {
        extra = withoutServerStamps(std::move(extra));
        present = withoutServerStamps(std::move(present));
    }
    const auto named = [](const std::vector<ColumnDescription>& columns, const QString& name) {
        return std::any_of(columns.begin(), columns.end(), [&](const ColumnDescription& c) { return c.name == name; });
    };
    for (const ColumnDescription& column : present)
        if (!named(extra, column.name))
            throw DbError(
                QStringLiteral("目标数据库的表 %1 另有列 %2,源数据库没有,没有复制。").arg(table.name, column.name));
    for (const ColumnDescription& column : extra) {
        copy.table.columnList.push_back(column);
        copy.table.columns << column.name;
        if (!named(present, column.name))
            copy.toAdd.push_back(column);
    }
    return copy;
}

// The tables the copy fills: the four, and the history and the log where
// the source keeps them. Refused when the target is the source, is not prepared, already
// holds records, or could not keep the history.
std::vector<TableCopy> tablesToCopy(CopyEnd& from, CopyEnd& to, const QString& target) {
    if (from.identity() == to.identity())
        throw DbError(QStringLiteral("源数据库和目标数据库是同一个(%1),不能复制到自身。").arg(target));
    for (const TableDescription& table : DatabaseTables())
        if (!to.has(table))
            throw DbError(
                QStringLiteral("目标数据库没有表 %1:它不是用 veradun-dbtool init 准备的数据库。").arg(table.name));
    std::vector<TableDescription> tables = DatabaseTables();
    for (const TableDescription& optional : OptionalTables()) {
        if (!from.has(optional))
            continue;
        if (!to.has(optional))
            throw DbError(QStringLiteral("目标数据库没有表 %1,复制会丢失%2。请先用 veradun-dbtool upgrade 添加。")
                              .arg(optional.name, KeptInOptionalTable(optional.name)));
        tables.push_back(optional);
    }
    std::vector<TableCopy> copies;
    for (const TableDescription& table : tables) {
        if (to.count(table) > 0)
            throw DbError(QStringLiteral("目标数据库的表 %1 里已经有记录,不会混入复制的记录。").arg(table.name));
        copies.push_back(withColumnsBeyond(from, to, table));
    }
    return copies;
}

void copyTable(CopyEnd& from, CopyEnd& to, const TableDescription& table, const DbPreparation::CopyProgress& progress) {
    const qint64 total = from.count(table);
    qint64 done = 0;
    CopyRow checked;
    from.read(table, [&](const CopyRow& row) {
        checked = row;
        for (int c = 0; c < static_cast<int>(checked.size()); ++c)
            checkCell(table, row, c, checked[c], to.isServer());
        try {
            to.insert(table, checked);
        } catch (const DbError& error) {
            throw DbError(QStringLiteral("复制表 %1 中 %2 为 %3 的记录时失败,没有复制任何记录:%4")
                              .arg(table.name, table.columns[0], shown(row[0]), error.Description()));
        }
        if (++done % kProgressStep == 0 && progress)
            progress(table.name, done, total);
    });
    to.finish(table);
    if (progress)
        progress(table.name, done, total);
}

}  // namespace

namespace DbPreparation {

void Copy(const QString& source, const QString& target, const CopyProgress& progress) {
    const auto from = OpenCopyEnd(source, false);
    const auto to = OpenCopyEnd(target, true);
    const std::vector<TableCopy> tables = tablesToCopy(*from, *to, target);
    to->begin();
    for (const TableCopy& copy : tables) {
        for (const ColumnDescription& column : copy.toAdd)
            to->addColumn(copy.table, column);
        copyTable(*from, *to, copy.table, progress);
    }
    to->commit();
}

}  // namespace DbPreparation
