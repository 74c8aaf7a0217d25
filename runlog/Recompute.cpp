#include "runlog/Recompute.h"

#include "db/DbError.h"
#include "db/SqlCommon.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"

namespace {

// The record's cells as a run reads them, through the record set's texts,
// from the record table or from a history row's record columns.
QStringList cellsOf(Connection& connection, const RecomputedRun& recomputed, const CoefficientSource& source) {
    const QString table = recomputed.original.run.table;
    const TableDescription& records = *CoefficientTable(table);
    QStringList columns;
    for (const QString& column : records.columns)
        columns << QuotedIdentifier(column);
    QString from = table;
    QString key = Schema::RecordId();
    if (source.kind == CoefficientSource::Kind::Version) {
        const TableDescription* history = HistoryTableOf(table);
        if (!history || !Connection::DatabaseOf(*connection.SharedState()).hasTable(history->name))
            throw DbError(QStringLiteral("数据库没有表 %1 的修改历史。").arg(table));
        from = history->name;
        key = QStringLiteral("历史ID");
    }
    Recordset record;
    record.Open(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                    .arg(columns.join(u','), QuotedIdentifier(from), QuotedIdentifier(key)),
                connection, Recordset::adOpenKeyset, Recordset::adLockOptimistic, {source.id});
    if (record.RecordCount() == 0)
        throw DbError(QStringLiteral("表 %1 中没有 %2 为 %3 的记录。").arg(from, key).arg(source.id));
    QStringList cells;
    for (int position = 0; position < record.FieldCount(); ++position)
        cells << record.TextAt(0, position);
    return cells;
}

QString usedText(const RecomputedRun& recomputed, const CoefficientSource& source) {
    const QString record = recomputed.run.row.value(0);
    if (source.kind == CoefficientSource::Kind::Record)
        return QStringLiteral("用测量 %1 的读数重算,系数取自表 %2 的记录 %3")
            .arg(recomputed.original.id)
            .arg(recomputed.run.table, record);
    return QStringLiteral("用测量 %1 的读数重算,系数取自表 %2 的记录 %3 的历史版本(历史ID %4)")
        .arg(recomputed.original.id)
        .arg(recomputed.run.table, record)
        .arg(source.id);
}

}  // namespace

RecomputedRun RecomputeRun(Connection& connection, qint64 runId, const CoefficientSource& source) {
    RecomputedRun recomputed;
    recomputed.original = ReadLogEntry(connection, runId);
    const LoggedRun& original = recomputed.original.run;
    if (!CoefficientTable(original.table))
        throw DbError(QStringLiteral("测量 %1 的表名“%2”不是泥沙或水温。").arg(runId).arg(original.table));
    if (original.measurement.voltages.size() != 10)
        throw DbError(QStringLiteral("测量 %1 的读数不是 10 个(实际 %2 个),不能重算。")
                          .arg(runId)
                          .arg(original.measurement.voltages.size()));
    LoggedRun& run = recomputed.run;
    run.source = QStringLiteral("重算");
    run.table = original.table;
    run.row = cellsOf(connection, recomputed, source);
    const CellTextAt cellText = [&](int position) { return run.row.value(position); };
    run.measurement = MeasureFromVoltages(recomputed.original.Kind(), cellText, original.measurement.voltages);
    run.recomputedFrom = runId;
    run.note = usedText(recomputed, source);
    return recomputed;
}

qint64 LogRecomputedRun(Connection& connection, const RecomputedRun& recomputed) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    if (!ColumnsIn(db, MeasurementLog::Runs()).contains(QStringLiteral("原测量ID")))
        throw DbError(
            QStringLiteral("测量记录还没有列 原测量ID,重算的结果没有保存。请先用 veradun-dbtool upgrade 添加。"));
    return LogMeasurement(connection, recomputed.run).value_or(0);
}
