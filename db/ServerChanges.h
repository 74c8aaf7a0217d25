#pragma once

#include "db/ChangeHub.h"
#include "db/PgDatabase.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// On a server, committed changes are told by the server itself: the
// database's triggers notify one channel with the table and the row's key
// ({"table": "泥沙", "key": 3}), which the server delivers at the commit,
// whoever made it (this program, another workstation, psql). Which tables
// notify is the schema's business (schema/ChangeNotices.h); this is the
// channel and the listening.
QString ChangeChannel();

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
