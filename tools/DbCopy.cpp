#include "tools/DbCopy.h"

#include "data/DbError.h"
#include "data/Schema.h"
#include "data/ValueText.h"
#include "tools/CopyEnds.h"

#include <vector>

namespace {

QString shown(const CopyCell& cell) {
    const QString text = cell.isText ? QString::fromUtf8(cell.text) : cell.value.toString();
    return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

// What the target could not take as it is, refused before it is offered:
// the message names the row and the column, where the target's own error
// would name neither. A number kept as text becomes that number.
void checkCell(const TableDescription& table, const CopyRow& row, int column, CopyCell& cell, bool toServer) {
    const auto refuse = [&](const QString& why) {
        throw DbError(QStringLiteral("表 %1 中 %2 为 %3 的记录,列 %4 %5,没有复制任何记录。")
                          .arg(table.name, table.columns[0], shown(row[0]), table.columns[column], why));
    };
    if (!cell.isText)
        return;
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

// The tables the copy fills: the four, and the history where the source
// keeps one. Refused when the target is the source, is not prepared, already
// holds records, or could not keep the history.
std::vector<TableDescription> tablesToCopy(CopyEnd& from, CopyEnd& to, const QString& target) {
    if (from.identity() == to.identity())
        throw DbError(QStringLiteral("源数据库和目标数据库是同一个(%1),不能复制到自身。").arg(target));
    for (const TableDescription& table : DatabaseTables())
        if (!to.has(table))
            throw DbError(
                QStringLiteral("目标数据库没有表 %1:它不是用 veradun-dbtool init 准备的数据库。").arg(table.name));
    std::vector<TableDescription> tables = DatabaseTables();
    for (const TableDescription& history : HistoryTables()) {
        if (!from.has(history))
            continue;
        if (!to.has(history))
            throw DbError(QStringLiteral("目标数据库没有表 %1,复制会丢失修改历史。请先用 veradun-dbtool upgrade 添加。")
                              .arg(history.name));
        tables.push_back(history);
    }
    for (const TableDescription& table : tables)
        if (to.count(table) > 0)
            throw DbError(QStringLiteral("目标数据库的表 %1 里已经有记录,不会混入复制的记录。").arg(table.name));
    return tables;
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
    const std::vector<TableDescription> tables = tablesToCopy(*from, *to, target);
    to->begin();
    for (const TableDescription& table : tables)
        copyTable(*from, *to, table, progress);
    to->commit();
}

}  // namespace DbPreparation
