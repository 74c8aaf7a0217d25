#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class PgDatabase;

// On a server the rights are the server's: three group roles, each with the
// one below it and a little more. PostgreSQL's roles belong to the whole
// cluster, so every database has three of its own, named after it
// ("veradun_edit@lab"): a user given one database's role gets nothing on
// another database of the cluster. The kinds keep their plain names, which
// the user names on the command line and is told in a refusal.
enum class ServerRole { Read, Edit, Admin };

const std::vector<ServerRole>& ServerRoles();
QString RoleName(ServerRole role);
std::optional<ServerRole> RoleNamed(const QString& name);
// The role of that kind that belongs to the database. A server's role names
// have at most 63 bytes: a longer database name is refused with a DbError.
QString DatabaseRoleName(ServerRole role, const QString& database);

// What a role adds to the role below it on one table.
struct TableGrant {
    QString table;
    QStringList privileges;  // SELECT, INSERT, UPDATE, DELETE
};
std::vector<TableGrant> GrantsOf(ServerRole role);

// Creates the database's roles the cluster lacks (without login), makes
// each a member of the one above it and grants their rights on the tables
// the database has; run again, it changes nothing. A role of that name that
// can log in or is a superuser is someone else's and refused, and so is a
// role to be created by a login that may not create roles. Throws DbError.
// Returns the roles it created. Inside a transaction.
QStringList PrepareServerRoles(PgDatabase& db);
// Whether the connected login may create roles (CREATEROLE, or superuser).
bool MayCreateRoles(PgDatabase& db);
// Whether the database's three roles are there with their memberships, as
// PrepareServerRoles makes them (an administrator may have made them before
// a login without CREATEROLE prepares the tables).
bool DatabaseRolesReady(PgDatabase& db);
// Any login of the cluster may connect to a new database (CONNECT is
// PUBLIC's); this one is left to its three roles, and so to the users given
// one (the database's owner and superusers keep theirs). True when it was
// open to PUBLIC. Inside a transaction, after PrepareServerRoles.
bool LimitConnectToRoles(PgDatabase& db);
// Whether every login of the cluster may connect to the database.
bool ConnectOpenToPublic(PgDatabase& db);
// The program's roles that hold privileges on this database's tables,
// sequences or the database itself and are not its own: the cluster-wide
// roles of older versions, or another database's. Sorted by name.
QStringList RolesReachingBeyond(PgDatabase& db);
// What moving one such role's rights did.
struct MovedRights {
    QString from;         // the role whose privileges on this database were revoked
    QString to;           // this database's role of the same kind
    QStringList members;  // its direct members (users or groups) newly given that role
};
// Gives the direct members of every role RolesReachingBeyond finds (but the
// program's own roles) this database's role of the same kind, then revokes
// that role's privileges on this database alone: other databases of the
// cluster keep theirs. No role is dropped. Inside a transaction, after
// PrepareServerRoles.
std::vector<MovedRights> MoveRightsReachingBeyond(PgDatabase& db);
// Gives a login role one of the database's three roles, or takes it back;
// false when the user had it, or had it not, already. The role is named by
// its kind. Throws DbError for a name that is not one of them, a user the
// server lacks or a database whose roles have not been made.
bool GrantServerRole(PgDatabase& db, const QString& role, const QString& user);
bool RevokeServerRole(PgDatabase& db, const QString& role, const QString& user);

// What the user may do with the database the program opened.
struct DatabaseRights {
    bool editRecords = true;      // add and change coefficient records
    bool deleteRecords = true;    // delete them
    bool writeCategories = true;  // add, change and delete categories

    static DatabaseRights None() { return {false, false, false}; }
};
// As the server answers it for the connected user, table by table.
DatabaseRights RightsOf(PgDatabase& db);
// Of a database as the program finds it: a link file's server is asked; a
// file is all or nothing, as the file system lets this user write the file
// and the folder its journal goes into. Throws DbError when the server
// cannot be asked.
DatabaseRights RightsOfDatabase(const QString& path);

// The writes a missing right refuses, and what the user is told then.
enum class RightfulWrite { ChangeRecord, DeleteRecord, ManageCategories, LogRun };
QString MissingRightText(RightfulWrite write);
// Runs a write; a server's refusal for want of a right comes back as a
// DbError naming the right and the role that has it, so that a role taken
// away since the opening is said as plainly as one never held.
void WithMissingRightNamed(RightfulWrite write, const std::function<void()>& step);
