/*
 * Stores a finished measurement as one run row and a row for each of its readings.
 * LogMeasurement() checks for both tables, then insertRun() writes the run and returns its new id,
 * which every reading row carries. Both inserts get their text from insertSql(), and the schema's
 * table description decides which coefficient columns a run fills.
 */
#include "data/MeasurementLog.h"

#include "data/DbError.h"
#include "data/HistoryRecorder.h"
#include "data/Schema.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Tables without coefficient columns have a negative firstCoefficient and are refused like unknown
// names, so callers can use firstCoefficient as an index straight away.
const TableDescription& recordTable(const QString& name) {
    const auto found =
        std::find_if(DatabaseTables().begin(), DatabaseTables().end(),
                     [&](const TableDescription& table) { return table.name == name && table.firstCoefficient >= 0; });
    if (found == DatabaseTables().end())
        throw DbError(QStringLiteral("测量记录中的表名“%1”不是泥沙或水温。").arg(name));
    return *found;
}

// Makes one "?" for each column, in the same order. Columns a and b with returning id give INSERT
// INTO … (a,b) VALUES (?,?) RETURNING id, with the names quoted.
QString insertSql(const QString& table, const QStringList& columns, const QString& returning = QString()) {
    QStringList quoted;
    for (const QString& column : columns)
        quoted << QuotedIdentifier(column);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4")
        .arg(QuotedIdentifier(table), quoted.join(QLatin1Char(',')),
             QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')),
             returning.isEmpty() ? QString() : QStringLiteral(" RETURNING ") + QuotedIdentifier(returning));
}

qint64 insertRun(DbSession& db, const LoggedRun& run) {
    const TableDescription& records = recordTable(run.table);
    QStringList columns{QStringLiteral("时间"),     QStringLiteral("用户"),    QStringLiteral("计算机"),
                        QStringLiteral("来源"),     QStringLiteral("表"),      QStringLiteral("记录ID"),
                        Schema::RecordCategory(),   Schema::RecordName(),      QStringLiteral("报告"),
                        QStringLiteral("平均电压"), QStringLiteral("平均结果")};
    // Values are matched to columns by position alone, so a change to one list needs the same
    // change in the other. A cell missing from run.row yields an empty text, and a missing ID
    // yields 0.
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
    // The coefficients take the columns from firstCoefficient on: if that is 3, coefficient 0 goes
    // to column 3 and coefficient 1 to column 4. There must not be more coefficients than such
    // columns.
    for (std::size_t c = 0; c < m.coefficients.size(); ++c) {
        columns << records.columns.at(records.firstCoefficient + static_cast<int>(c));
        values << static_cast<double>(m.coefficients[c]);
    }
    const std::unique_ptr<DbStatement> insert =
        db.prepare(insertSql(MeasurementLog::Runs(), columns, MeasurementLog::RunId()));
    for (int i = 0; i < values.size(); ++i)
        insert->bind(i + 1, values[i]);
    // The step runs the insert and stands on the RETURNING row, from which the id is then read.
    insert->step();
    return insert->value(0).toLongLong();
}

}  // namespace

// Any table name other than the sediment one counts as water temperature, without an error;
// CoefficientNames() throws a DbError for a name it does not know.
MeasurementKind LogEntry::Kind() const {
    return run.table == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
}

QStringList LogEntry::CoefficientNames() const {
    const TableDescription& records = recordTable(run.table);
    return records.columns.mid(records.firstCoefficient);
}

bool LogMeasurement(Connection& connection, const LoggedRun& run) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    if (!db.hasTable(MeasurementLog::Runs()) || !db.hasTable(MeasurementLog::Readings()))
        return false;
    WriteTransaction transaction(connection);
    // The run goes first because its readings need its id.
    const qint64 id = insertRun(db, run);
    const std::unique_ptr<DbStatement> reading =
        db.prepare(insertSql(MeasurementLog::Readings(), {MeasurementLog::RunId(), QStringLiteral("序号"),
                                                          QStringLiteral("电压"), QStringLiteral("结果")}));
    const Measurement& m = run.measurement;
    // The readings are numbered from 1. results must hold at least as many entries as voltages,
    // whose size sets the count.
    for (std::size_t k = 0; k < m.voltages.size(); ++k) {
        // A statement that has been stepped must be reset before it runs again; on a server
        // connection a further step() would otherwise just move on in the old result and insert
        // nothing.
        reading->reset();
        reading->bind(1, id);
        reading->bind(2, static_cast<qint64>(k + 1));
        reading->bind(3, static_cast<double>(m.voltages[k]));
        reading->bind(4, m.results[k]);
        reading->step();
    }
    // Committing after the last reading makes the run and its readings permanent together.
    transaction.Commit();
    return true;
}
