#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class DbSession;

// The one description of the tables of Data.mdb, rendered as SQL for each
// backend, and what checking an existing database compares with.
enum class Backend { Sqlite, Postgres };

struct ColumnDescription {
    enum class Kind {
        RowKey,       // the record's number, given by the database
        CategoryKey,  // a category's number, given by the category window
        Integer,      // a number that is no key: a record's ID kept in its history
        Text,
        Real,  // a coefficient
        Blob,  // bytes kept from an older database's extra column
    };
    QString name;
    Kind kind;
    // A column a later version added at the end of its table: a database
    // made before it lacks it and is sound all the same (check says that
    // upgrade adds it, copy and the program's readers and writers do
    // without it). Its place is anywhere after the table's first columns,
    // since a server's stamps may stand before it.
    bool addedLater = false;
};

struct TableDescription {
    QString name;
    std::vector<ColumnDescription> columnList;
    QStringList columns;  // the names, in the order the program relies on
    // Positions (0-based) whose two columns may stand in either order.
    int swappablePosition = -1;
    // The REAL columns from this position on hold coefficients or other
    // numbers and must be declared REAL: an untyped column keeps any text,
    // "1e400" among it.
    int firstCoefficient = -1;
    // Columns no two rows may share the values of (none: no such key).
    QStringList uniqueKey = {};
};

const std::vector<TableDescription>& DatabaseTables();
// The table of coefficient records of that name (泥沙, 水温); nullptr for
// any other name, a category list's included.
const TableDescription* CoefficientTable(const QString& name);

// The tables and columns the code names, as the descriptions above spell them.
namespace Schema {
inline QString SedimentCategories() {
    return QStringLiteral("tblClass");
}
inline QString SedimentCategoryName() {
    return QStringLiteral("泥沙名称");
}
inline QString WaterTempCategories() {
    return QStringLiteral("tblSubject");
}
inline QString WaterTempCategoryName() {
    return QStringLiteral("水温");
}
inline QString CategoryId() {
    return QStringLiteral("id");
}
inline QString SedimentRecords() {
    return QStringLiteral("泥沙");
}
inline QString WaterTempRecords() {
    return QStringLiteral("水温");
}
inline QString RecordId() {
    return QStringLiteral("ID");
}
inline QString RecordCategory() {
    return QStringLiteral("类别");
}
inline QString RecordName() {
    return QStringLiteral("名称");
}
}  // namespace Schema

// The history of a coefficient table ("泥沙历史" for "泥沙"): one row per
// change or deletion the program made, holding the values the record had
// before it. A database may lack them; it then keeps no history.
namespace History {
constexpr const char* kChanged = "修改";
constexpr const char* kDeleted = "删除";
// The columns before the record's own: 历史ID, 操作, 时间, 用户, 计算机.
constexpr int kRecordColumnsFrom = 5;
}  // namespace History
const std::vector<TableDescription>& HistoryTables();
// The history table of a record table; nullptr for a table without one.
const TableDescription* HistoryTableOf(const QString& recordTable);

// The measurement log: one row of 测量记录 per finished run (who, where,
// from which source, the record and the coefficients the run used, the
// averages and the report), its ten readings in 测量读数. A database may
// lack them; it then keeps no log.
namespace MeasurementLog {
inline QString Runs() {
    return QStringLiteral("测量记录");
}
inline QString Readings() {
    return QStringLiteral("测量读数");
}
inline QString RunId() {
    return QStringLiteral("测量ID");
}
}  // namespace MeasurementLog
const std::vector<TableDescription>& LogTables();
// The coefficient columns of 测量记录 and of 率定记录, in their order.
QStringList LoggedCoefficients();

// The calibrations: one row of 率定记录 per calibration saved (who, where,
// the record it went into, the coefficients as saved, how the threshold was
// found, each branch's count and R², the residuals and the range of the
// standards, a note and the reason), its standards in 率定点 in the order
// given. Rows are only ever added. A database may lack them; it then keeps
// no calibrations and cannot save one.
namespace Calibrations {
inline QString Records() {
    return QStringLiteral("率定记录");
}
inline QString Points() {
    return QStringLiteral("率定点");
}
inline QString CalibrationId() {
    return QStringLiteral("率定ID");
}
// 阈值方式 of a sediment calibration; a temperature one has none.
constexpr const char* kThresholdGiven = "给定";
constexpr const char* kThresholdSearched = "搜索";
// 使用 of a point: whether the fit took it.
constexpr const char* kUsed = "是";
constexpr const char* kUnused = "否";
}  // namespace Calibrations
const std::vector<TableDescription>& CalibrationTables();
// 类型 of a 率定记录 (added later; an older row's is empty and means a
// calibration made here): 率定 from standards, 外部 a certificate of an
// outside lab registered without points, 调零 a new blank voltage A.
namespace CalibrationKind {
constexpr const char* kCalibrated = "率定";
constexpr const char* kExternal = "外部";
constexpr const char* kRezeroed = "调零";
}  // namespace CalibrationKind

// How long a calibration holds and how a record is checked between
// calibrations: 率定规则, a row per table shared by every workstation (of
// several, the one added last counts; none: the defaults of
// validity/CalibrationValidity.h);
// and 率定检查, one row per check of a sensor against a standard of known
// value, only ever added to. A database may lack them.
namespace Validity {
inline QString Rules() {
    return QStringLiteral("率定规则");
}
inline QString Checks() {
    return QStringLiteral("率定检查");
}
inline QString CheckId() {
    return QStringLiteral("检查ID");
}
// 误差方式 of a rule.
constexpr const char* kAbsolute = "绝对";
constexpr const char* kRelative = "相对";
// 结论 of a check.
constexpr const char* kPassed = "合格";
constexpr const char* kFailed = "不合格";
// 超出率定范围 of a run.
constexpr const char* kOutOfRange = "是";
}  // namespace Validity
const std::vector<TableDescription>& ValidityTables();

// The unattended station's schedule: one row of 测站记录 per slot of each
// measurement, whether it was measured (成功, with the logged run's
// 测量ID), failed (失败, with the reason) or passed while the station was
// not running (缺测). No slot of a measurement of a station has two rows.
// A database may lack it; it then keeps no schedule.
namespace StationSchedule {
inline QString Slots() {
    return QStringLiteral("测站记录");
}
constexpr const char* kSucceeded = "成功";
constexpr const char* kFailed = "失败";
constexpr const char* kMissed = "缺测";
}  // namespace StationSchedule
const std::vector<TableDescription>& StationTables();

// What a server writes into every row of the optional tables itself, by a
// trigger, whatever the client sent (schema/ServerStamps.h): the role that
// wrote the row and the server's time then (UTC, ISO 8601). They stand
// after the table's own columns; a file keeps them only as a copy of a
// server's rows brought them, as plain columns.
namespace ServerStamp {
inline QString Role() {
    return QStringLiteral("服务器角色");
}
inline QString Time() {
    return QStringLiteral("服务器时间");
}
}  // namespace ServerStamp

// The tables a database may lack without harm, the history, the log, the
// calibrations and their rules and checks, the station's slots: init makes them, upgrade adds
// them, check and copy take them where present.
const std::vector<TableDescription>& OptionalTables();
// What a database without that optional table keeps none of: 修改历史,
// 测量记录, 率定记录, 率定规则, 率定检查 or 测站记录.
QString KeptInOptionalTable(const QString& table);

// The columns a database's table has, in their order; none when it lacks
// the table.
QStringList ColumnsIn(DbSession& db, const QString& table);
// The description without the columns added later that present (the
// columns a database's table has) lacks: what a reader or a writer of
// that database may name.
TableDescription PresentPart(const TableDescription& table, const QStringList& present);
// The columns added later that present lacks, in their order.
std::vector<ColumnDescription> MissingLaterColumns(const TableDescription& table, const QStringList& present);

// One column as it is declared in CREATE TABLE or ALTER TABLE … ADD COLUMN.
QString ColumnSql(const ColumnDescription& column, Backend backend);
// The statements that create the table, or every table and history table.
QString TableSql(const TableDescription& table, Backend backend);
QString SchemaSql(Backend backend = Backend::Sqlite);
