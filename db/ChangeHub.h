#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// What changed in the database since the windows last heard: the rows this
// program committed, with the record sets that wrote them, and what other
// workstations or programs changed.
struct DataChanges {
    // Another program wrote to the file, which does not say what: anything
    // may have changed.
    bool everything = false;
    QSet<QString> tables;
    std::vector<std::pair<QString, qint64>> rows;  // table and key, in the order heard
    // The record sets of this program that wrote; nullptr stands for a write
    // made elsewhere, or by no record set (a run logged).
    QSet<const QObject*> writers;

    bool Touches(const QStringList& shown) const;
    // Nothing but the given record set's own writes: its window holds them already.
    bool OnlyBy(const QObject* writer) const;
};

// One per connection: writers announce their committed changes, windows
// subscribe. What is announced is gathered and handed out once the event
// loop is back, so that a window never reloads in the middle of a write
// (its own or another window's) and a long import reloads it only once.
class ChangeHub : public QObject {
    Q_OBJECT
public:
    explicit ChangeHub(QObject* parent = nullptr);

    // A row this program committed through the record set writer.
    void Written(const QString& table, qint64 key, const QObject* writer);
    // A row another workstation committed, as the server told it.
    void ChangedElsewhere(const QString& table, qint64 key);
    // Another program wrote to the file.
    void ChangedElsewhere();

signals:
    void Changed(const DataChanges& changes);

private:
    void schedule();
    void deliver();

    DataChanges pending_;
    bool scheduled_ = false;
};

// Tells a connection's hub what other workstations or programs change, each
// engine its own way; made on demand, for a connection whose changes a
// window follows.
class ChangeWatcher {
public:
    virtual ~ChangeWatcher() = default;
    // Looks at once, for an engine that is not told by itself (a file).
    virtual void CheckNow() {}
    // Whether it has stopped hearing (its own connection lost): a watcher
    // made anew hears again.
    virtual bool Lost() const { return false; }
};
