#pragma once

#include <QString>
#include <QStringList>

#include "rights/ServerRights.h"

#include <functional>
#include <vector>

// Preparing Data.mdb: the program itself never creates a file or a table.
namespace DbPreparation {

// The target is a file path or a server URI ("postgresql://…").

// Creates a new database with the four tables and their history tables (and, with sample, a few
// categories and records): a new file, or the tables in the server's
// database with the roles and their grants. Refuses an existing file, or a server that has any of the
// tables already. A login that may not create roles gets the tables
// without the rights, unless the database's roles are there already: then
// false, and CONNECT stays as it was. Throws DbError.
bool Init(const QString& target, bool sample);
// A new file as Init makes it, which fill writes into under its temporary
// name (given to it) before the file gets the target's name: when fill
// throws, nothing is left behind. The file gets the mode the umask gives,
// or the owner's alone when it is made from an original that was so.
void InitWith(const QString& target, bool sample, const std::function<void(const QString& building)>& fill,
              const QString& original = QString());

// Removes what an init or an import to target that was killed left behind
// (the file it was building and its journal), as every init to target does
// first; a file being built right now stays.
void RemoveLeftBuilding(const QString& target);

// Every problem found with an existing database, one line each; empty when
// the tables and columns are as the program needs them. Never changes it.
// Throws DbError when it cannot be read as a database at all.
QStringList Check(const QString& target);
// Only the tables and columns of Check, not the pages and cells: for a file
// just written by this tool, whose cells STRICT tables and UTF-8 texts
// already vouch for.
QStringList CheckTables(const QString& target);

// The history and log tables the database lacks; without them it keeps no
// history of changed and deleted records, or no log of measurements, and is
// sound all the same.
QStringList MissingOptional(const QString& target);

// The columns added later that the database's tables lack, one line per
// table ("表 测量记录 的列 率定状态、率定ID"): it is sound without them, and
// upgrade adds them.
QStringList MissingColumns(const QString& target);

// The server tables whose changes are not told to the other workstations
// (their windows show them only at 刷新); none for a file, whose readers
// look at it themselves.
QStringList MissingNotices(const QString& target);

// The server's history, log and calibration tables whose rows the server
// does not stamp with the role and its own time (schema/ServerStamps.h);
// none for a file, where no role writes.
QStringList MissingStamps(const QString& target);

// Whether any login of the server's cluster may connect to the database
// (CONNECT granted to PUBLIC); false for a file.
bool ConnectOpenToEveryone(const QString& target);

// The program's roles that hold privileges on a server's database and are
// not its own (the cluster-wide roles of older versions, another
// database's); none for a file.
QStringList RightsReachingBeyond(const QString& target);

// What an upgrade added.
struct Upgraded {
    QStringList tables;
    QStringList columns;  // the columns added later that were missing, "表 测量记录 的列 率定状态、…"
    QStringList roles;    // on a server, the roles the cluster lacked
    QStringList notices;  // on a server, the tables whose changes were not told (schema/ChangeNotices.h)
    QStringList stamps;   // on a server, the tables whose rows were not stamped (schema/ServerStamps.h)
    bool connectLimited;  // on a server, CONNECT was PUBLIC's and is now the roles' alone
    std::vector<MovedRights> moved;  // on a server, the rights of roles not the database's own, moved to its roles
};
// Adds the missing optional tables, and the columns added later that its
// tables lack (empty in the rows there), to a sound database, in one
// transaction, without changing a row; on a server also the three roles and
// their grants on every table and CONNECT to the roles alone, the members of
// older cluster-wide roles (or another database's) given its own roles (see
// rights/ServerRights.h), the triggers
// that tell every change to the other workstations and those that stamp
// every new history, log and calibration row (the rows already there stay
// unstamped). Throws DbError.
Upgraded Upgrade(const QString& target);

// Gives a server's login user one of the three roles, or takes it back;
// false when nothing changed. A file's rights are the file system's: a file
// is refused with a DbError that says so.
bool Grant(const QString& target, const QString& role, const QString& user);
bool Revoke(const QString& target, const QString& role, const QString& user);

}  // namespace DbPreparation
