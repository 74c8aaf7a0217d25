/*
 * Writes the two kinds of 率定记录 row that have no points: an outside lab's certificate for a record
 * that stays as it is, and a new A for a sediment record. Both functions check their arguments,
 * then the database's tables and columns, and only then begin a transaction in which the record is
 * read, its cells are gathered and the row goes in through InsertCalibrationRow. SaveRezero also
 * writes the record between reading and gathering, so its row copies the coefficients as changed.
 */
#include "calibrations/CalibrationEvents.h"

#include "calc/CalibrationFit.h"
#include "db/DbError.h"
#include "db/SqlCommon.h"
#include "history/HistoryRecorder.h"
#include "history/Workstation.h"
#include "recordset/Recordset.h"
#include "rights/ServerRights.h"
#include "schema/Schema.h"

#include <QDateTime>

#include <cmath>

namespace {

// What either event needs of the database before anything is written.
void requireKinds(DbSession& db, const QString& what) {
    // An empty column list counts as the table being absent.
    const QStringList present = ColumnsIn(db, Calibrations::Records());
    if (present.isEmpty() || !db.hasTable(Calibrations::Points()))
        throw DbError(QStringLiteral("数据库没有率定记录(缺少表 %1),%2没有保存。请先用 veradun-dbtool upgrade 添加。")
                          .arg(Calibrations::Records(), what));
    // InsertCalibrationRow leaves out cells whose column the database lacks, so without this check
    // the kind or the certificate's number would be lost without a word.
    const std::vector<ColumnDescription> missing = MissingLaterColumns(CalibrationTables().front(), present);
    if (!missing.empty())
        throw DbError(QStringLiteral("表 %1 还没有列 %2,%3没有保存。请先用 veradun-dbtool upgrade 添加。")
                          .arg(Calibrations::Records(), missing.front().name, what));
}

void openRecord(Recordset& record, Connection& connection, const QString& table, qint64 recordId, const QString& what) {
    // Opened for batch updating: a value set on the record stays pending until UpdateBatch, which
    // SaveRezero calls and RegisterExternalCalibration does not.
    record.Open(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                    .arg(QuotedIdentifier(table), QuotedIdentifier(Schema::RecordId())),
                connection, Recordset::adOpenKeyset, Recordset::adLockBatchOptimistic, {recordId});
    if (record.RecordCount() == 0)
        throw DbError(QStringLiteral("表 %1 中没有 ID 为 %2 的记录,%3没有保存。").arg(table).arg(recordId).arg(what));
}

// 率定记录's cells of the record as it is now, with the kind and the reason.
std::map<QString, QVariant> eventCells(Recordset& record, const QString& table, const char* kind, const QString& reason,
                                       const QString& note) {
    std::map<QString, QVariant> cells;
    cells[QStringLiteral("时间")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    cells[QStringLiteral("用户")] = ThisWorkstation().user;
    cells[QStringLiteral("计算机")] = ThisWorkstation().host;
    cells[QStringLiteral("表")] = table;
    cells[QStringLiteral("记录ID")] = record.Collect(Schema::RecordId()).toLongLong();
    cells[Schema::RecordCategory()] = record.Collect(Schema::RecordCategory());
    cells[Schema::RecordName()] = record.Collect(Schema::RecordName());
    // Dereferenced without a check: RegisterExternalCalibration has passed the table through
    // coefficientTable, and SaveRezero gives the sediment table itself.
    const TableDescription& records = *CoefficientTable(table);
    for (const QString& coefficient : records.columns.mid(records.firstCoefficient))
        cells[coefficient] = record.Collect(coefficient);
    cells[QStringLiteral("类型")] = QString::fromUtf8(kind);
    cells[QStringLiteral("原因")] = reason.trimmed();
    // A blank note gets no cell, which InsertCalibrationRow binds as null.
    if (!note.trimmed().isEmpty())
        cells[QStringLiteral("说明")] = note.trimmed();
    return cells;
}

const TableDescription& coefficientTable(const QString& table, const QString& what) {
    const TableDescription* records = CoefficientTable(table);
    if (!records)
        throw DbError(QStringLiteral("“%1”不是系数表(泥沙或水温),%2没有保存。").arg(table, what));
    return *records;
}

}  // namespace

CalibrationSaved RegisterExternalCalibration(Connection& connection, const QString& table, qint64 recordId,
                                             const QDate& date, const QString& certificate, const QString& lab,
                                             const QString& note) {
    const QString what = QStringLiteral("外部率定");
    // Called for its refusal alone; the description it returns is not needed here.
    coefficientTable(table, what);
    if (!date.isValid())
        throw DbError(QStringLiteral("外部率定的日期无效,") + what + QStringLiteral("没有保存。"));
    if (certificate.trimmed().isEmpty() || lab.trimmed().isEmpty())
        throw DbError(QStringLiteral("请填写证书编号和率定单位,外部率定没有保存。"));
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    requireKinds(db, what);
    CalibrationSaved saved;
    saved.recordId = recordId;
    WithMissingRightNamed(RightfulWrite::ChangeRecord, [&] {
        WriteTransaction transaction(connection);
        Recordset record;
        openRecord(record, connection, table, recordId, what);
        // The caller gives no reason, so 原因 holds the text 外部率定. The time set here is the present
        // and is replaced below; at UTC+8 the day's start is kept as 16:00 of the day before.
        std::map<QString, QVariant> cells = eventCells(record, table, CalibrationKind::kExternal, what, note);
        // The day the lab calibrated, from the start of that local day.
        cells[QStringLiteral("时间")] = QDateTime(date, QTime(0, 0)).toUTC().toString(Qt::ISODate);
        cells[QStringLiteral("证书编号")] = certificate.trimmed();
        cells[QStringLiteral("率定单位")] = lab.trimmed();
        saved.calibrationId = InsertCalibrationRow(db, cells);
        transaction.Commit();
    });
    return saved;
}

CalibrationSaved SaveRezero(Connection& connection, qint64 recordId, float blank, const QString& reason,
                            const QString& note) {
    const QString what = QStringLiteral("调零");
    if (reason.trimmed().isEmpty())
        throw DbError(QStringLiteral("请填写调零的原因,调零没有保存。"));
    if (!std::isfinite(blank) || !(blank > 0))
        throw DbError(QStringLiteral("空白电压 %1 不是正的有限数,调零没有保存。").arg(blank));
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    requireKinds(db, what);
    // Asked for before the record is written, since the old A has to be in the history by way of
    // that write.
    KeepCoefficientHistory(connection);
    CalibrationSaved saved;
    saved.recordId = recordId;
    WithMissingRightNamed(RightfulWrite::ChangeRecord, [&] {
        WriteTransaction transaction(connection);
        Recordset record;
        openRecord(record, connection, Schema::SedimentRecords(), recordId, what);
        // Read before SetValue, after which the record would give the new A.
        const QVariant oldA = record.Collect(QStringLiteral("A"));
        // By way of the text, 2.3 as a single is stored as 2.3 and not as 2.2999999523162842, the
        // double it widens to.
        record.Fields(QStringLiteral("A")).SetValue(SavedCoefficientText(blank).toDouble());
        // Before the insert, so that a refused change of the record throws before a 率定记录 is
        // written for it.
        record.UpdateBatch();
        std::map<QString, QVariant> cells =
            eventCells(record, Schema::SedimentRecords(), CalibrationKind::kRezeroed, reason, note);
        cells[QStringLiteral("原A")] = oldA;
        saved.calibrationId = InsertCalibrationRow(db, cells);
        transaction.Commit();
    });
    return saved;
}
