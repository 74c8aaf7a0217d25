/*
 * Keeps a copy of a chosen row and words, for the technician, how a row read later differs from
 * it. The key is compared first, since another key means another record; only under the same key
 * are the cells compared one by one.
 */
#include "calculation/ChosenRecord.h"

#include "schema/Schema.h"

namespace {

QString shown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("(空)") : text;
}

}  // namespace

ChosenRecord::ChosenRecord(const QString& table, const QStringList& names, const QStringList& texts)
    : table_(table), names_(names), texts_(texts) {}

QString ChosenRecord::described() const {
    const qsizetype name = names_.indexOf(Schema::RecordName());
    if (name < 0 || texts_.value(name).isEmpty())
        return QStringLiteral("%1记录(ID %2)").arg(table_, Key());
    return QStringLiteral("%1记录(ID %2,名称“%3”)").arg(table_, Key(), texts_.value(name));
}

QString ChosenRecord::DifferenceFrom(const QStringList& texts) const {
    if (texts.value(0) != Key())
        return QStringLiteral("表格中的当前行已不是所选的%1。请重新选择一条记录后再计算。").arg(described());
    QStringList changes;
    // Starts at 1 because the key has matched already. It runs to the longer list, a missing cell
    // counting as empty, so an extra column is a change only when it holds text.
    for (qsizetype at = 1; at < qMax(texts.size(), texts_.size()); ++at)
        if (texts.value(at) != texts_.value(at))
            changes << QStringLiteral("%1 由 %2 改为 %3")
                           .arg(names_.value(at, QString::number(at)), shown(texts_.value(at)), shown(texts.value(at)));
    if (changes.isEmpty())
        return QString();
    return QStringLiteral("所选的%1已在其他窗口或工作站被修改:%2。请核对后重新选择这条记录再计算。")
        .arg(described(), changes.join(QStringLiteral(",")));
}

QString ChosenRecord::Gone() const {
    // Without a category field indexOf gives -1 and value gives "", which picks the wording that
    // names no category.
    const QString category = texts_.value(names_.indexOf(Schema::RecordCategory()));
    const QString elsewhere =
        category.isEmpty() ? QStringLiteral("或已归入某个类别") : QStringLiteral("或已不属于类别“%1”").arg(category);
    return QStringLiteral("所选的%1已在其他窗口或工作站被删除,%2。请重新选择一条记录后再计算。")
        .arg(described(), elsewhere);
}
