/*
 * Gathers the coefficient sets a run can be recomputed with, and turns a recomputed run into texts
 * to show beside its original. Both kinds of choice, current records and history versions, are
 * read through one helper that fills sources and rows in the same pass, so a row's index also
 * picks its source. The comparison works on the two runs in memory, without the database. Its
 * numbers stay numeric in the rows and become text in a separate last step.
 */
#include "measurements/RecomputeChoices.h"

#include "calc/NumberText.h"
#include "db/DbError.h"
#include "db/SqlCommon.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"

#include <QDateTime>

namespace {

// The record's own columns a user tells records by: ID, 类别, 名称.
constexpr int kNamingColumns = 3;

// The first column selected must be the key of the source, since its number goes into the
// CoefficientSource. A negative timeColumn means that no column holds a time.
CoefficientChoices listed(Connection& connection, const QString& sql, const QStringList& headers,
                          CoefficientSource::Kind kind, int timeColumn) {
    CoefficientChoices choices;
    choices.headers = headers;
    Recordset rows;
    rows.Open(sql, connection, Recordset::adOpenKeyset, Recordset::adLockOptimistic);
    for (int row = 0; row < rows.RecordCount(); ++row) {
        QStringList texts;
        for (int position = 0; position < rows.FieldCount(); ++position)
            texts << rows.TextAt(row, position);
        if (timeColumn >= 0) {
            // Stored in UTC; the lab reads its own clock.
            const QDateTime time = QDateTime::fromString(texts[timeColumn], Qt::ISODate);
            // A time that does not parse is shown as it is stored.
            if (time.isValid())
                texts[timeColumn] = time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        choices.sources.push_back({kind, texts[0].toLongLong()});
        choices.rows << texts;
    }
    return choices;
}

// A run's table as the log holds it, which need not be one the program knows.
const TableDescription& recordsOf(const QString& table) {
    // An unknown name becomes an exception here, before either caller has put it into any SQL.
    const TableDescription* records = CoefficientTable(table);
    if (!records)
        throw DbError(QStringLiteral("表名“%1”不是泥沙或水温,没有可选的系数。").arg(table));
    return *records;
}

// Quotes each name by itself, so that the commas joined in later stay outside the quotes.
QStringList quoted(const QStringList& names) {
    QStringList quotedNames;
    for (const QString& name : names)
        quotedNames << QuotedIdentifier(name);
    return quotedNames;
}

}  // namespace

CoefficientChoices RecordChoices(Connection& connection, const QString& table) {
    const QStringList columns = recordsOf(table).columns.mid(0, kNamingColumns);
    return listed(connection,
                  QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                      .arg(quoted(columns).join(u','), QuotedIdentifier(table), QuotedIdentifier(Schema::RecordId())),
                  columns, CoefficientSource::Kind::Record, -1);
}

CoefficientChoices VersionChoices(Connection& connection, const QString& table) {
    const TableDescription& records = recordsOf(table);
    const TableDescription* history = HistoryTableOf(table);
    // Having no history is an ordinary case and gives empty headers, sources and rows, while an
    // unknown table has already thrown above.
    if (!history || !Connection::DatabaseOf(*connection.SharedState()).hasTable(history->name))
        return {};
    const QString key = QStringLiteral("历史ID");
    // The history row's own key comes first, because one record can have several versions and its
    // ID would not tell them apart. 时间 is at index 1, the timeColumn passed below, so the two must
    // change together.
    const QStringList columns =
        QStringList{key, QStringLiteral("时间"), QStringLiteral("操作")} + records.columns.mid(0, kNamingColumns);
    return listed(connection,
                  QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 DESC")
                      .arg(quoted(columns).join(u','), QuotedIdentifier(history->name), QuotedIdentifier(key)),
                  columns, CoefficientSource::Kind::Version, 1);
}

// A single widened to double carries extra digits: 0.1 would print in 15 digits as
// 0.100000001490116. Narrowing it back first gives 0.1.
QString ResultText(MeasurementKind kind, double result) {
    return kind == MeasurementKind::Sediment ? NumberText(result) : NumberText(static_cast<float>(result));
}

QStringList ComparisonHeaders() {
    return {QStringLiteral("序号"), QStringLiteral("电压"), QStringLiteral("原结果"), QStringLiteral("新结果"),
            QStringLiteral("差值(新−原)")};
}

std::vector<ComparisonRow> ComparisonRows(const RecomputedRun& recomputed) {
    const Measurement& before = recomputed.original.run.measurement;
    const Measurement& after = recomputed.run.measurement;
    std::vector<ComparisonRow> rows;
    // Stops at the shorter of the new voltages and the original results. The new results are
    // indexed by the same k, so they must be at least as many as the new voltages.
    for (std::size_t k = 0; k < after.voltages.size() && k < before.results.size(); ++k)
        rows.push_back({QString::number(k + 1), after.voltages[k], before.results[k], after.results[k]});
    // Added even when there are no readings, so n compared readings give n + 1 rows.
    rows.push_back({QStringLiteral("平均值"), static_cast<float>(after.voltageAverage), before.resultAverage,
                    after.resultAverage});
    return rows;
}

// The difference is taken between the full doubles and only then rounded for display, so it can
// differ in the last digit from the difference of the two printed results.
QStringList ComparisonTexts(MeasurementKind kind, const ComparisonRow& row) {
    return {row.label, NumberText(row.voltage), ResultText(kind, row.original), ResultText(kind, row.recomputed),
            ResultText(kind, row.Difference())};
}

QStringList CoefficientHeaders(const RecomputedRun& recomputed) {
    return QStringList{QStringLiteral("系数"), Schema::RecordId(), Schema::RecordName()} +
           recomputed.original.CoefficientNames();
}

QList<QStringList> CoefficientRows(const RecomputedRun& recomputed) {
    const auto row = [](const QString& which, const LoggedRun& run) {
        // Positions 0 and 2 of the record's row are its ID and 名称; 类别 between them is left out.
        // The order must match CoefficientHeaders.
        QStringList texts{which, run.row.value(0), run.row.value(2)};
        for (const float coefficient : run.measurement.coefficients)
            texts << NumberText(coefficient);
        return texts;
    };
    return {row(QStringLiteral("原"), recomputed.original.run), row(QStringLiteral("新"), recomputed.run)};
}
