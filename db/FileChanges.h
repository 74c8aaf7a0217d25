#pragma once

#include "db/ChangeHub.h"

#include <QFileSystemWatcher>
#include <QObject>

class SqliteDatabase;

// A file tells nobody when another program writes it. SQLite's data
// version of the program's own connection moves with every commit made
// through any other connection; it is read when the file or its folder
// (where the journal comes and goes) changes, and when asked, as when a
// window of the program is activated. Nothing runs in between.
class FileChangeWatcher : public QObject, public ChangeWatcher {
    Q_OBJECT
public:
    FileChangeWatcher(const SqliteDatabase& db, ChangeHub& hub);
    void CheckNow() override;

private:
    // The version; the last one known when it cannot be read right now (a
    // writer holds the file), the next change of the folder then tells.
    qint64 version() const;
    void watchFile();

    const SqliteDatabase& db_;
    ChangeHub& hub_;
    QString path_;
    QFileSystemWatcher watcher_;
    qint64 version_ = 0;
};
