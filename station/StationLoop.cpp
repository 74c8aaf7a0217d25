/*
 * Measures every configured sensor at each slot and keeps one row per sensor and slot in the
 * schedule table. Run first fills in the slots missed since the last row, then waits for a slot,
 * measures it and marks those that passed meanwhile as missed. measureOne turns voltages into a
 * logged run, or an error into a failed row; a stop during a reading leaves no row for that
 * sensor. hasRow is asked before each writeRow, which lets a restarted station resume without
 * writing a slot twice. Slots are matched by their SlotText, so reading and writing must share
 * that form.
 */
#include "station/StationLoop.h"

#include "db/DbError.h"
#include "db/DbSession.h"
#include "db/SqlCommon.h"
#include "recordset/Recordset.h"
#include "runlog/MeasurementLog.h"
#include "schema/Schema.h"
#include "station/SlotTimes.h"

namespace {

const QString kStation = QStringLiteral("站点");
const QString kMeasurement = QStringLiteral("测量");
const QString kSlot = QStringLiteral("计划时间");

DbSession& databaseOf(Connection& connection) {
    return Connection::DatabaseOf(*connection.SharedState());
}

QString timeText(const QDateTime& instant) {
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

}  // namespace

QString StillRunningReason() {
    return QStringLiteral("上一次测量尚未结束");
}

QString NotRunningReason() {
    return QStringLiteral("测站没有运行");
}

StationLoop::StationLoop(StationConfig config, Connection& connection, StationClock& clock, StationReadings& readings,
                         StationReport report)
    : config_(std::move(config)),
      connection_(connection),
      clock_(clock),
      readings_(readings),
      report_(std::move(report)) {
    if (!databaseOf(connection_).hasTable(StationSchedule::Slots()))
        throw DbError(QStringLiteral("数据库没有表 %1,测站无处记录它的测量;可用 veradun-dbtool upgrade 添加。")
                          .arg(StationSchedule::Slots()));
}

// A wanted of 0 runs until a stop. The result counts slots gone through to the end, with failed
// measurements and rows already there included; a slot broken off by a stop is not counted.
int StationLoop::Run(const StopRequested& stopped, int wanted) {
    writeMissedSinceLastStart();
    int measured = 0;
    QDateTime last;
    while (wanted == 0 || measured < wanted) {
        // A run ended within its own slot's second waits for the next slot.
        QDateTime slot = SlotAtOrAfter(clock_.Now(), config_.everySeconds);
        // This also holds when the clock is set back: the next slot lies after last in any case,
        // so one call of Run does not take a slot twice.
        if (last.isValid() && slot <= last)
            slot = last.addSecs(config_.everySeconds);
        last = slot;
        if (!clock_.WaitUntil(slot, stopped))
            break;
        if (!measureSlot(slot, stopped))
            break;
        ++measured;
        // The slots that came while this one was measured are not run late,
        // one after another: each is missed, and the next one waited for.
        writeMissed(slot.addSecs(config_.everySeconds), clock_.Now(), StillRunningReason());
    }
    return measured;
}

void StationLoop::writeMissedSinceLastStart() {
    const QDateTime now = clock_.Now();
    const QDateTime oldest = SlotAtOrAfter(now.addSecs(-config_.missedLimitSeconds), config_.everySeconds);
    for (const StationMeasurement& measurement : config_.measurements) {
        // max works on the text because SlotText writes UTC in a fixed width, where text order is
        // time order. Over no rows it gives null, which becomes the empty string tested below.
        const std::unique_ptr<DbStatement> last =
            databaseOf(connection_)
                .prepare(QStringLiteral("SELECT max(%1) FROM %2 WHERE %3 = ? AND %4 = ?")
                             .arg(QuotedIdentifier(kSlot), QuotedIdentifier(StationSchedule::Slots()),
                                  QuotedIdentifier(kStation), QuotedIdentifier(kMeasurement)),
                         StatementUse::Once);
        last->bind(1, config_.name);
        last->bind(2, measurement.name);
        const QString lastSlot = last->step() ? last->value(0).toString() : QString();
        // A measurement never run before has missed nothing.
        if (lastSlot.isEmpty())
            continue;
        const QDateTime after = QDateTime::fromString(lastSlot, Qt::ISODate).addSecs(config_.everySeconds);
        // The later of the two: with a limit of 7 days and a last row 10 days old, only the last 7
        // days are written.
        const QDateTime from = std::max(after, oldest);
        WriteTransaction transaction(connection_);
        int written = 0;
        // Rounded up again because the period may have changed since the last row: 10:10 plus a
        // new period of 1 h gives 11:10, and the series goes on at 12:00. A slot equal to now is
        // not yet missed.
        for (QDateTime slot = SlotAtOrAfter(from, config_.everySeconds); slot < now;
             slot = slot.addSecs(config_.everySeconds)) {
            // The last slot was read before the transaction began, so another station of the same
            // name may have added rows since.
            if (hasRow(measurement, slot))
                continue;
            writeRow(measurement, slot, {}, {}, StationSchedule::kMissed, NotRunningReason(), 0);
            ++written;
        }
        transaction.Commit();
        if (written > 0)
            report_(QStringLiteral("%1:测站没有运行时错过的 %2 个时段记为缺测。").arg(measurement.name).arg(written));
    }
}

bool StationLoop::measureSlot(const QDateTime& slot, const StopRequested& stopped) {
    bool abandoned = false;
    for (const StationMeasurement& measurement : config_.measurements) {
        measureOne(measurement, slot, stopped, abandoned);
        if (abandoned)
            return false;
    }
    return true;
}

void StationLoop::measureOne(const StationMeasurement& measurement, const QDateTime& slot, const StopRequested& stopped,
                             bool& abandoned) {
    if (hasRow(measurement, slot))
        return;  // done already, by a run before a restart or another station of the name
    const QDateTime start = clock_.Now();
    const MeasurementKind kind =
        measurement.table == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
    LoggedRun run{measurement.device.DisplayUri(), measurement.table, {}, {}};
    QString failure;
    try {
        // The record is read anew for every slot, so changed coefficients take effect at the next
        // one.
        Recordset record;
        record.Open(QStringLiteral("select * from %1 where %2 = ?")
                        .arg(QuotedIdentifier(measurement.table), QuotedIdentifier(Schema::RecordId())),
                    connection_, Recordset::adOpenKeyset, Recordset::adLockOptimistic, {measurement.recordId});
        if (record.RecordCount() == 0)
            throw MeasurementError(
                QStringLiteral("表 %1 中没有 ID 为 %2 的记录。").arg(measurement.table).arg(measurement.recordId));
        const CellTextAt cellText = [&](int position) { return record.TextAt(0, position); };
        for (int position = 0; position < record.FieldCount(); ++position)
            run.row << cellText(position);
        const std::optional<std::vector<float>> voltages = readings_.Read(measurement.device, kind, stopped);
        // No voltages means a stop was asked for, not a fault. As no row is written, a later start
        // can still record this slot as missed.
        if (!voltages) {
            abandoned = true;
            report_(QStringLiteral("%1 %2:收到停止请求,这次测量放弃,没有写入。").arg(SlotText(slot), measurement.name));
            return;
        }
        run.measurement = MeasureFromVoltages(kind, cellText, *voltages);
    } catch (const DeviceError& error) {
        // DeviceError and MeasurementError become the reason in a failed row and the loop goes on
        // with the next sensor; other exceptions pass out of Run.
        failure = error.Description();
    } catch (const MeasurementError& error) {
        failure = error.Description();  // a record gone, or coefficients no formula takes
    }
    // The run and its slot's row together, or neither.
    WriteTransaction transaction(connection_);
    if (failure.isEmpty()) {
        // Without an id the slot still counts as succeeded; writeRow turns the 0 into a null 测量ID.
        const std::optional<qint64> id = LogMeasurement(connection_, run);
        writeRow(measurement, slot, start, clock_.Now(), StationSchedule::kSucceeded, QString(), id.value_or(0));
        transaction.Commit();
        report_(QStringLiteral("%1 %2:成功,平均结果 %3")
                    .arg(SlotText(slot), measurement.name)
                    .arg(run.measurement.resultAverage));
    } else {
        writeRow(measurement, slot, start, clock_.Now(), StationSchedule::kFailed, failure, 0);
        transaction.Commit();
        report_(QStringLiteral("%1 %2:失败,%3").arg(SlotText(slot), measurement.name, failure));
    }
}

// The end is exclusive, since a slot starting just then can still be measured. With slots every 10
// min, a 10:00 slot finished at 10:25 makes 10:10 and 10:20 missed, and Run waits for 10:30.
void StationLoop::writeMissed(const QDateTime& from, const QDateTime& before, const QString& reason) {
    if (from >= before)
        return;
    WriteTransaction transaction(connection_);
    for (QDateTime slot = from; slot < before; slot = slot.addSecs(config_.everySeconds))
        for (const StationMeasurement& measurement : config_.measurements)
            if (!hasRow(measurement, slot)) {
                writeRow(measurement, slot, {}, {}, StationSchedule::kMissed, reason, 0);
                report_(QStringLiteral("%1 %2:缺测,%3").arg(SlotText(slot), measurement.name, reason));
            }
    transaction.Commit();
}

bool StationLoop::hasRow(const StationMeasurement& measurement, const QDateTime& slot) {
    const std::unique_ptr<DbStatement> found =
        databaseOf(connection_)
            .prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ? AND %3 = ? AND %4 = ?")
                         .arg(QuotedIdentifier(StationSchedule::Slots()), QuotedIdentifier(kStation),
                              QuotedIdentifier(kMeasurement), QuotedIdentifier(kSlot)));
    found->bind(1, config_.name);
    found->bind(2, measurement.name);
    found->bind(3, SlotText(slot));
    return found->step() && found->value(0).toLongLong() > 0;
}

// Opens no transaction itself: its callers hold one, so that a row stands or falls with whatever
// is written beside it. Invalid times, an empty reason and a runId of 0 are stored as null; a
// missed slot, for one, has neither start nor end.
void StationLoop::writeRow(const StationMeasurement& measurement, const QDateTime& slot, const QDateTime& start,
                           const QDateTime& end, const char* result, const QString& reason, qint64 runId) {
    const std::unique_ptr<DbStatement> insert =
        databaseOf(connection_)
            .prepare(InsertSql(StationSchedule::Slots(),
                               {kStation, kMeasurement, kSlot, QStringLiteral("开始"), QStringLiteral("结束"),
                                QStringLiteral("结果"), QStringLiteral("原因"), MeasurementLog::RunId()}));
    insert->bind(1, config_.name);
    insert->bind(2, measurement.name);
    insert->bind(3, SlotText(slot));
    insert->bind(4, start.isValid() ? QVariant(timeText(start)) : QVariant());
    insert->bind(5, end.isValid() ? QVariant(timeText(end)) : QVariant());
    insert->bind(6, QString::fromUtf8(result));
    insert->bind(7, reason.isEmpty() ? QVariant() : QVariant(reason));
    insert->bind(8, runId > 0 ? QVariant(runId) : QVariant());
    insert->step();
}
