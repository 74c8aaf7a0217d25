/*
 * Installs database triggers that announce row changes on one notification channel, and turns what
 * arrives there into calls on the ChangeHub. PrepareChangeNotices and TablesWithoutNotices walk
 * the same table list, while ServerChangeListener reads the channel over its own connection. The
 * payload's table and key fields tie the two ends together, so functionSql and read must change
 * together.
 */
#include "data/ServerChanges.h"

#include "data/DbError.h"
#include "data/Schema.h"
#include "data/SqlCommon.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Names both the function and the trigger on each table. TablesWithoutNotices finds triggers by
// it, so after a rename the old ones would stay in a prepared database and fire as well.
const QString kFunction = QStringLiteral("veradun_notify_change");

// The key is read from the row as JSON, so that one function serves every
// table whatever its key column is called; a deleted row is named by what
// it was.
QString functionSql() {
    // The return value of an AFTER row trigger is ignored, so NULL cancels nothing. An update that
    // alters the key announces only the new one.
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

// The key column's name travels as the trigger's argument and reaches the function as TG_ARGV[0].
QString triggerSql(const NoticedTable& noticed) {
    return QStringLiteral(
               "CREATE OR REPLACE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 "
               "FOR EACH ROW EXECUTE FUNCTION %1(%3)")
        .arg(kFunction, QuotedIdentifier(noticed.table), QuotedLiteral(noticed.key));
}

}  // namespace

QString ChangeChannel() {
    return QStringLiteral("veradun_changes");
}

const std::vector<NoticedTable>& NoticedTables() {
    static const std::vector<NoticedTable> tables = {
        {Schema::SedimentRecords(), Schema::RecordId()},
        {Schema::WaterTempRecords(), Schema::RecordId()},
        {Schema::SedimentCategories(), Schema::CategoryId()},
        {Schema::WaterTempCategories(), Schema::CategoryId()},
    };
    return tables;
}

void PrepareChangeNotices(PgDatabase& db) {
    // The function must exist before a trigger can name it.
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
        // to_regclass gives NULL for an absent table, so the count is 0 there too; hasTable keeps
        // such a table off the list.
        if (db.hasTable(noticed.table) && found.value(0, 0).toLongLong() == 0)
            missing << noticed.table;
    }
    return missing;
}

ServerChangeListener::ServerChangeListener(const QString& uri, int ownPid, ChangeHub& hub)
    : db_(uri), ownPid_(ownPid), hub_(hub) {
    db_.exec(QStringLiteral("LISTEN ") + QuotedIdentifier(ChangeChannel()));
    notifier_ = std::make_unique<QSocketNotifier>(db_.socket(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ServerChangeListener::read);
}

// A lost connection tells nothing more: the windows are told once that
// anything may have changed, and 刷新 reads what the server holds.
void ServerChangeListener::read() {
    std::vector<PgDatabase::Notification> arrived;
    try {
        arrived = db_.takeNotifications();
    } catch (const DbError&) {
        // A closed socket stays readable, so an enabled notifier would fire again and again.
        // Lost() also reads this flag.
        notifier_->setEnabled(false);
        hub_.ChangedElsewhere();
        return;
    }
    for (const PgDatabase::Notification& notification : arrived) {
        if (notification.senderPid == ownPid_)
            continue;
        // A payload that is not a JSON object parses to an empty one, which leaves the table name
        // empty below.
        const QJsonObject change = QJsonDocument::fromJson(notification.payload.toUtf8()).object();
        const QString table = change.value(QStringLiteral("table")).toString();
        if (table.isEmpty())
            hub_.ChangedElsewhere();  // not one of ours: anything may have changed
        else
            hub_.ChangedElsewhere(table, change.value(QStringLiteral("key")).toInteger());
    }
}
