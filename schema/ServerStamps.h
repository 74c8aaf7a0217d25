#pragma once

#include <QStringList>

class PgDatabase;

// On a server, who wrote a row of the history, the log or the calibrations
// and when is not the client's to say: a trigger overwrites the row's
// 服务器角色 and 服务器时间 (Schema.h, ServerStamp) with session_user and
// the server's now(), beside the account and computer the program reports.
// A role that may only add rows can neither set them nor change them later.

// Adds the two columns (empty in the rows already there), the stamping
// function and the triggers to the optional tables the database has; run
// again, it changes nothing. Returns the tables that lacked them. Inside a
// transaction.
QStringList PrepareServerStamps(PgDatabase& db);
// The optional tables the database has whose rows are not stamped by the
// server (a column or the trigger missing).
QStringList TablesWithoutStamps(PgDatabase& db);
