#pragma once

#include "data/ChangeHub.h"
#include "data/PgDatabase.h"

#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <memory>

// On a server, every committed change of a coefficient record or a
// category is told by the server itself: a trigger on each of those tables
// notifies one channel of the database with the table and the row's key
// ({"table": "泥沙", "key": 3}), which the server delivers at the commit,
// whoever made it (this program, another workstation, psql).
QString ChangeChannel();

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

// A second connection that only listens, so that the statements of the
// one the windows use are never disturbed: its socket is watched by the
// event loop, and the notifications it brings are told to the hub. Those
// sent by the program's own connection are left out: the program told its
// windows of them itself at the commit. Nothing runs between changes.
class ServerChangeListener : public QObject, public ChangeWatcher {
    Q_OBJECT
public:
    // ownPid: the server process of the program's own connection.
    ServerChangeListener(const QString& uri, int ownPid, ChangeHub& hub);
    bool Lost() const override { return !notifier_->isEnabled(); }

private:
    void read();

    PgDatabase db_;
    int ownPid_;
    ChangeHub& hub_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
