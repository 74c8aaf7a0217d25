/*
 * Gathers reported changes into one pending batch and emits it as a single Changed signal from a
 * queued call, so a burst of writes reaches the subscribers once.
 */
#include "db/ChangeHub.h"

#include <QCoreApplication>

bool DataChanges::Touches(const QStringList& shown) const {
    if (everything)
        return true;
    for (const QString& table : shown)
        if (tables.contains(table))
            return true;
    return false;
}

bool DataChanges::OnlyBy(const QObject* writer) const {
    // The set holds a writer once however many rows it wrote; a nullptr entry beside it makes the
    // size 2 and the answer false.
    return !everything && writers.size() == 1 && writers.contains(writer);
}

ChangeHub::ChangeHub(QObject* parent) : QObject(parent) {}

void ChangeHub::Written(const QString& table, qint64 key, const QObject* writer) {
    pending_.tables.insert(table);
    pending_.rows.emplace_back(table, key);
    pending_.writers.insert(writer);
    schedule();
}

void ChangeHub::ChangedElsewhere(const QString& table, qint64 key) {
    Written(table, key, nullptr);
}

void ChangeHub::ChangedElsewhere() {
    pending_.everything = true;
    pending_.writers.insert(nullptr);
    schedule();
}

// Without an event loop nobody listens: nothing is kept for later.
void ChangeHub::schedule() {
    if (scheduled_)
        return;
    if (!QCoreApplication::instance()) {
        pending_ = DataChanges();
        return;
    }
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &ChangeHub::deliver, Qt::QueuedConnection);
}

void ChangeHub::deliver() {
    // Cleared and emptied before the signal, so a slot that reports a change starts a new batch
    // with its own delivery.
    scheduled_ = false;
    const DataChanges changes = std::exchange(pending_, DataChanges());
    emit Changed(changes);
}
