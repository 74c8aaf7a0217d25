#include "schema/ServerStamps.h"

#include "db/PgDatabase.h"
#include "db/SqlCommon.h"
#include "schema/Schema.h"

namespace {

const QString kFunction = QStringLiteral("veradun_stamp_row");

// The search path is fixed so that no schema a client can write to puts a
// now() or a session_user of its own before the server's.
QString functionSql() {
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog AS "
               "$body$\n"
               "BEGIN\n"
               "  NEW.%2 := session_user;\n"
               "  NEW.%3 := to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"');\n"
               "  RETURN NEW;\n"
               "END\n"
               "$body$")
        .arg(kFunction, QuotedIdentifier(ServerStamp::Role()), QuotedIdentifier(ServerStamp::Time()));
}

QString columnsSql(const QString& table) {
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 text, ADD COLUMN IF NOT EXISTS %3 text")
        .arg(QuotedIdentifier(table), QuotedIdentifier(ServerStamp::Role()), QuotedIdentifier(ServerStamp::Time()));
}

QString triggerSql(const QString& table) {
    return QStringLiteral("CREATE OR REPLACE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
        .arg(kFunction, QuotedIdentifier(table));
}

bool isStamped(PgDatabase& db, const QString& table) {
    const PgResult found = db.query(
        QStringLiteral("SELECT (SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass($1) AND tgname = $2 "
                       "AND tgenabled <> 'D'), "
                       "(SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass($1) AND attname IN ($3, $4) "
                       "AND NOT attisdropped)"),
        {QuotedIdentifier(table), kFunction, ServerStamp::Role(), ServerStamp::Time()});
    return found.value(0, 0).toLongLong() == 1 && found.value(0, 1).toLongLong() == 2;
}

// The tables whose rows say who did something: the history, the log, the
// calibrations and the checks. The rules are settings, changed in place.
QStringList stampedTablesPresent(PgDatabase& db) {
    QStringList tables;
    for (const TableDescription& table : OptionalTables())
        if (table.name != Validity::Rules() && db.hasTable(table.name))
            tables << table.name;
    return tables;
}

}  // namespace

QStringList PrepareServerStamps(PgDatabase& db) {
    const QStringList lacking = TablesWithoutStamps(db);
    // Columns already there are only a notice, which would go to the
    // terminal on every upgrade.
    db.exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
    db.exec(functionSql());
    for (const QString& table : stampedTablesPresent(db)) {
        db.exec(columnsSql(table));
        db.exec(triggerSql(table));
    }
    return lacking;
}

QStringList TablesWithoutStamps(PgDatabase& db) {
    QStringList missing;
    for (const QString& table : stampedTablesPresent(db))
        if (!isStamped(db, table))
            missing << table;
    return missing;
}
