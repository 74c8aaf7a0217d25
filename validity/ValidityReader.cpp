/*
 * Fetches the rule, calibrations and checks from the database and passes them to ValidityOf, which
 * does the judging. One record and the whole database go through the same two event queries, which
 * differ only in an optional condition and return events grouped by table name and record ID.
 * ValidityOfEveryRecord loads those groups once and looks each record up in them, so the number of
 * queries does not grow with the records.
 */
#include "validity/ValidityReader.h"

#include "db/DbError.h"
#include "db/DbSession.h"
#include "db/SqlCommon.h"
#include "schema/Schema.h"

#include <map>
#include <utility>

namespace {

using RecordKey = std::pair<QString, qint64>;

DbSession& sessionOf(Connection& connection) {
    return Connection::DatabaseOf(*connection.SharedState());
}

QString column(const QString& name) {
    return QuotedIdentifier(name);
}

// A column that may be missing in an older database, or NULL in its place.
QString columnOrNull(const QStringList& present, const QString& name) {
    // Selecting NULL in its place keeps the later columns at their positions, so the reading code
    // needs no second form.
    return present.contains(name) ? column(name) : QStringLiteral("NULL");
}

std::optional<double> numberOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toDouble();
}

// Text that is not an ISO time gives an invalid QDateTime, not an error.
QDateTime timeOf(const QVariant& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// Starts with a space because the queries append it directly to the table name. Its two
// placeholders are filled by bindRecord, which must be given the same oneRecord.
QString recordCondition(bool oneRecord) {
    return oneRecord ? QStringLiteral(" WHERE %1 = ? AND %2 = ?")
                           .arg(column(QStringLiteral("表")), column(QStringLiteral("记录ID")))
                     : QString();
}

// Without the condition the statement has no placeholders, so nothing may be bound.
void bindRecord(DbStatement& statement, bool oneRecord, const QString& table, qint64 recordId) {
    if (!oneRecord)
        return;
    statement.bind(1, table);
    statement.bind(2, recordId);
}

// The calibrations of one record, or of all (oneRecord false), by record.
std::map<RecordKey, std::vector<CalibrationEvent>> calibrationEvents(DbSession& db, bool oneRecord,
                                                                     const QString& table, qint64 recordId) {
    std::map<RecordKey, std::vector<CalibrationEvent>> events;
    const QStringList present = ColumnsIn(db, Calibrations::Records());
    if (present.isEmpty())
        return events;
    // Newest first is what CalibrationEventsOf hands on to its callers; ValidityOf itself does not
    // depend on the order.
    const std::unique_ptr<DbStatement> select = db.prepare(
        QStringLiteral("SELECT %1, %2, %3, %4, %5, %6, %7 FROM %8%9 ORDER BY %2 DESC, %1 DESC")
            .arg(column(Calibrations::CalibrationId()), column(QStringLiteral("时间")),
                 columnOrNull(present, QStringLiteral("类型")), column(QStringLiteral("已知值下限")),
                 column(QStringLiteral("已知值上限")), column(QStringLiteral("表")), column(QStringLiteral("记录ID")),
                 column(Calibrations::Records()), recordCondition(oneRecord)));
    bindRecord(*select, oneRecord, table, recordId);
    while (select->step()) {
        CalibrationEvent event;
        event.id = select->value(0).toLongLong();
        event.time = timeOf(select->value(1));
        event.kind = select->value(2).toString();
        // A NULL kind, from an empty cell or a missing column, arrives as an empty string. Taken
        // as a full calibration, it renews the validity.
        if (event.kind.isEmpty())
            event.kind = QString::fromUtf8(CalibrationKind::kCalibrated);
        event.knownLow = numberOf(select->value(3));
        event.knownHigh = numberOf(select->value(4));
        // The first event of a record creates its list, and later ones keep the order of the
        // query.
        events[{select->value(5).toString(), select->value(6).toLongLong()}].push_back(event);
    }
    return events;
}

// Works as calibrationEvents does, with the condition and its bindings shared. A conclusion counts
// as passed unless it is exactly the failed text, so an empty one passes.
std::map<RecordKey, std::vector<CheckEvent>> checkEvents(DbSession& db, bool oneRecord, const QString& table,
                                                         qint64 recordId) {
    std::map<RecordKey, std::vector<CheckEvent>> events;
    if (!db.hasTable(Validity::Checks()))
        return events;
    const std::unique_ptr<DbStatement> select =
        db.prepare(QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM %6%7 ORDER BY %2 DESC, %1 DESC")
                       .arg(column(Validity::CheckId()), column(QStringLiteral("时间")), column(QStringLiteral("结论")),
                            column(QStringLiteral("表")), column(QStringLiteral("记录ID")), column(Validity::Checks()),
                            recordCondition(oneRecord)));
    bindRecord(*select, oneRecord, table, recordId);
    while (select->step())
        events[{select->value(3).toString(), select->value(4).toLongLong()}].push_back(
            {select->value(0).toLongLong(), timeOf(select->value(1)),
             select->value(2).toString() != QString::fromUtf8(Validity::kFailed)});
    return events;
}

// An empty cell takes the fallback, while 0 and 100000 are both still accepted and -1 throws. The
// range is tested on the 64-bit value, before the cast to int could cut it short.
int daysOf(const QVariant& value, int fallback, const QString& table, const QString& name) {
    if (!value.isValid() || value.isNull())
        return fallback;
    const qint64 days = value.toLongLong();
    if (days < 0 || days > 100000)
        throw DbError(QStringLiteral("率定规则中表 %1 的%2(%3)不能用。").arg(table, name).arg(days));
    return static_cast<int>(days);
}

}  // namespace

ValidityRule RuleOf(Connection& connection, const QString& table) {
    ValidityRule rule;
    DbSession& db = sessionOf(connection);
    if (!db.hasTable(Validity::Rules()))
        return rule;
    // Only the first row is read, so if a table has several rules the one with the highest ID
    // applies.
    const std::unique_ptr<DbStatement> select =
        db.prepare(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = ? ORDER BY %7 DESC")
                       .arg(column(QStringLiteral("有效天数")), column(QStringLiteral("检查允许误差")),
                            column(QStringLiteral("误差方式")), column(QStringLiteral("检查间隔天数")),
                            column(Validity::Rules()), column(QStringLiteral("表")), column(QStringLiteral("规则ID"))));
    select->bind(1, table);
    if (!select->step())
        return rule;
    // Each cell overrides its own default, so a row with only the days filled in keeps the default
    // error limit and mode.
    rule.validDays = daysOf(select->value(0), rule.validDays, table, QStringLiteral("有效天数"));
    rule.checkIntervalDays = daysOf(select->value(3), rule.checkIntervalDays, table, QStringLiteral("检查间隔天数"));
    if (const std::optional<double> allowed = numberOf(select->value(1))) {
        // Written as a negated comparison so that NaN is rejected along with negative numbers.
        if (!(*allowed >= 0))
            throw DbError(QStringLiteral("率定规则中表 %1 的检查允许误差(%2)不能用。").arg(table).arg(*allowed));
        rule.allowedError = *allowed;
    }
    // An empty mode leaves the default, relative; any other text has to match one of the two names
    // exactly.
    if (const QString kind = select->value(2).toString(); !kind.isEmpty()) {
        if (kind != QString::fromUtf8(Validity::kAbsolute) && kind != QString::fromUtf8(Validity::kRelative))
            throw DbError(QStringLiteral("率定规则中表 %1 的误差方式“%2”不是“绝对”或“相对”。").arg(table, kind));
        rule.relativeError = kind == QString::fromUtf8(Validity::kRelative);
    }
    return rule;
}

// The condition admits a single table and ID, so the map has at most one entry and the first is
// the record's own.
std::vector<CalibrationEvent> CalibrationEventsOf(Connection& connection, const QString& table, qint64 recordId) {
    auto events = calibrationEvents(sessionOf(connection), true, table, recordId);
    return events.empty() ? std::vector<CalibrationEvent>{} : std::move(events.begin()->second);
}

std::vector<CheckEvent> ChecksOf(Connection& connection, const QString& table, qint64 recordId) {
    auto events = checkEvents(sessionOf(connection), true, table, recordId);
    return events.empty() ? std::vector<CheckEvent>{} : std::move(events.begin()->second);
}

// Ends in the same ValidityOf as the listing of all records, so both judge a record alike.
CalibrationValidity ValidityOfRecord(Connection& connection, const QString& table, qint64 recordId,
                                     const QDate& today) {
    return ValidityOf(CalibrationEventsOf(connection, table, recordId), ChecksOf(connection, table, recordId),
                      RuleOf(connection, table), today);
}

std::vector<RecordValidity> ValidityOfEveryRecord(Connection& connection, const QDate& today) {
    DbSession& db = sessionOf(connection);
    // With oneRecord false the table and ID arguments are ignored.
    const auto calibrations = calibrationEvents(db, false, {}, 0);
    const auto checks = checkEvents(db, false, {}, 0);
    std::vector<RecordValidity> found;
    for (const QString& table : {Schema::SedimentRecords(), Schema::WaterTempRecords()}) {
        // Read once per table and applied to all its records. A rule that cannot be used throws
        // here and ends the whole listing, not just this table's part.
        const ValidityRule rule = RuleOf(connection, table);
        const std::unique_ptr<DbStatement> records =
            db.prepare(QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY %1")
                           .arg(column(Schema::RecordId()), column(Schema::RecordCategory()),
                                column(Schema::RecordName()), column(table)));
        while (records->step()) {
            RecordValidity record{
                table, records->value(0).toLongLong(), records->value(1).toString(), records->value(2).toString(), {}};
            // A record missing from a map has no events of that sort and is judged with an empty
            // list; missing from both, it comes out as Uncalibrated. Events whose record no longer
            // has a row are never looked up.
            const auto calibrated = calibrations.find({table, record.id});
            const auto checked = checks.find({table, record.id});
            record.validity =
                ValidityOf(calibrated == calibrations.end() ? std::vector<CalibrationEvent>{} : calibrated->second,
                           checked == checks.end() ? std::vector<CheckEvent>{} : checked->second, rule, today);
            found.push_back(std::move(record));
        }
    }
    return found;
}
