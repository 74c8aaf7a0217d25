#include "runlog/MeasurementLog.h"

#include "db/DbError.h"
#include "db/SqlCommon.h"
#include "history/Workstation.h"
#include "rights/ServerRights.h"
#include "schema/Schema.h"
#include "validity/ValidityReader.h"

#include <QDateTime>

namespace {

const TableDescription& recordTable(const QString& name) {
    if (const TableDescription* table = CoefficientTable(name))
        return *table;
    throw DbError(QStringLiteral("测量记录中的表名“%1”不是泥沙或水温。").arg(name));
}

// The columns added later that a run fills where the database has them:
// the state of the record's calibration, and what a recomputed run came from.
void addLaterColumns(Connection& connection, DbSession& db, const LoggedRun& run, const QDate& today,
                     QStringList& columns, QVariantList& values) {
    const QStringList present = ColumnsIn(db, MeasurementLog::Runs());
    const auto add = [&](const QString& column, const QVariant& value) {
        if (present.contains(column)) {
            columns << column;
            values << value;
        }
    };
    if (present.contains(QStringLiteral("率定状态"))) {
        const CalibrationValidity validity =
            ValidityOfRecord(connection, run.table, run.row.value(0).toLongLong(), today);
        add(QStringLiteral("率定状态"), validity.Text());
        if (const std::optional<CalibrationEvent>& basis = validity.basis) {
            add(Calibrations::CalibrationId(), basis->id);
            const double average = run.measurement.resultAverage;
            if ((basis->knownLow && average < *basis->knownLow) || (basis->knownHigh && average > *basis->knownHigh))
                add(QStringLiteral("超出率定范围"), QString::fromUtf8(Validity::kOutOfRange));
        }
    }
    if (run.recomputedFrom != 0)
        add(QStringLiteral("原测量ID"), run.recomputedFrom);
    if (!run.note.isEmpty())
        add(QStringLiteral("说明"), run.note);
}

qint64 insertRun(Connection& connection, DbSession& db, const LoggedRun& run, const QDate& today) {
    const TableDescription& records = recordTable(run.table);
    QStringList columns{QStringLiteral("时间"),     QStringLiteral("用户"),    QStringLiteral("计算机"),
                        QStringLiteral("来源"),     QStringLiteral("表"),      QStringLiteral("记录ID"),
                        Schema::RecordCategory(),   Schema::RecordName(),      QStringLiteral("报告"),
                        QStringLiteral("平均电压"), QStringLiteral("平均结果")};
    QVariantList values{QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                        ThisWorkstation().user,
                        ThisWorkstation().host,
                        run.source,
                        run.table,
                        run.row.value(0).toLongLong(),
                        run.row.value(1),
                        run.row.value(2),
                        run.measurement.report,
                        run.measurement.voltageAverage,
                        run.measurement.resultAverage};
    const Measurement& m = run.measurement;
    for (std::size_t c = 0; c < m.coefficients.size(); ++c) {
        columns << records.columns.at(records.firstCoefficient + static_cast<int>(c));
        values << static_cast<double>(m.coefficients[c]);
    }
    addLaterColumns(connection, db, run, today, columns, values);
    const std::unique_ptr<DbStatement> insert =
        db.prepare(InsertSql(MeasurementLog::Runs(), columns, MeasurementLog::RunId()));
    for (int i = 0; i < values.size(); ++i)
        insert->bind(i + 1, values[i]);
    insert->step();
    return insert->value(0).toLongLong();
}

qint64 writeRun(Connection& connection, DbSession& db, const LoggedRun& run, const QDate& today) {
    WriteTransaction transaction(connection);
    const qint64 id = insertRun(connection, db, run, today);
    const std::unique_ptr<DbStatement> reading =
        db.prepare(InsertSql(MeasurementLog::Readings(), {MeasurementLog::RunId(), QStringLiteral("序号"),
                                                          QStringLiteral("电压"), QStringLiteral("结果")}));
    const Measurement& m = run.measurement;
    for (std::size_t k = 0; k < m.voltages.size(); ++k) {
        reading->reset();
        reading->bind(1, id);
        reading->bind(2, static_cast<qint64>(k + 1));
        reading->bind(3, static_cast<double>(m.voltages[k]));
        reading->bind(4, m.results[k]);
        reading->step();
    }
    // Told at the commit: the log window lists the run.
    Connection::NoteWritten(*connection.SharedState(), MeasurementLog::Runs(), id, nullptr);
    transaction.Commit();
    return id;
}

}  // namespace

MeasurementKind LogEntry::Kind() const {
    return run.table == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
}

QStringList LogEntry::CoefficientNames() const {
    const TableDescription& records = recordTable(run.table);
    return records.columns.mid(records.firstCoefficient);
}

std::optional<qint64> LogMeasurement(Connection& connection, const LoggedRun& run, const QDate& today) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    if (!db.hasTable(MeasurementLog::Runs()) || !db.hasTable(MeasurementLog::Readings()))
        return std::nullopt;
    qint64 id = 0;
    WithMissingRightNamed(RightfulWrite::LogRun, [&] { id = writeRun(connection, db, run, today); });
    return id;
}

QString NotLoggedForTheAccount(const DbError& error) {
    switch (error.Cause()) {
    case DbCause::PermissionDenied:
        return error.Description();
    case DbCause::ReadOnly:
    case DbCause::FileAccessDenied:
        return QStringLiteral("这个账户不能写入数据库文件(文件或它所在的文件夹没有写权限)。");
    default:
        return QString();
    }
}

namespace {

// The latest change of each record that has a history: a run older than it
// used values the record no longer has. Both histories grouped into one
// small table, looked up once per run by table and ID, cost the list little.
QString changedSinceJoin(DbSession& db) {
    QStringList latest;
    for (const TableDescription& history : HistoryTables())
        if (db.hasTable(history.name))
            latest << QStringLiteral("SELECT '%1' AS t, %2 AS id, max(%3) AS last FROM %4 GROUP BY %2")
                          .arg(history.name.chopped(2), QuotedIdentifier(Schema::RecordId()),
                               QuotedIdentifier(QStringLiteral("时间")), QuotedIdentifier(history.name));
    if (latest.isEmpty())
        return QString();
    return QStringLiteral(" LEFT JOIN (%1) c ON c.t = r.%2 AND c.id = r.%3")
        .arg(latest.join(QStringLiteral(" UNION ALL ")), QuotedIdentifier(QStringLiteral("表")),
             QuotedIdentifier(QStringLiteral("记录ID")));
}

// A text found as typed: % and _ in it are no wildcards.
QString likeEscaped(QString part) {
    return part.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
}

QString likePattern(const QString& part) {
    return QLatin1Char('%') + likeEscaped(part) + QLatin1Char('%');
}

QString likePrefix(const QString& part) {
    return likeEscaped(part) + QLatin1Char('%');
}

QString utcStartOf(const QDate& localDate) {
    return QDateTime(localDate, QTime(0, 0)).toUTC().toString(Qt::ISODate);
}

// Every name quoted: a server folds the ASCII of an unquoted one (记录ID).
QString runColumn(const QString& name) {
    return QStringLiteral("r.") + QuotedIdentifier(name);
}

}  // namespace

LogQuery LogWhereFor(DbSession& db, const LogFilter& filter) {
    const auto column = runColumn;
    QStringList conditions;
    QVariantList parameters;
    const auto where = [&](const QString& name, const QString& test, const QVariant& value) {
        conditions << runColumn(name) + test;
        parameters << value;
    };
    if (!filter.table.isEmpty())
        where(QStringLiteral("表"), QStringLiteral(" = ?"), filter.table);
    if (!filter.category.isEmpty())
        where(Schema::RecordCategory(), QStringLiteral(" = ?"), filter.category);
    if (const QString record = filter.record.trimmed(); !record.isEmpty()) {
        bool isId = false;
        const qint64 id = record.toLongLong(&isId);
        if (isId)
            where(QStringLiteral("记录ID"), QStringLiteral(" = ?"), id);
        else
            where(Schema::RecordName(), QStringLiteral(" LIKE ? ESCAPE '\\'"), likePattern(record));
    }
    if (filter.from.isValid())
        where(QStringLiteral("时间"), QStringLiteral(" >= ?"), utcStartOf(filter.from));
    if (filter.to.isValid())
        where(QStringLiteral("时间"), QStringLiteral(" < ?"), utcStartOf(filter.to.addDays(1)));
    const QStringList present = ColumnsIn(db, MeasurementLog::Runs());
    const auto kept = [&](const QString& name) { return present.contains(name) ? column(name) : QStringLiteral("''"); };
    // The state's words begin with its name: 有效至 …, 已过期 12 天 ….
    if (!filter.calibrationState.isEmpty()) {
        conditions << kept(QStringLiteral("率定状态")) + QStringLiteral(" LIKE ? ESCAPE '\\'");
        parameters << likePrefix(filter.calibrationState);
    }
    if (filter.outOfRangeOnly) {
        conditions << kept(QStringLiteral("超出率定范围")) + QStringLiteral(" = ?");
        parameters << QString::fromUtf8(Validity::kOutOfRange);
    }
    return {conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")),
            parameters};
}

LogQuery LogQueryFor(DbSession& db, const LogFilter& filter) {
    const auto column = runColumn;
    const QStringList present = ColumnsIn(db, MeasurementLog::Runs());
    const auto kept = [&](const QString& name) { return present.contains(name) ? column(name) : QStringLiteral("''"); };
    QStringList listed;
    for (const char* name : {"测量ID", "时间", "表", "类别", "名称", "记录ID", "来源", "平均电压", "平均结果"})
        listed << column(QString::fromUtf8(name));
    const QString join = changedSinceJoin(db);
    listed
        << (join.isEmpty()
                ? QStringLiteral("''")
                : QStringLiteral("CASE WHEN %1 < c.last THEN '是' ELSE '' END").arg(column(QStringLiteral("时间")))) +
               QStringLiteral(" AS ") + QuotedIdentifier(QStringLiteral("系数已改"));
    for (const char* name : {"率定状态", "超出率定范围"})
        listed << QStringLiteral("coalesce(%1, '') AS %2")
                      .arg(kept(QString::fromUtf8(name)), QuotedIdentifier(QString::fromUtf8(name)));
    const LogQuery where = LogWhereFor(db, filter);
    const QString sql = QStringLiteral("SELECT %1 FROM %2 r%3%4 ORDER BY %5 DESC")
                            .arg(listed.join(QStringLiteral(", ")), QuotedIdentifier(MeasurementLog::Runs()), join,
                                 where.sql, column(MeasurementLog::RunId()));
    return {sql, where.parameters};
}

LogEntry ReadLogEntry(Connection& connection, qint64 id) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    const std::unique_ptr<DbStatement> runs =
        db.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                       .arg(QuotedIdentifier(MeasurementLog::Runs()), QuotedIdentifier(MeasurementLog::RunId())));
    runs->bind(1, id);
    if (!runs->step())
        throw DbError(QStringLiteral("测量记录中没有编号为 %1 的测量。").arg(id));
    // By name: the server's stamps and the columns added later stand in
    // the order the database got them, and an older one lacks some.
    QStringList names;
    for (int c = 0; c < runs->columnCount(); ++c)
        names << runs->column(c).name;
    const auto value = [&](const QString& column) {
        const qsizetype at = names.indexOf(column);
        return at < 0 ? QVariant() : runs->value(static_cast<int>(at));
    };
    LogEntry entry;
    entry.id = id;
    entry.time = QDateTime::fromString(value(QStringLiteral("时间")).toString(), Qt::ISODate);
    entry.user = value(QStringLiteral("用户")).toString();
    entry.computer = value(QStringLiteral("计算机")).toString();
    entry.serverRole = value(ServerStamp::Role()).toString();
    entry.serverTime = value(ServerStamp::Time()).toString();
    entry.calibrationState = value(QStringLiteral("率定状态")).toString();
    entry.calibrationId = value(Calibrations::CalibrationId()).toLongLong();
    entry.outOfRange = value(QStringLiteral("超出率定范围")).toString() == QString::fromUtf8(Validity::kOutOfRange);
    LoggedRun& run = entry.run;
    run.recomputedFrom = value(QStringLiteral("原测量ID")).toLongLong();
    run.note = value(QStringLiteral("说明")).toString();
    run.source = value(QStringLiteral("来源")).toString();
    run.table = value(QStringLiteral("表")).toString();
    run.row = {value(QStringLiteral("记录ID")).toString(), value(Schema::RecordCategory()).toString(),
               value(Schema::RecordName()).toString()};
    Measurement& m = run.measurement;
    m.report = value(QStringLiteral("报告")).toString();
    for (const QString& coefficient : entry.CoefficientNames())
        m.coefficients.push_back(static_cast<float>(value(coefficient).toDouble()));
    m.voltageAverage = value(QStringLiteral("平均电压")).toDouble();
    m.resultAverage = value(QStringLiteral("平均结果")).toDouble();
    const std::unique_ptr<DbStatement> readings =
        db.prepare(QStringLiteral("SELECT 电压, 结果 FROM %1 WHERE %2 = ? ORDER BY 序号")
                       .arg(QuotedIdentifier(MeasurementLog::Readings()), QuotedIdentifier(MeasurementLog::RunId())));
    readings->bind(1, id);
    while (readings->step()) {
        m.voltages.push_back(static_cast<float>(readings->value(0).toDouble()));
        m.results.push_back(readings->value(1).toDouble());
    }
    entry.since = RecordSinceRun(connection, entry);
    return entry;
}

SinceRun RecordSinceRun(Connection& connection, const LogEntry& entry) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    const qint64 recordId = entry.run.row.value(0).toLongLong();
    SinceRun since;
    const std::unique_ptr<DbStatement> record =
        db.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                       .arg(QuotedIdentifier(recordTable(entry.run.table).name), QuotedIdentifier(Schema::RecordId())));
    record->bind(1, recordId);
    since.deleted = record->step() && record->value(0).toLongLong() == 0;
    const TableDescription* history = HistoryTableOf(entry.run.table);
    if (!history || !db.hasTable(history->name))
        return since;
    // The earliest change after the run: the history row holds the values
    // the record had before it, the ones the run used.
    const std::unique_ptr<DbStatement> version =
        db.prepare(QStringLiteral("SELECT min(%1) FROM %2 WHERE %3 = ? AND %4 > ?")
                       .arg(QuotedIdentifier(QStringLiteral("历史ID")), QuotedIdentifier(history->name),
                            QuotedIdentifier(Schema::RecordId()), QuotedIdentifier(QStringLiteral("时间"))));
    version->bind(1, recordId);
    version->bind(2, entry.time.toString(Qt::ISODate));
    if (version->step() && !version->value(0).isNull())
        since.version = version->value(0).toLongLong();
    return since;
}

QString SinceRunText(const LogEntry& entry) {
    const SinceRun& since = entry.since;
    if (!since.deleted && !since.version)
        return QString();
    const QString what =
        QStringLiteral("这次测量之后,记录 %1 %2")
            .arg(entry.run.row.value(0), since.deleted ? QStringLiteral("已删除") : QStringLiteral("已修改"));
    if (!since.version)
        return what + QStringLiteral("。");
    return what + QStringLiteral(";测量所用的系数是%1历史中编号 %2 的版本。").arg(entry.run.table).arg(*since.version);
}
