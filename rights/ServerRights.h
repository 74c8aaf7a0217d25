#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class PgDatabase;

// On a server the rights are the server's: three group roles, each with the
// one below it and a little more. They are cluster-wide in PostgreSQL, so
// every Veradun database on one cluster shares them; what a role may do is
// granted table by table in each database.
enum class ServerRole { Read, Edit, Admin };

const std::vector<ServerRole>& ServerRoles();
QString RoleName(ServerRole role);
std::optional<ServerRole> RoleNamed(const QString& name);

// What a role adds to the role below it on one table.
struct TableGrant {
    QString table;
    QStringList privileges;  // SELECT, INSERT, UPDATE, DELETE
};
std::vector<TableGrant> GrantsOf(ServerRole role);

// Creates the roles the cluster lacks (without login), makes each a member
// of the one above it and grants their rights on the tables the database
// has; run again, it changes nothing. A role of that name that can log in
// or is a superuser is someone else's and refused. Throws DbError.
// Returns the roles it created. Inside a transaction.
QStringList PrepareServerRoles(PgDatabase& db);
// Any login of the cluster may connect to a new database (CONNECT is
// PUBLIC's); this one is left to the three roles, and so to the users given
// one (the database's owner and superusers keep theirs). True when it was
// open to PUBLIC. Inside a transaction, after PrepareServerRoles.
bool LimitConnectToRoles(PgDatabase& db);
// Whether every login of the cluster may connect to the database.
bool ConnectOpenToPublic(PgDatabase& db);
// Gives a login role one of the three roles, or takes it back; false when
// the user had it, or had it not, already. Throws DbError for a role that
// is not one of them or a user the server lacks.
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
