#pragma once

#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "rights/ServerRights.h"

#include <QVariantList>

#include <memory>

// Finds Data.mdb: the one named for this run, else beside the program
// (unless it is an Access file converted to the stored path), else the
// stored DataBaseFilePath, else the user is asked, through the opening
// host, until an existing file is named. An empty answer ends the program
// (where ending returns, as in tests, a DbError follows).
QString GetDbPath();
// The database named when the program was started (veradun FILE), used for
// this run before everything else, without being remembered; a file that is
// not there is told, and the usual order follows.
void OpenDatabaseForThisRun(const QString& path);

// The one database object of the program, with its one connection.
class clsCurrentDb {
public:
    // Locates the file and connects; through the opening host, a file that
    // cannot be opened is told, with the offer to name another, an older
    // program's Access file is offered for conversion, and a link to a
    // server whose traffic would travel unencrypted is warned of, once in a
    // run. Swallows every failure, leaving a closed connection whose first
    // query then fails with a clear description.
    clsCurrentDb();
    ~clsCurrentDb();
    clsCurrentDb(const clsCurrentDb&) = delete;
    clsCurrentDb& operator=(const clsCurrentDb&) = delete;

    // Query text trimmed and cleared of every ";"; the values are bound to the
    // text's placeholders, never spliced into it.
    std::unique_ptr<Recordset> OpenRecordset(const QString& strSql, int CursorType = Recordset::adOpenKeyset,
                                             int LockType = Recordset::adLockOptimistic,
                                             const QVariantList& parameters = {});
    // Every row of the table named sFileName.
    std::unique_ptr<Recordset> OpenXMl(const QString& sFileName);
    std::unique_ptr<Recordset> ExeSql(const QString& sSql);

    Connection& Conn() { return connection_; }
    // What the user may do here, asked once at opening; the category
    // windows' delete right (UserRight) is set from it too.
    const DatabaseRights& Rights() const { return rights_; }

private:
    void open(QString path);
    void connect(const QString& path);
    void askRights(const QString& path);
    void warnIfInClear(const QString& path);

    Connection connection_;
    DatabaseRights rights_;
};

// The shared instance, created on first use. While it is being created (the
// user may be asked for the path, the connection may be opening) a further
// use gets a DbError instead of a second location sequence.
clsCurrentDb& CurrentDb();
bool CurrentDbExists();
// Drops the shared instance, closing its connection (the program's end).
void ReleaseCurrentDb();
