#include "rights/ServerRights.h"

#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "db/ServerLink.h"
#include "db/SqlCommon.h"
#include "schema/Schema.h"

#include <QFileInfo>

namespace {

QStringList coefficientTables() {
    return {Schema::SedimentRecords(), Schema::WaterTempRecords()};
}

QStringList categoryTables() {
    return {Schema::SedimentCategories(), Schema::WaterTempCategories()};
}

// The history, the log, the calibrations and their checks are only ever
// added to: what was done stays.
QStringList appendOnlyTables() {
    QStringList tables;
    for (const TableDescription& table : OptionalTables())
        if (table.name != Validity::Rules())
            tables << table.name;
    return tables;
}

// How long a calibration holds is the lab's decision, not a technician's.
QStringList adminTables() {
    return categoryTables() << Validity::Rules();
}

QStringList allTables() {
    QStringList tables;
    for (const auto* group : {&DatabaseTables(), &OptionalTables()})
        for (const TableDescription& table : *group)
            tables << table.name;
    return tables;
}

std::vector<TableGrant> grantsOn(const QStringList& tables, const QStringList& privileges) {
    std::vector<TableGrant> grants;
    for (const QString& table : tables)
        grants.push_back({table, privileges});
    return grants;
}

// The role a role is made a member of, so that it has that role's rights too.
std::optional<ServerRole> roleBelow(ServerRole role) {
    switch (role) {
    case ServerRole::Read:
        return std::nullopt;
    case ServerRole::Edit:
        return ServerRole::Read;
    case ServerRole::Admin:
        return ServerRole::Edit;
    }
    return std::nullopt;
}

// Roles and their memberships belong to the whole cluster, past the locks
// of the database's tables: two upgrades of one database at the same moment
// make the same ones, and the one that commits second finds them there.
// That is no failure.
void execOnce(PgDatabase& db, const QString& statement) {
    db.exec(QStringLiteral("DO $once$ BEGIN %1; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END "
                           "$once$")
                .arg(statement));
}

QString currentDatabase(PgDatabase& db) {
    return db.query(QStringLiteral("SELECT current_database()")).value(0, 0).toString();
}

QString roleOf(PgDatabase& db, ServerRole role) {
    return DatabaseRoleName(role, currentDatabase(db));
}

bool roleExists(PgDatabase& db, const QString& name) {
    return db.query(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {name}).rows() > 0;
}

// Only a direct membership counts: one held through another role is not
// the tool's to give or take back.
bool isMember(PgDatabase& db, const QString& role, const QString& member) {
    return db.query(QStringLiteral("SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid "
                                   "JOIN pg_roles u ON u.oid = m.member WHERE r.rolname = $1 AND u.rolname = $2"),
                    {role, member})
               .rows() > 0;
}

// True when it made the role, false when the cluster had it.
bool createRole(PgDatabase& db, ServerRole role) {
    const QString name = roleOf(db, role);
    const PgResult found =
        db.query(QStringLiteral("SELECT rolcanlogin OR rolsuper FROM pg_roles WHERE rolname = $1"), {name});
    if (found.rows() == 0) {
        if (!MayCreateRoles(db))
            throw DbError(DbCause::PermissionDenied,
                          QStringLiteral("此登录不能创建角色(没有 CREATEROLE 权限),没有创建角色 %1;"
                                         "请服务器的管理员用自己的用户运行 veradun-dbtool upgrade。")
                              .arg(name));
        execOnce(db, QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(QuotedIdentifier(name)));
        return true;
    }
    if (found.value(0, 0).toBool())
        throw DbError(QStringLiteral("服务器上已有名为 %1 的角色,但它能登录或是超级用户,不是 Veradun 的角色;"
                                     "没有授予任何权限。")
                          .arg(name));
    return false;
}

// Every table the role's rights name, where the database has it; a table
// an upgrade adds later gets its grants from that upgrade.
void grantTables(PgDatabase& db, ServerRole role) {
    const QString grantee = QuotedIdentifier(roleOf(db, role));
    for (const TableGrant& grant : GrantsOf(role)) {
        if (!db.hasTable(grant.table))
            continue;
        const QString table = QuotedIdentifier(grant.table);
        db.exec(
            QStringLiteral("GRANT %1 ON %2 TO %3").arg(grant.privileges.join(QStringLiteral(", ")), table, grantee));
        if (!grant.privileges.contains(QStringLiteral("INSERT")))
            continue;
        // A new row's key comes from the table's identity sequence.
        const PgResult sequences =
            db.query(QStringLiteral("SELECT pg_get_serial_sequence($1, attname) FROM pg_attribute "
                                    "WHERE attrelid = to_regclass($1) AND attidentity <> ''"),
                     {table});
        for (int row = 0; row < sequences.rows(); ++row)
            db.exec(
                QStringLiteral("GRANT USAGE ON SEQUENCE %1 TO %2").arg(sequences.value(row, 0).toString(), grantee));
    }
}

// A role given on a command line: one of the three, else refused before
// anything reaches the server.
ServerRole knownRole(const QString& role) {
    if (const std::optional<ServerRole> known = RoleNamed(role))
        return *known;
    QStringList names;
    for (ServerRole each : ServerRoles())
        names << RoleName(each);
    throw DbError(
        QStringLiteral("“%1”不是 Veradun 的角色;可用的角色:%2。").arg(role, names.join(QStringLiteral("、"))));
}

void checkUser(PgDatabase& db, const QString& user) {
    const PgResult found = db.query(QStringLiteral("SELECT rolcanlogin FROM pg_roles WHERE rolname = $1"), {user});
    if (found.rows() == 0)
        throw DbError(QStringLiteral("服务器上没有用户“%1”。").arg(user));
    if (!found.value(0, 0).toBool())
        throw DbError(QStringLiteral("“%1”不是能登录的用户,只能把角色授予登录用户。").arg(user));
}

bool changeMembership(PgDatabase& db, const QString& role, const QString& user, bool member) {
    const QString name = roleOf(db, knownRole(role));
    checkUser(db, user);
    if (!roleExists(db, name))
        throw DbError(QStringLiteral("此数据库还没有 Veradun 的角色 %1;请服务器的管理员运行 veradun-dbtool upgrade "
                                     "添加角色和权限。")
                          .arg(name));
    if (isMember(db, name, user) == member)
        return false;
    db.exec(member ? QStringLiteral("GRANT %1 TO %2").arg(QuotedIdentifier(name), QuotedIdentifier(user))
                   : QStringLiteral("REVOKE %1 FROM %2").arg(QuotedIdentifier(name), QuotedIdentifier(user)));
    return true;
}

// The kind of a role of the program: cluster-wide as older versions made
// it, or of some database.
std::optional<ServerRole> programRoleKind(const QString& name) {
    for (ServerRole role : ServerRoles())
        if (name == RoleName(role) || name.startsWith(RoleName(role) + QLatin1Char('@')))
            return role;
    return std::nullopt;
}

// Every group role named in this database's privileges: on its tables and
// sequences and on the database itself. The program's roles never log in;
// a login of such a name is someone's user, its rights not the program's.
QStringList groupsGrantedHere(PgDatabase& db) {
    const PgResult grantees = db.query(QStringLiteral(
        "SELECT DISTINCT r.rolname FROM ("
        "SELECT (aclexplode(relacl)).grantee FROM pg_class WHERE relacl IS NOT NULL "
        "UNION ALL SELECT (aclexplode(datacl)).grantee FROM pg_database WHERE datname = current_database()) g "
        "JOIN pg_roles r ON r.oid = g.grantee WHERE NOT r.rolcanlogin AND NOT r.rolsuper ORDER BY 1"));
    QStringList names;
    for (int row = 0; row < grantees.rows(); ++row)
        names << grantees.value(row, 0).toString();
    return names;
}

// Revokes a role's privileges on this database's tables and sequences and
// on the database itself.
void revokeHere(PgDatabase& db, const QString& role) {
    const QString grantee = QuotedIdentifier(role);
    const PgResult objects = db.query(
        QStringLiteral("SELECT DISTINCT c.oid::regclass::text, c.relkind = 'S' FROM pg_class c, "
                       "aclexplode(c.relacl) a WHERE a.grantee = (SELECT oid FROM pg_roles WHERE rolname = $1)"),
        {role});
    for (int row = 0; row < objects.rows(); ++row)
        db.exec(QStringLiteral("REVOKE ALL ON %1 %2 FROM %3")
                    .arg(objects.value(row, 1).toBool() ? QStringLiteral("SEQUENCE") : QStringLiteral("TABLE"),
                         objects.value(row, 0).toString(), grantee));
    db.exec(QStringLiteral("REVOKE ALL ON DATABASE %1 FROM %2").arg(QuotedIdentifier(currentDatabase(db)), grantee));
}

// The users and groups that are direct members of a role, the program's own
// roles (each a member of the one above it, none a login) aside.
QStringList directMembers(PgDatabase& db, const QString& role) {
    const PgResult members = db.query(
        QStringLiteral("SELECT u.rolname, u.rolcanlogin FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid "
                       "JOIN pg_roles u ON u.oid = m.member WHERE r.rolname = $1 ORDER BY 1"),
        {role});
    QStringList names;
    for (int row = 0; row < members.rows(); ++row)
        if (const QString name = members.value(row, 0).toString();
            members.value(row, 1).toBool() || !programRoleKind(name))
            names << name;
    return names;
}

bool has(PgDatabase& db, const QString& table, const QString& privilege) {
    return db
        .query(QStringLiteral("SELECT to_regclass($1) IS NULL OR has_table_privilege($1, $2)"),
               {QuotedIdentifier(table), privilege})
        .value(0, 0)
        .toBool();
}

bool hasAll(PgDatabase& db, const std::vector<TableGrant>& grants) {
    for (const TableGrant& grant : grants)
        for (const QString& privilege : grant.privileges)
            if (!has(db, grant.table, privilege))
                return false;
    return true;
}

bool fileIsWritable(const QString& path) {
    const QFileInfo file(path);
    // Without the folder SQLite cannot make the journal a change is written through.
    return file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
}

}  // namespace

const std::vector<ServerRole>& ServerRoles() {
    static const std::vector<ServerRole> roles = {ServerRole::Read, ServerRole::Edit, ServerRole::Admin};
    return roles;
}

QString RoleName(ServerRole role) {
    switch (role) {
    case ServerRole::Read:
        return QStringLiteral("veradun_read");
    case ServerRole::Edit:
        return QStringLiteral("veradun_edit");
    case ServerRole::Admin:
        return QStringLiteral("veradun_admin");
    }
    return QString();
}

std::optional<ServerRole> RoleNamed(const QString& name) {
    for (ServerRole role : ServerRoles())
        if (RoleName(role) == name)
            return role;
    return std::nullopt;
}

std::vector<TableGrant> GrantsOf(ServerRole role) {
    const QStringList select{QStringLiteral("SELECT")};
    const QStringList insert{QStringLiteral("INSERT")};
    switch (role) {
    case ServerRole::Read:
        return grantsOn(allTables(), select);
    case ServerRole::Edit: {
        std::vector<TableGrant> grants =
            grantsOn(coefficientTables(), {QStringLiteral("INSERT"), QStringLiteral("UPDATE")});
        for (TableGrant& grant : grantsOn(appendOnlyTables(), insert))
            grants.push_back(std::move(grant));
        return grants;
    }
    case ServerRole::Admin: {
        std::vector<TableGrant> grants = grantsOn(coefficientTables(), {QStringLiteral("DELETE")});
        for (TableGrant& grant :
             grantsOn(adminTables(), {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}))
            grants.push_back(std::move(grant));
        return grants;
    }
    }
    return {};
}

QString DatabaseRoleName(ServerRole role, const QString& database) {
    // The server cuts a longer name short without a word, and two
    // databases' roles would be one. The longest kind's name sets the
    // limit for all three, so that a database has all its roles or none.
    constexpr int kLongestRoleName = 63;
    const int longest = kLongestRoleName - int(RoleName(ServerRole::Admin).toUtf8().size()) - 1;
    if (database.toUtf8().size() > longest) {
        throw DbError(QStringLiteral("数据库名“%1”太长:Veradun 的角色以数据库命名(如 %2@%1),"
                                     "服务器的角色名最多 %3 字节,所以数据库名最多 %4 字节(UTF-8,一个汉字 3 字节)。"
                                     "请换一个较短的数据库名。")
                          .arg(database, RoleName(ServerRole::Admin))
                          .arg(kLongestRoleName)
                          .arg(longest));
    }
    return RoleName(role) + QLatin1Char('@') + database;
}

QStringList PrepareServerRoles(PgDatabase& db) {
    // A grant that is there already is only a notice, which would go to the
    // terminal on every upgrade.
    db.exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
    QStringList created;
    for (ServerRole role : ServerRoles())
        if (createRole(db, role))
            created << roleOf(db, role);
    for (ServerRole role : ServerRoles()) {
        if (const std::optional<ServerRole> below = roleBelow(role);
            below && !isMember(db, roleOf(db, *below), roleOf(db, role)))
            execOnce(db, QStringLiteral("GRANT %1 TO %2")
                             .arg(QuotedIdentifier(roleOf(db, *below)), QuotedIdentifier(roleOf(db, role))));
        grantTables(db, role);
    }
    return created;
}

bool MayCreateRoles(PgDatabase& db) {
    return db.query(QStringLiteral("SELECT rolcreaterole OR rolsuper FROM pg_roles WHERE rolname = current_user"))
        .value(0, 0)
        .toBool();
}

bool DatabaseRolesReady(PgDatabase& db) {
    for (ServerRole role : ServerRoles()) {
        if (!roleExists(db, roleOf(db, role)))
            return false;
        if (const std::optional<ServerRole> below = roleBelow(role);
            below && !isMember(db, roleOf(db, *below), roleOf(db, role)))
            return false;
    }
    return true;
}

bool LimitConnectToRoles(PgDatabase& db) {
    const bool wasOpen = ConnectOpenToPublic(db);
    const QString database = QuotedIdentifier(currentDatabase(db));
    QStringList roles;
    for (ServerRole role : ServerRoles())
        roles << QuotedIdentifier(roleOf(db, role));
    db.exec(QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(database));
    db.exec(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, roles.join(QStringLiteral(", "))));
    return wasOpen;
}

bool ConnectOpenToPublic(PgDatabase& db) {
    return db.query(QStringLiteral("SELECT has_database_privilege('public', current_database(), 'CONNECT')"))
        .value(0, 0)
        .toBool();
}

QStringList RolesReachingBeyond(PgDatabase& db) {
    const QString database = currentDatabase(db);
    QStringList beyond;
    // Named without DatabaseRoleName: a database whose name is too long for
    // roles of its own has none, and every role of the program is foreign.
    for (const QString& name : groupsGrantedHere(db))
        if (const std::optional<ServerRole> kind = programRoleKind(name);
            kind && name != RoleName(*kind) + QLatin1Char('@') + database)
            beyond << name;
    return beyond;
}

std::vector<MovedRights> MoveRightsReachingBeyond(PgDatabase& db) {
    db.exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
    std::vector<MovedRights> moved;
    for (const QString& from : RolesReachingBeyond(db)) {
        MovedRights rights{from, roleOf(db, *programRoleKind(from)), {}};
        for (const QString& member : directMembers(db, from)) {
            if (isMember(db, rights.to, member))
                continue;
            db.exec(QStringLiteral("GRANT %1 TO %2").arg(QuotedIdentifier(rights.to), QuotedIdentifier(member)));
            rights.members << member;
        }
        revokeHere(db, from);
        moved.push_back(rights);
    }
    return moved;
}

bool GrantServerRole(PgDatabase& db, const QString& role, const QString& user) {
    return changeMembership(db, role, user, true);
}

bool RevokeServerRole(PgDatabase& db, const QString& role, const QString& user) {
    return changeMembership(db, role, user, false);
}

DatabaseRights RightsOf(PgDatabase& db) {
    DatabaseRights rights;
    rights.editRecords = hasAll(db, GrantsOf(ServerRole::Edit));
    rights.deleteRecords = hasAll(db, grantsOn(coefficientTables(), {QStringLiteral("DELETE")}));
    rights.writeCategories = hasAll(
        db, grantsOn(categoryTables(), {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}));
    return rights;
}

DatabaseRights RightsOfDatabase(const QString& path) {
    if (const QString uri = ServerUriOf(path); !uri.isEmpty()) {
        PgDatabase db(uri);
        return RightsOf(db);
    }
    return fileIsWritable(path) ? DatabaseRights{} : DatabaseRights::None();
}

QString MissingRightText(RightfulWrite write) {
    switch (write) {
    case RightfulWrite::ChangeRecord:
        return QStringLiteral("没有修改系数记录的权限(需要 %1 角色),本次更改没有保存。")
            .arg(RoleName(ServerRole::Edit));
    case RightfulWrite::DeleteRecord:
        return QStringLiteral("没有删除系数记录的权限(需要 %1 角色),记录没有删除。").arg(RoleName(ServerRole::Admin));
    case RightfulWrite::ManageCategories:
        return QStringLiteral("没有管理类别的权限(需要 %1 角色),类别没有修改。").arg(RoleName(ServerRole::Admin));
    case RightfulWrite::LogRun:
        return QStringLiteral("没有写测量记录的权限(需要 %1 角色)。").arg(RoleName(ServerRole::Edit));
    }
    return QString();
}

void WithMissingRightNamed(RightfulWrite write, const std::function<void()>& step) {
    try {
        step();
    } catch (const DbError& error) {
        // A refused privilege (SQLSTATE 42501), whatever language the
        // server itself speaks.
        if (error.Cause() == DbCause::PermissionDenied)
            throw DbError(DbCause::PermissionDenied, MissingRightText(write));
        throw;
    }
}
