#include "db/FileChanges.h"

#include "db/Sqlite.h"

#include <QFileInfo>

#include <sqlite3.h>

FileChangeWatcher::FileChangeWatcher(const SqliteDatabase& db, ChangeHub& hub) : db_(db), hub_(hub) {
    const char* file = sqlite3_db_filename(db.handle(), "main");
    path_ = file ? QString::fromUtf8(file) : QString();
    if (path_.isEmpty())
        throw DbError(QStringLiteral("内存中的数据库没有文件可以监视。"));
    version_ = version();
    // The folder: the journal of another program's write goes at its commit.
    watcher_.addPath(QFileInfo(path_).absolutePath());
    watchFile();
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileChangeWatcher::CheckNow);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        watchFile();  // a file replaced under its name is watched no more
        CheckNow();
    });
}

void FileChangeWatcher::watchFile() {
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_))
        watcher_.addPath(path_);
}

qint64 FileChangeWatcher::version() const {
    try {
        SqliteStatement statement(db_, QStringLiteral("PRAGMA data_version"));
        if (statement.step())
            return statement.value(0).toLongLong();
    } catch (const DbError&) {
    }
    return version_;
}

// In the program's own transaction the version says nothing of others.
void FileChangeWatcher::CheckNow() {
    if (!sqlite3_get_autocommit(db_.handle()))
        return;
    if (const qint64 now = version(); now != version_) {
        version_ = now;
        hub_.ChangedElsewhere();
    }
}
