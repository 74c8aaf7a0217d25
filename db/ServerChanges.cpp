#include "db/ServerChanges.h"

#include "db/DbError.h"
#include "db/SqlCommon.h"

#include <QJsonDocument>
#include <QJsonObject>

QString ChangeChannel() {
    return QStringLiteral("veradun_changes");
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
        notifier_->setEnabled(false);
        hub_.ChangedElsewhere();
        return;
    }
    for (const PgDatabase::Notification& notification : arrived) {
        if (notification.senderPid == ownPid_)
            continue;
        const QJsonObject change = QJsonDocument::fromJson(notification.payload.toUtf8()).object();
        const QString table = change.value(QStringLiteral("table")).toString();
        if (table.isEmpty())
            hub_.ChangedElsewhere();  // not one of ours: anything may have changed
        else
            hub_.ChangedElsewhere(table, change.value(QStringLiteral("key")).toInteger());
    }
}
