#include "tools/DbPreparation.h"

#include "base/settings/SafeFile.h"
#include "db/PgDatabase.h"
#include "db/ServerChanges.h"
#include "db/ServerLink.h"
#include "db/SqlCommon.h"
#include "db/Sqlite.h"
#include "recordset/ValueText.h"
#include "rights/ServerRights.h"
#include "schema/ChangeNotices.h"
#include "schema/Schema.h"
#include "schema/ServerStamps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Quoted names: the same statements for the file and for the server, where
// an unquoted name would be folded to lower case.
const char* const kSampleSql = R"SQL(
INSERT INTO "tblClass" ("id", "泥沙名称") VALUES (1, '黄河'), (2, '长江');
INSERT INTO "tblSubject" ("id", "水温") VALUES (1, '河道'), (2, '水库');
INSERT INTO "泥沙" ("类别", "名称", "A", "B", "C", "K", "P", "U") VALUES
    ('黄河', '1号传感器', 2400, 300, 250, 5, 0.8, 1),
    ('黄河', '2号传感器', 2300, 280, 240, 4, 0.85, 1.02),
    ('长江', '3号传感器', 2500, 310, 260, 6, 0.75, 1);
INSERT INTO "水温" ("类别", "名称", "K", "D") VALUES
    ('河道', '1号探头', 5, 100),
    ('河道', '2号探头', 4.5, 102.5),
    ('水库', '3号探头', 6, 98);
)SQL";

// A table as the database holds it: its columns in order with their
// declared types, or none when the table is missing.
using TableFound = std::optional<std::vector<DeclaredColumn>>;

TableFound found(std::vector<DeclaredColumn> columns) {
    if (columns.empty())
        return std::nullopt;
    return columns;
}

TableFound sqliteTable(const SqliteDatabase& db, const QString& name) {
    return found(TableColumns(db, name));
}

TableFound serverTable(PgDatabase& db, const QString& name) {
    return found(db.tableColumns(name));
}

QStringList problemsOf(const TableDescription& table, const std::vector<DeclaredColumn>& found,
                       const QString& realType) {
    QStringList actual;
    for (const DeclaredColumn& column : found)
        actual << column.name;
    QStringList problems;
    for (int position = 0; position < table.columns.size(); ++position) {
        const QString& wanted = table.columns[position];
        const int at = actual.indexOf(wanted);
        // Missing, it is for upgrade to add (MissingColumns); present, it
        // may stand after a server's stamps.
        if (table.columnList[position].addedLater)
            continue;
        if (at < 0) {
            problems << QStringLiteral("表 %1 缺少列 %2").arg(table.name, wanted);
            continue;
        }
        const bool swappable = position == table.swappablePosition || position == table.swappablePosition + 1;
        const bool inPlace =
            at == position || (swappable && (at == table.swappablePosition || at == table.swappablePosition + 1));
        if (!inPlace)
            problems << QStringLiteral("表 %1 的列 %2 应在第 %3 位,实际在第 %4 位")
                            .arg(table.name, wanted)
                            .arg(position)
                            .arg(at);
    }
    if (table.firstCoefficient >= 0) {
        // A count or a text among the numbers (率定记录's 点数, 阈值方式) is no coefficient.
        QStringList coefficients;
        for (std::size_t c = table.firstCoefficient; c < table.columnList.size(); ++c)
            if (table.columnList[c].kind == ColumnDescription::Kind::Real)
                coefficients << table.columnList[c].name;
        for (const DeclaredColumn& column : found)
            if (coefficients.contains(column.name) && column.type.compare(realType, Qt::CaseInsensitive) != 0)
                problems << QStringLiteral("表 %1 的系数列 %2 应为 %3 类型,实际声明为“%4”")
                                .arg(table.name, column.name, realType, column.type);
    }
    return problems;
}

using TableReader = std::function<TableFound(const QString&)>;

// A missing history or log table is no problem: that database keeps none.
QStringList problemsIn(const TableReader& read, const QString& realType) {
    QStringList problems;
    for (const TableDescription& table : DatabaseTables()) {
        const TableFound found = read(table.name);
        if (!found) {
            problems << QStringLiteral("缺少表 %1").arg(table.name);
            continue;
        }
        problems << problemsOf(table, *found, realType);
    }
    for (const TableDescription& table : OptionalTables())
        if (const TableFound found = read(table.name))
            problems << problemsOf(table, *found, realType);
    return problems;
}

QStringList missingOptional(const TableReader& read) {
    QStringList missing;
    for (const TableDescription& table : OptionalTables())
        if (!read(table.name))
            missing << table.name;
    return missing;
}

QStringList namesOf(const std::vector<DeclaredColumn>& columns) {
    QStringList names;
    for (const DeclaredColumn& column : columns)
        names << column.name;
    return names;
}

// The columns added later that the tables the database has lack, by table.
std::vector<std::pair<QString, std::vector<ColumnDescription>>> missingColumns(const TableReader& read) {
    std::vector<std::pair<QString, std::vector<ColumnDescription>>> missing;
    for (const auto* tables : {&DatabaseTables(), &OptionalTables()})
        for (const TableDescription& table : *tables)
            if (const TableFound found = read(table.name))
                if (std::vector<ColumnDescription> lacking = MissingLaterColumns(table, namesOf(*found));
                    !lacking.empty())
                    missing.emplace_back(table.name, std::move(lacking));
    return missing;
}

QStringList columnsText(const std::vector<std::pair<QString, std::vector<ColumnDescription>>>& missing) {
    QStringList texts;
    for (const auto& [table, columns] : missing) {
        QStringList names;
        for (const ColumnDescription& column : columns)
            names << column.name;
        texts << QStringLiteral("表 %1 的列 %2").arg(table, names.join(QStringLiteral("、")));
    }
    return texts;
}

QString addColumnsSql(const std::vector<std::pair<QString, std::vector<ColumnDescription>>>& missing, Backend backend) {
    QString sql;
    for (const auto& [table, columns] : missing)
        for (const ColumnDescription& column : columns)
            sql += QStringLiteral("ALTER TABLE %1 ADD COLUMN %2;\n")
                       .arg(QuotedIdentifier(table), ColumnSql(column, backend));
    return sql;
}

// The tables a database has, read by the backend's own catalog.
template <typename Work>
auto withTables(const QString& target, Work work) {
    if (const QString uri = ServerAddressOf(target); !uri.isEmpty()) {
        PgDatabase db(uri);
        // The reader refers to db, so work must be done with it before returning and must not keep
        // it.
        return work([&](const QString& name) { return serverTable(db, name); }, QStringLiteral("double precision"));
    }
    const SqliteDatabase db = OpenExistingDatabase(target, SqliteDatabase::Mode::ReadOnly);
    return work([&](const QString& name) { return sqliteTable(db, name); }, QStringLiteral("REAL"));
}

bool initServer(const QString& uri, bool sample) {
    PgDatabase db(uri);
    // A login without CREATEROLE may still make the tables, and a database
    // whose roles an administrator made beforehand gets their grants; else
    // the rights wait for the administrator's upgrade, CONNECT as it was.
    const bool withRights = DatabaseRolesReady(db) || MayCreateRoles(db);
    for (const auto* tables : {&DatabaseTables(), &OptionalTables()})
        for (const TableDescription& table : *tables)
            if (serverTable(db, table.name))
                throw DbError(QStringLiteral("服务器上已经有表 %1,不会覆盖。").arg(table.name));
    db.begin();
    db.exec(SchemaSql(Backend::Postgres));
    if (sample)
        db.exec(QString::fromUtf8(kSampleSql));
    if (withRights) {
        PrepareServerRoles(db);
        LimitConnectToRoles(db);
    }
    PrepareChangeNotices(db);
    PrepareServerStamps(db);
    db.commit();
    return withRights;
}

// The server a grant goes to; a file has no roles to give.
QString serverForRights(const QString& target) {
    const QString uri = ServerAddressOf(target);
    if (uri.isEmpty())
        throw DbError(QStringLiteral("“%1”是数据库文件:文件的权限就是文件系统的权限(文件和所在文件夹的读写权限),"
                                     "没有可授予的角色。")
                          .arg(target));
    return uri;
}

QStringList integrityProblems(const SqliteDatabase& db) {
    QStringList found;
    try {
        SqliteStatement check(db, QStringLiteral("PRAGMA integrity_check(20)"));
        while (check.step())
            found << check.value(0).toString();
    } catch (const DbError& error) {
        found << error.Description();  // damage the check itself stumbles over
    }
    if (found == QStringList{QStringLiteral("ok")})
        return {};
    QStringList problems;
    for (const QString& line : found)
        problems << QStringLiteral("文件已损坏(完整性检查):") + line;
    return problems;
}

// The tables of the program a database has.
template <typename Has>
std::vector<TableDescription> presentTables(Has has) {
    std::vector<TableDescription> tables = DatabaseTables();
    for (const TableDescription& optional : OptionalTables())
        if (has(optional.name))
            tables.push_back(optional);
    return tables;
}

QString notFinite(const QString& row, const QString& column, double value) {
    const QString what = std::isnan(value) ? QStringLiteral("非数(NaN)")
                       : value > 0         ? QStringLiteral("正无穷大")
                                           : QStringLiteral("负无穷大");
    return row + QStringLiteral(",列 %1 不是有限的数:%2").arg(column, what);
}

// A server's numbers that are no finite number, NaN among them: an older
// version logged such averages and showed them as measured.
QStringList serverNumberProblems(PgDatabase& db) {
    QStringList problems;
    for (const TableDescription& whole : presentTables([&](const QString& name) { return db.hasTable(name); })) {
        const TableDescription table = PresentPart(whole, namesOf(db.tableColumns(whole.name)));
        const QString key = QuotedIdentifier(table.columns[0]);
        for (const ColumnDescription& column : table.columnList) {
            if (column.kind != ColumnDescription::Kind::Real)
                continue;
            const QString name = QuotedIdentifier(column.name);
            const PgResult cells = db.query(
                QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 IN ('Infinity', '-Infinity', 'NaN') ORDER BY %1")
                    .arg(key, name, QuotedIdentifier(table.name)));
            for (int r = 0; r < cells.rows(); ++r)
                problems << notFinite(QStringLiteral("表 %1 中 %2 为 %3 的记录")
                                          .arg(table.name, table.columns[0], cells.value(r, 0).toString()),
                                      column.name, cells.value(r, 1).toDouble());
        }
    }
    return problems;
}

// Cells the program cannot rely on in a file whose tables are in order:
// a coefficient that is no number (an older file without STRICT tables
// keeps any text), a number that is an infinity (a run of an older version
// logged one; the file keeps it as a real, NaN as null), a text that is not
// UTF-8 (written by another program).
QStringList cellProblems(const SqliteDatabase& db) {
    QStringList problems;
    for (const TableDescription& whole : presentTables([&](const QString& name) { return HasTable(db, name); })) {
        const TableDescription table = PresentPart(whole, namesOf(TableColumns(db, whole.name)));
        const QString key = QuotedIdentifier(table.columns[0]);
        for (const ColumnDescription& column : table.columnList) {
            const bool coefficient = column.kind == ColumnDescription::Kind::Real;
            if (!coefficient && column.kind != ColumnDescription::Kind::Text)
                continue;
            const QString name = QuotedIdentifier(column.name);
            SqliteStatement cells(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE typeof(%2) %4 ORDER BY %1")
                                          .arg(key, name, QuotedIdentifier(table.name),
                                               coefficient ? QStringLiteral("NOT IN ('real', 'integer', 'null') OR "
                                                                            "(typeof(%2) = 'real' AND abs(%2) = 9e999)")
                                                                 .arg(name)
                                                           : QStringLiteral("= 'text'")));
            while (cells.step()) {
                const QString row = QStringLiteral("表 %1 中 %2 为 %3 的记录")
                                        .arg(table.name, table.columns[0], cells.value(0).toString());
                const QByteArray bytes = cells.isText(1) ? cells.textBytes(1) : cells.value(1).toByteArray();
                if (coefficient && cells.value(1).typeId() == QMetaType::Double)
                    problems << notFinite(row, column.name, cells.value(1).toDouble());
                else if (coefficient)
                    problems << row + QStringLiteral(",系数 %1 不是数字:“%2”")
                                          .arg(column.name, Abbreviated(QString::fromUtf8(bytes)));
                else if (!IsValidUtf8(bytes))
                    problems << row + QStringLiteral(",列 %1 的文本不是有效的 UTF-8 编码").arg(column.name);
            }
        }
    }
    return problems;
}

// A new database file is built under the target's name with this after it,
// and SQLite keeps its journal beside it under the building name with a
// suffix.
const QString kBuildingInfix = QStringLiteral(".veradun-init-");
const QStringList kDatabaseCompanions = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

// The file a new database is built in, held locked while this process
// builds it; removed, with its journal, unless it got the target's name.
class BuildingFile {
public:
    // A temporary file is the owner's alone; the database it becomes gets
    // the mode asked for.
    BuildingFile(const QString& target, mode_t mode) {
        fd_ = MakeLockedTemporary(target, kBuildingInfix, name_);
        if (fd_ < 0 || fchmod(fd_, mode) != 0)
            throw DbError(QStringLiteral("无法在文件夹“%1”中创建数据库文件:%2")
                              .arg(QFileInfo(target).absolutePath(), QString::fromLocal8Bit(strerror(errno))));
    }
    ~BuildingFile() {
        // Gone when it was given the target's name.
        for (const QString& suffix : kDatabaseCompanions)
            unlink(QFile::encodeName(name() + suffix).constData());
        unlink(name_.constData());
        close(fd_);
    }
    BuildingFile(const BuildingFile&) = delete;
    BuildingFile& operator=(const BuildingFile&) = delete;
    QString name() const { return QFile::decodeName(name_); }

private:
    QByteArray name_;
    int fd_ = -1;
};

// Gives the finished file its name, never over a file that appeared
// meanwhile; then the name itself is made durable with its folder.
void moveIntoPlace(const QString& built, const QString& target) {
    const QByteArray from = QFile::encodeName(built);
    const QByteArray to = QFile::encodeName(target);
    // RENAME_NOREPLACE makes the test for an existing target and the rename one atomic step, which
    // the earlier test in InitWith cannot give. EINVAL is how a file system without the flag
    // answers; other errors go straight to the report below.
    int rc = renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        // A file system without that rename: a hard link refuses an existing name too.
        rc = link(from.constData(), to.constData());
        if (rc == 0)
            unlink(from.constData());
    }
    if (rc != 0) {
        // Saved at once, because building the message can make calls that overwrite errno.
        const int error = errno;
        if (error == EEXIST)
            throw DbError(QStringLiteral("“%1”已经存在,不会覆盖。").arg(target));
        throw DbError(
            QStringLiteral("无法把新数据库命名为“%1”:%2").arg(target, QString::fromLocal8Bit(strerror(error))));
    }
    // Best effort: the file already has its name, so a folder that cannot be opened or synced does
    // not turn the result into a failure.
    if (const int folder =
            open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
        folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// What the user's umask gives, as for any file they make; a database made
// from a file only its owner could read stays so.
mode_t newDatabaseMode(const QString& original) {
    mode_t mode = ModeForNewFile();
    struct stat from {};
    if (!original.isEmpty() && stat(QFile::encodeName(original).constData(), &from) == 0 && (from.st_mode & 077) == 0)
        mode &= 0700;
    return mode;
}

}  // namespace

namespace DbPreparation {

bool Init(const QString& target, bool sample) {
    if (IsServerUri(target))
        return initServer(target, sample);
    InitWith(target, sample, {});
    return true;
}

void InitWith(const QString& target, bool sample, const std::function<void(const QString& building)>& fill,
              const QString& original) {
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink())
        throw DbError(QStringLiteral("“%1”已经存在,不会覆盖。").arg(target));
    if (!info.absoluteDir().exists())
        throw DbError(QStringLiteral("文件夹“%1”不存在。").arg(info.absolutePath()));
    // Made complete under a temporary name beside the target and only then
    // given its name: a failed init (a full disk) leaves no empty file behind
    // that the next try would refuse to overwrite, and what an init or an
    // import that was killed left goes with the next one.
    RemoveLeftBuilding(info.absoluteFilePath());
    const BuildingFile building(info.absoluteFilePath(), newDatabaseMode(original));
    {
        SqliteDatabase db(building.name(), SqliteDatabase::Mode::Create);
        db.begin();
        db.exec(SchemaSql(Backend::Sqlite));
        if (sample)
            db.exec(QString::fromUtf8(kSampleSql));
        db.commit();
    }
    if (fill)
        fill(building.name());
    moveIntoPlace(building.name(), info.absoluteFilePath());
}

void RemoveLeftBuilding(const QString& target) {
    RemoveLeftTemporaries(QFileInfo(target).absoluteFilePath(), kBuildingInfix, kDatabaseCompanions);
}

QStringList Check(const QString& target) {
    if (const QString uri = ServerAddressOf(target); !uri.isEmpty()) {
        PgDatabase db(uri);
        QStringList problems =
            problemsIn([&](const QString& name) { return serverTable(db, name); }, QStringLiteral("double precision"));
        if (problems.isEmpty())
            problems << serverNumberProblems(db);
        return problems;
    }
    const SqliteDatabase db = OpenExistingDatabase(target, SqliteDatabase::Mode::ReadOnly);
    // The cells of a damaged file are not read: what they seem to hold
    // cannot be relied on.
    if (QStringList damage = integrityProblems(db); !damage.isEmpty())
        return damage;
    QStringList problems =
        problemsIn([&](const QString& name) { return sqliteTable(db, name); }, QStringLiteral("REAL"));
    if (problems.isEmpty())
        problems << cellProblems(db);
    return problems;
}

QStringList CheckTables(const QString& target) {
    return withTables(target, problemsIn);
}

QStringList MissingOptional(const QString& target) {
    return withTables(target, [](const TableReader& read, const QString&) { return missingOptional(read); });
}

QStringList MissingColumns(const QString& target) {
    return withTables(target,
                      [](const TableReader& read, const QString&) { return columnsText(missingColumns(read)); });
}

Upgraded Upgrade(const QString& target) {
    if (const QStringList problems = Check(target); !problems.isEmpty())
        throw DbError(QStringLiteral("数据库有问题,没有升级:\n") + problems.join(QLatin1Char('\n')));
    Upgraded upgraded{MissingOptional(target), {}, {}, {}, {}, false, {}};
    const auto columns =
        withTables(target, [](const TableReader& read, const QString&) { return missingColumns(read); });
    upgraded.columns = columnsText(columns);
    const QString uri = ServerAddressOf(target);
    const Backend backend = uri.isEmpty() ? Backend::Sqlite : Backend::Postgres;
    // The rows already there get the added columns empty.
    QString sql = addColumnsSql(columns, backend);
    for (const TableDescription& table : OptionalTables())
        if (upgraded.tables.contains(table.name))
            sql += TableSql(table, backend);
    // All tables and grants or none, and never a row touched.
    if (backend == Backend::Postgres) {
        PgDatabase db(uri);
        db.begin();
        if (!sql.isEmpty())
            db.exec(sql);
        upgraded.roles = PrepareServerRoles(db);
        upgraded.moved = MoveRightsReachingBeyond(db);
        upgraded.connectLimited = LimitConnectToRoles(db);
        upgraded.notices = TablesWithoutNotices(db);
        PrepareChangeNotices(db);
        upgraded.stamps = PrepareServerStamps(db);
        db.commit();
    } else if (!sql.isEmpty()) {
        SqliteDatabase db = OpenExistingDatabase(target, SqliteDatabase::Mode::ReadWrite);
        db.begin();
        db.exec(sql);
        db.commit();
    }
    return upgraded;
}

QStringList MissingNotices(const QString& target) {
    const QString uri = ServerAddressOf(target);
    if (uri.isEmpty())
        return {};
    PgDatabase db(uri);
    return TablesWithoutNotices(db);
}

bool ConnectOpenToEveryone(const QString& target) {
    const QString uri = ServerAddressOf(target);
    if (uri.isEmpty())
        return false;
    PgDatabase db(uri);
    return ConnectOpenToPublic(db);
}

QStringList RightsReachingBeyond(const QString& target) {
    const QString uri = ServerAddressOf(target);
    if (uri.isEmpty())
        return {};
    PgDatabase db(uri);
    return RolesReachingBeyond(db);
}

QStringList MissingStamps(const QString& target) {
    const QString uri = ServerAddressOf(target);
    if (uri.isEmpty())
        return {};
    PgDatabase db(uri);
    return TablesWithoutStamps(db);
}

bool Grant(const QString& target, const QString& role, const QString& user) {
    PgDatabase db(serverForRights(target));
    return GrantServerRole(db, role, user);
}

bool Revoke(const QString& target, const QString& role, const QString& user) {
    PgDatabase db(serverForRights(target));
    return RevokeServerRole(db, role, user);
}

}  // namespace DbPreparation
