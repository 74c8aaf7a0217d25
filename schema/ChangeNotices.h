#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class PgDatabase;

// Every committed change of a coefficient record, a category, a calibration
// or a check is told on the server's change channel (db/ServerChanges.h) by
// a trigger on each of those tables.

// The tables whose changes are told, each with the column that keys it.
struct NoticedTable {
    QString table;
    QString key;
};
const std::vector<NoticedTable>& NoticedTables();

// Creates or replaces the notifying function and the triggers of the
// tables the database has; run again, it changes nothing. Inside a
// transaction.
void PrepareChangeNotices(PgDatabase& db);
// The tables that have no notifying trigger: their changes reach other
// workstations only at 刷新.
QStringList TablesWithoutNotices(PgDatabase& db);
