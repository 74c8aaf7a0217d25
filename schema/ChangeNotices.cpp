/*
 * Sets up PostgreSQL triggers that send a JSON notice with the table name and row key for each row
 * inserted, updated or deleted. PrepareChangeNotices creates the shared function first, because
 * every trigger refers to it, then a trigger per listed table the database has.
 * TablesWithoutNotices looks those triggers up by name. Both walk NoticedTables, so a table added
 * to that list is set up and checked alike.
 */
#include "schema/ChangeNotices.h"

#include "db/PgDatabase.h"
#include "db/ServerChanges.h"
#include "db/SqlCommon.h"
#include "schema/Schema.h"

namespace {

const QString kFunction = QStringLiteral("veradun_notify_change");

// The key is read from the row as JSON, so that one function serves every
// table whatever its key column is called; a deleted row is named by what
// it was.
QString functionSql() {
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
               "DECLARE changed record;\n"
               "BEGIN\n"
               "  IF TG_OP = 'DELETE' THEN changed := OLD; ELSE changed := NEW; END IF;\n"
               "  PERFORM pg_notify(%2, json_build_object('table', TG_TABLE_NAME,\n"
               "                                          'key', to_jsonb(changed) -> TG_ARGV[0])::text);\n"
               "  RETURN NULL;\n"
               "END\n"
               "$body$")
        .arg(kFunction, QuotedLiteral(ChangeChannel()));
}

QString triggerSql(const NoticedTable& noticed) {
    // %1 stands twice because the trigger and the function share one name; PostgreSQL keeps
    // trigger names per table, so each table can have its own. The key column goes in as a quoted
    // literal, since trigger arguments are strings, and reaches the function as TG_ARGV[0].
    return QStringLiteral(
               "CREATE OR REPLACE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 "
               "FOR EACH ROW EXECUTE FUNCTION %1(%3)")
        .arg(kFunction, QuotedIdentifier(noticed.table), QuotedLiteral(noticed.key));
}

}  // namespace

const std::vector<NoticedTable>& NoticedTables() {
    static const std::vector<NoticedTable> tables = {
        {Schema::SedimentRecords(), Schema::RecordId()},
        {Schema::WaterTempRecords(), Schema::RecordId()},
        {Schema::SedimentCategories(), Schema::CategoryId()},
        {Schema::WaterTempCategories(), Schema::CategoryId()},
        // What the state of a record's calibration is read from.
        {Calibrations::Records(), Calibrations::CalibrationId()},
        {Validity::Checks(), Validity::CheckId()},
    };
    return tables;
}

void PrepareChangeNotices(PgDatabase& db) {
    db.exec(functionSql());
    for (const NoticedTable& noticed : NoticedTables())
        if (db.hasTable(noticed.table))
            db.exec(triggerSql(noticed));
}

QStringList TablesWithoutNotices(PgDatabase& db) {
    QStringList missing;
    for (const NoticedTable& noticed : NoticedTables()) {
        const PgResult found = db.query(QStringLiteral("SELECT count(*) FROM pg_trigger "
                                                       "WHERE tgrelid = to_regclass($1) AND tgname = $2"),
                                        {QuotedIdentifier(noticed.table), kFunction});
        // to_regclass gives null for an absent table, so the count is 0 there too; hasTable keeps
        // such a table off the list.
        if (db.hasTable(noticed.table) && found.value(0, 0).toLongLong() == 0)
            missing << noticed.table;
    }
    return missing;
}
