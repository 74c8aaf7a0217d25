/*
 * Judges a reading of a standard against a table's rule and stores the outcome. Judged has to run
 * before SaveStandardCheck, which writes error, allowed and passed as it finds them. The insert
 * runs in its own write transaction, and the new row's ID is handed back only after the commit.
 */
#include "validity/StandardCheck.h"

#include "db/DbError.h"
#include "db/DbSession.h"
#include "db/SqlCommon.h"
#include "history/Workstation.h"
#include "rights/ServerRights.h"
#include "schema/Schema.h"

#include <QDateTime>

#include <cmath>

StandardCheck Judged(StandardCheck check, const ValidityRule& rule) {
    check.error = check.computed - check.known;
    // With 5 percent and a known value of 2.0 the limit is 0.1, so a computed 1.92 (error -0.08)
    // passes. The absolute value keeps the limit from turning negative for a negative known value.
    check.allowed = rule.relativeError ? rule.allowedError * std::fabs(check.known) / 100 : rule.allowedError;
    // A NaN error or limit makes this comparison false, so such a check fails.
    check.passed = std::fabs(check.error) <= check.allowed;
    return check;
}

qint64 SaveStandardCheck(Connection& connection, const StandardCheck& check) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    // Refused before a transaction is opened.
    if (!db.hasTable(Validity::Checks()))
        throw DbError(QStringLiteral("数据库没有表 %1,率定检查没有保存。请先用 veradun-dbtool upgrade 添加。")
                          .arg(Validity::Checks()));
    // Relies on the checks table being the last of ValidityTables. Its first column is left out
    // because the ID is not supplied here but read back from the insert.
    const TableDescription& checks = ValidityTables().back();
    const QStringList columns = checks.columns.mid(1);
    // Matched to columns by position alone, so a column added to or moved in the schema needs the
    // same change here. A blank note is stored as NULL.
    const QVariantList values{QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                              ThisWorkstation().user,
                              ThisWorkstation().host,
                              check.table,
                              check.recordId,
                              check.known,
                              check.voltage,
                              static_cast<qint64>(check.readings),
                              check.computed,
                              check.error,
                              check.allowed,
                              QString::fromUtf8(check.passed ? Validity::kPassed : Validity::kFailed),
                              check.note.trimmed().isEmpty() ? QVariant() : QVariant(check.note.trimmed())};
    qint64 id = 0;
    try {
        WriteTransaction transaction(connection);
        {
            // Done with before the COMMIT, which a statement still open would hold up.
            const std::unique_ptr<DbStatement> insert =
                db.prepare(InsertSql(Validity::Checks(), columns, Validity::CheckId()));
            for (int i = 0; i < values.size(); ++i)
                insert->bind(i + 1, values[i]);
            // One step both runs the insert and makes the new ID readable as value 0.
            insert->step();
            id = insert->value(0).toLongLong();
        }
        transaction.Commit();
    } catch (const DbError& error) {
        // Only a denied permission is reworded, to name the role needed; other errors go on
        // unchanged.
        if (error.Cause() == DbCause::PermissionDenied)
            throw DbError(DbCause::PermissionDenied,
                          QStringLiteral("没有保存率定检查的权限(需要 %1 角色),率定检查没有保存。")
                              .arg(RoleName(ServerRole::Edit)));
        throw;
    }
    return id;
}
