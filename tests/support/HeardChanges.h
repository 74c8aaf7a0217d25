#pragma once

#include "db/ChangeHub.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <vector>

// Every delivery a hub makes, as a window would hear it.
class HeardChanges {
public:
    explicit HeardChanges(ChangeHub& hub) {
        QObject::connect(&hub, &ChangeHub::Changed, &context_,
                         [this](const DataChanges& changes) { heard_.push_back(changes); });
    }
    const std::vector<DataChanges>& heard() const { return heard_; }
    std::size_t count() const { return heard_.size(); }
    const DataChanges& last() const { return heard_.back(); }
    // The rows of every delivery so far, as "table key" texts.
    QStringList rows() const {
        QStringList texts;
        for (const DataChanges& changes : heard_)
            for (const auto& [table, key] : changes.rows)
                texts << QStringLiteral("%1 %2").arg(table).arg(key);
        return texts;
    }
    void clear() { heard_.clear(); }

private:
    QObject context_;
    std::vector<DataChanges> heard_;
};

// How often the event loop wakes up while nothing happens for the given
// time: a program that polls wakes at every tick of its timer, one that
// waits on its sockets and files only for the one timer that ends the wait.
inline int WakeupsWhileIdle(int milliseconds) {
    int wakeups = 0;
    QEventLoop loop;
    const QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return wakeups;
}
