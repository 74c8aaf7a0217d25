/*
 * Saves a fit of standards into its coefficient record and beside it as a 率定记录 with its 率定点, and
 * reads such calibrations back. A save passes its checks first and then runs in one transaction:
 * the record, the calibration's row, whose key the points need, the points, and the commit. If the
 * commit's answer is lost, that same key tells whether the save took place. Reading turns rows
 * back into fits by column name, a column the database lacks reading as empty, and
 * RefittedCalibration computes a fit anew from the points kept. InsertCalibrationRow also serves
 * calibrations that are no fit.
 */
#include "calibrations/CalibrationRecords.h"

#include "db/DbError.h"
#include "db/SqlCommon.h"
#include "history/HistoryRecorder.h"
#include "history/Workstation.h"
#include "rights/ServerRights.h"
#include "schema/Schema.h"

#include <bit>
#include <cmath>
#include <map>
#include <optional>

namespace {

// Ends the refusals of a save, so that the user knows nothing was stored. Messages shared with
// reading, such as upgradeAdvice, leave it out.
const QString kNotSaved = QStringLiteral("率定没有保存。");

// Finds the table's description and makes sure the fit belongs to it; otherwise water temperature
// coefficients could be sent to a sediment record, whose columns differ.
const TableDescription& recordTableOf(const QString& table, const CalibrationFit& fit) {
    const TableDescription* records = CoefficientTable(table);
    if (!records)
        throw DbError(QStringLiteral("“%1”不是系数表(泥沙或水温),").arg(table) + kNotSaved);
    // CoefficientTable has already refused other names, so a table that is not the sediment one is
    // taken as water temperature.
    const MeasurementKind kind =
        table == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
    if (fit.kind != kind)
        throw DbError(QStringLiteral("这次率定的系数不是表 %1 的系数,").arg(table) + kNotSaved);
    return *records;
}

// Looks for whole tables only. Columns added later may still be lacking, which presentRecords
// allows for.
QStringList missingTables(DbSession& db) {
    QStringList missing;
    for (const TableDescription& table : CalibrationTables())
        if (!db.hasTable(table.name))
            missing << table.name;
    return missing;
}

QString upgradeAdvice(const QStringList& missing) {
    return QStringLiteral("数据库没有率定记录(缺少表 %1),请先用 veradun-dbtool upgrade 添加。")
        .arg(missing.join(QStringLiteral("、")));
}

// The double whose shortest text is the single's: what the grids show and
// what the calculation, rounding it to a single again, reads back exactly.
double storedCoefficient(float value) {
    // Widened directly, the single 0.1 would be stored as 0.10000000149011612; by way of its text
    // it is stored as 0.1.
    return SavedCoefficientText(value).toDouble();
}

// A number the conversion could not make (an unused standard far outside
// the range) is kept as no number on either engine alike.
QVariant numberOrNull(double value) {
    return std::isfinite(value) ? QVariant(value) : QVariant();
}

// Only the empty text becomes null. Blanks count as text, so callers that want them gone trim
// first, as calibrationCells does with the note.
QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// An empty QVariant and a typed null both count, as a cell may arrive as either.
bool isNull(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// Decides which cells sameCell compares as doubles; values of other types are compared by their
// text.
bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
           value.typeId() == QMetaType::Int;
}

// Equal as the record set's check compares them: numbers to the bit.
bool sameCell(const QVariant& a, const QVariant& b) {
    // Null equals only null, so a cell that went from empty to 0 or to an empty text counts as
    // changed.
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    // An integer 3 and a double 3.0 agree, as both become doubles first. Comparing bits tells 0.0
    // from -0.0 and lets a NaN equal itself, which == would not.
    if (isNumber(a) && isNumber(b))
        return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    return a.toString() == b.toString();
}

// Compares by position, so asRead must hold the columns in the order SELECT * gives them. An empty
// asRead skips the check, for a caller that kept no copy.
void refuseChangedSince(Recordset& record, const QString& table, const CalibrationTarget& target) {
    if (target.asRead.isEmpty())
        return;
    // Keeps the loop from asking for a field past the end when the table now has fewer columns
    // than were read. Additional columns at the end are not compared.
    bool same = target.asRead.size() <= record.FieldCount();
    for (int c = 0; same && c < target.asRead.size(); ++c)
        same = sameCell(record.Fields(c).Value(), target.asRead[c]);
    if (!same)
        throw ConflictError(QStringLiteral("表 %1 中 ID 为 %2 的记录在开始率定之后已被其他用户或程序修改,")
                                .arg(table)
                                .arg(target.recordId) +
                            kNotSaved + QStringLiteral("请重新读取记录后再率定。"));
}

// The record the coefficients go into, its write pending: the record as it
// is, or a new one under its category and name.
void stageRecord(Recordset& record, const QString& table, const CalibrationFit& fit, const CalibrationTarget& target) {
    // An ID of 0 stands for a new record. For any other, an empty record set means the row is
    // gone, and it is refused rather than added again.
    if (target.recordId != 0) {
        if (record.RecordCount() == 0)
            throw DbError(
                QStringLiteral("表 %1 中没有 ID 为 %2 的记录(也许已被删除),").arg(table).arg(target.recordId) +
                kNotSaved);
        refuseChangedSince(record, table, target);
    } else {
        record.AddNew();
        record.Fields(Schema::RecordCategory()).SetValue(textOrNull(target.category));
        record.Fields(Schema::RecordName()).SetValue(target.name);
    }
    // Names and values are two lists matched by position, here and in calibrationCells, so both
    // must keep the same order and length.
    const QStringList names = fit.CoefficientNames();
    const std::vector<float> values = fit.CoefficientValues();
    for (int c = 0; c < names.size(); ++c)
        record.Fields(names[c]).SetValue(storedCoefficient(values[static_cast<std::size_t>(c)]));
}

// The columns of 率定记录 and 率定点 after their key, which the database gives:
// what an insert names.
QStringList writtenColumns(const TableDescription& table) {
    return table.columns.mid(1);
}

// The start of a branch's column names: Upper gives 上段, hence 上段点数 and 上段R2. Writing and reading
// both build the names here, so they cannot drift apart.
QString branchPrefix(CalibrationBranch branch) {
    switch (branch) {
    case CalibrationBranch::Upper:
        return QStringLiteral("上段");
    case CalibrationBranch::Lower:
        return QStringLiteral("下段");
    case CalibrationBranch::Single:
    case CalibrationBranch::Blank:
        break;
    }
    return QStringLiteral("单段");
}

// The branches 率定记录 has columns for; a blank is no branch of the formula.
const std::vector<CalibrationBranch>& branchesWithColumns() {
    // Also the order in which calibrationFrom puts the branches back into a fit, whatever their
    // order was when saved.
    static const std::vector<CalibrationBranch> branches = {CalibrationBranch::Upper, CalibrationBranch::Lower,
                                                            CalibrationBranch::Single};
    return branches;
}

// 率定记录's cells after its key, by column name.
std::map<QString, QVariant> calibrationCells(Recordset& record, const QString& table, const CalibrationFit& fit,
                                             const QString& reason, const QString& note) {
    std::map<QString, QVariant> cells;
    cells[QStringLiteral("时间")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    cells[QStringLiteral("用户")] = ThisWorkstation().user;
    cells[QStringLiteral("计算机")] = ThisWorkstation().host;
    cells[QStringLiteral("表")] = table;
    // The record must have been written by now: a new one has its ID only after UpdateBatch.
    cells[QStringLiteral("记录ID")] = record.Collect(Schema::RecordId()).toLongLong();
    cells[Schema::RecordCategory()] = record.Collect(Schema::RecordCategory());
    cells[Schema::RecordName()] = record.Collect(Schema::RecordName());
    const QStringList names = fit.CoefficientNames();
    const std::vector<float> values = fit.CoefficientValues();
    // Converted as in stageRecord, so the record and its 率定记录 hold the same doubles.
    for (int c = 0; c < names.size(); ++c)
        cells[names[c]] = storedCoefficient(values[static_cast<std::size_t>(c)]);
    // Water temperature has no threshold; its cell is left out and so becomes null.
    if (fit.kind == MeasurementKind::Sediment)
        cells[QStringLiteral("阈值方式")] =
            QString::fromUtf8(fit.thresholdSearched ? Calibrations::kThresholdSearched : Calibrations::kThresholdGiven);
    // A branch the fit lacks gets no cells. Its count is then null in the database, by which
    // calibrationFrom knows to leave the branch out.
    for (const BranchStatistics& branch : fit.branches) {
        cells[branchPrefix(branch.branch) + QStringLiteral("点数")] = static_cast<qint64>(branch.n);
        cells[branchPrefix(branch.branch) + QStringLiteral("R2")] = numberOrNull(branch.r2);
    }
    cells[QStringLiteral("RMSE")] = numberOrNull(fit.rmse);
    cells[QStringLiteral("最大残差")] = numberOrNull(fit.maxResidual);
    cells[QStringLiteral("已知值下限")] = numberOrNull(fit.range.knownLow);
    cells[QStringLiteral("已知值上限")] = numberOrNull(fit.range.knownHigh);
    cells[QStringLiteral("电压下限")] = numberOrNull(fit.range.voltageLow);
    cells[QStringLiteral("电压上限")] = numberOrNull(fit.range.voltageHigh);
    cells[QStringLiteral("说明")] = textOrNull(note.trimmed());
    cells[QStringLiteral("原因")] = reason.trimmed();
    return cells;
}

// 率定记录 as the database has it: an older one lacks the columns added later.
TableDescription presentRecords(DbSession& db) {
    return PresentPart(CalibrationTables().front(), ColumnsIn(db, Calibrations::Records()));
}

}  // namespace

// Matches cells to columns by name. A column without a cell is bound null, and a cell without a
// column in this database is dropped, so a caller whose cells need the later columns must check
// for them first. Returns the new row's key; the caller holds the transaction.
qint64 InsertCalibrationRow(DbSession& db, const std::map<QString, QVariant>& cells) {
    const QStringList columns = writtenColumns(presentRecords(db));
    const std::unique_ptr<DbStatement> insert =
        db.prepare(InsertSql(Calibrations::Records(), columns, Calibrations::CalibrationId()));
    for (int i = 0; i < columns.size(); ++i) {
        const auto cell = cells.find(columns[i]);
        insert->bind(i + 1, cell == cells.end() ? QVariant() : cell->second);
    }
    // The insert hands back the key as its one result column. Stepping to it waits for the
    // server's answer, so the key is known before the points go out and before the commit.
    if (!insert->step())
        throw DbError(QStringLiteral("率定记录写入后无法读回,") + kNotSaved);
    return insert->value(0).toLongLong();
}

namespace {

// Queued on a server: they go with the COMMIT, which reports a refusal.
void insertPoints(DbSession& db, qint64 id, const CalibrationFit& fit) {
    // The numbers bound below are positions in the points' columns after their own key. A column
    // added or moved in the schema must be matched here, as nothing checks names.
    const std::unique_ptr<DbStatement> insert =
        db.prepare(InsertSql(Calibrations::Points(), writtenColumns(CalibrationTables().back())));
    qint64 order = 0;
    for (const FittedStandard& point : fit.points) {
        const CalibrationStandard& standard = point.standard;
        insert->reset();
        insert->bind(1, id);
        insert->bind(2, ++order);
        insert->bind(3, standard.known);
        insert->bind(4, standard.voltage);
        // Zero readings, as for a voltage not averaged from any, is kept as null, which pointFrom
        // turns back into 0.
        insert->bind(5, standard.readings > 0 ? QVariant(static_cast<qint64>(standard.readings)) : QVariant());
        insert->bind(6, standard.spread ? numberOrNull(*standard.spread) : QVariant());
        // Kept as text; branchNamed must know each name written here, or the calibration cannot be
        // read again.
        insert->bind(7, BranchName(point.branch));
        insert->bind(8, numberOrNull(point.fitted));
        insert->bind(9, numberOrNull(point.residual));
        insert->bind(10, QString::fromUtf8(standard.used ? Calibrations::kUsed : Calibrations::kUnused));
        insert->run();
    }
}

// The COMMIT went out and its answer never came. The calibration's key is
// known (it was waited for), and a key is never given twice: after
// reconnecting, a 率定记录 of that key is this save, all of it, and none
// means none of it.
WriteResult settleLostCommit(Connection& connection, qint64 id) {
    // Starts each of the three outcomes' messages: saved, not saved, or not known.
    const QString lost = QStringLiteral("保存率定时与数据库服务器的连接中断。");
    bool there = false;
    try {
        DbSession& db = Connection::DatabaseOf(*connection.SharedState());  // reconnects
        const std::unique_ptr<DbStatement> found = db.prepare(
            QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                .arg(QuotedIdentifier(Calibrations::Records()), QuotedIdentifier(Calibrations::CalibrationId())));
        found->bind(1, id);
        there = found->step();
    } catch (const DbError& error) {
        // Reconnecting or the query can fail as well. The save may then have gone through, so the
        // outcome is Unknown and not NotSaved, which would invite saving it a second time.
        throw LostCommitError(lost +
                                  QStringLiteral("无法读回率定记录,不能确定率定是否已经保存。下一次操作时程序会再次"
                                                 "重新连接,请在那以后查看记录的率定记录,再决定是否重新保存。\n") +
                                  error.Description(),
                              LostCommitError::Outcome::Unknown);
    }
    if (!there)
        throw LostCommitError(lost + QStringLiteral("程序已重新连接并读回了率定记录:这次率定没有保存到数据库中,"
                                                    "可以再保存一次。"),
                              LostCommitError::Outcome::NotSaved);
    // Returned rather than thrown: the save stands, and the text only tells the user about the
    // interruption.
    return WriteResult::SavedAfterLostAnswer(
        lost + QStringLiteral("程序已重新连接并读回了率定记录:这次率定已经保存到数据库中(编号 %1)。").arg(id));
}

CalibrationSaved write(Connection& connection, const TableDescription& records, const CalibrationFit& fit,
                       const CalibrationTarget& target, const QString& reason, const QString& note) {
    CalibrationSaved saved;
    WriteTransaction transaction(connection);
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    Recordset record;
    // For a new record the parameter is null. ID = NULL is true of no row, so the record set opens
    // empty with the table's columns, ready for AddNew.
    record.Open(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                    .arg(QuotedIdentifier(records.name), QuotedIdentifier(Schema::RecordId())),
                connection, Recordset::adOpenKeyset, Recordset::adLockBatchOptimistic,
                {target.recordId != 0 ? QVariant(target.recordId) : QVariant()});
    stageRecord(record, records.name, fit, target);
    // Inside the transaction this write is a savepoint of it, whose end
    // waits for the server's answers: a new record's key is known after it,
    // and a record changed meanwhile has been refused by then.
    record.UpdateBatch();
    saved.recordId = record.Collect(Schema::RecordId()).toLongLong();
    // The points refer to this key, so the calibration's row has to go in before them.
    saved.calibrationId = InsertCalibrationRow(db, calibrationCells(record, records.name, fit, reason, note));
    insertPoints(db, saved.calibrationId, fit);
    try {
        // Only a lost answer is settled here. Any other failure of the commit goes on to the
        // caller, and saved is not returned.
        transaction.Commit();
    } catch (const LostCommitError&) {
        saved.written = settleLostCommit(connection, saved.calibrationId);
    }
    return saved;
}

// The reverse of BranchName, found by trying each branch, so the names are spelled in one place.
// An unknown text throws instead of passing for some branch.
CalibrationBranch branchNamed(const QString& name) {
    for (CalibrationBranch branch :
         {CalibrationBranch::Upper, CalibrationBranch::Lower, CalibrationBranch::Single, CalibrationBranch::Blank})
        if (BranchName(branch) == name)
            return branch;
    throw DbError(QStringLiteral("率定点的分段“%1”不是上、下、单或空白。").arg(name));
}

// Lists the columns in the order of the description, on which Row relies to turn a name into a
// position. Condition and order go in as they are, so values belong in parameters marked by ?.
QString selectSql(const TableDescription& table, const QString& condition, const QString& order) {
    QStringList columns;
    for (const QString& column : table.columns)
        columns << QuotedIdentifier(column);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
        .arg(columns.join(QLatin1Char(',')), QuotedIdentifier(table.name), condition, order);
}

// The row the statement is on, by column name.
class Row {
public:
    // Holds references only: the description and the statement must outlive it. One Row serves a
    // whole loop, since it reads whichever row the statement has stepped to.
    Row(const TableDescription& table, const DbStatement& statement) : table_(table), statement_(statement) {}
    // A column added later that the database lacks reads as empty.
    QVariant operator[](const QString& column) const {
        const qsizetype at = table_.columns.indexOf(column);
        return at < 0 ? QVariant() : statement_.value(static_cast<int>(at));
    }
    QString text(const QString& column) const { return (*this)[column].toString(); }
    double number(const QString& column) const { return (*this)[column].toDouble(); }
    // Rounds the stored double back to the single it came from: 0.1 from the database is again the
    // single 0.1 the fit had.
    float single(const QString& column) const { return static_cast<float>(number(column)); }

private:
    const TableDescription& table_;
    const DbStatement& statement_;
};

SavedCalibration calibrationFrom(const Row& row) {
    SavedCalibration saved;
    saved.id = row[Calibrations::CalibrationId()].toLongLong();
    // Written in UTC and read back as UTC, so a caller showing local time has to convert it.
    saved.time = QDateTime::fromString(row.text(QStringLiteral("时间")), Qt::ISODate);
    saved.user = row.text(QStringLiteral("用户"));
    saved.computer = row.text(QStringLiteral("计算机"));
    saved.table = row.text(QStringLiteral("表"));
    saved.recordId = row[QStringLiteral("记录ID")].toLongLong();
    saved.category = row.text(Schema::RecordCategory());
    saved.name = row.text(Schema::RecordName());
    saved.note = row.text(QStringLiteral("说明"));
    saved.reason = row.text(QStringLiteral("原因"));
    saved.kind = row.text(QStringLiteral("类型"));
    // SaveCalibration writes no 类型, and an older database has no such column; both read as empty
    // and mean a fit of standards.
    if (saved.kind.isEmpty())
        saved.kind = QString::fromUtf8(CalibrationKind::kCalibrated);
    saved.certificate = row.text(QStringLiteral("证书编号"));
    saved.issuedBy = row.text(QStringLiteral("率定单位"));
    // Left alone when null, so that a calibration with no old A is not given one of 0.
    if (const QVariant oldA = row[QStringLiteral("原A")]; !isNull(oldA))
        saved.oldA = oldA.toDouble();
    CalibrationFit& fit = saved.fit;
    if (saved.table == Schema::SedimentRecords()) {
        fit.kind = MeasurementKind::Sediment;
        // Filled by position, so this order must follow the members of the struct, as must the two
        // values for water temperature below.
        fit.sediment = {row.single("A"), row.single("B"), row.single("C"),
                        row.single("K"), row.single("P"), row.single("U")};
        fit.thresholdSearched =
            row.text(QStringLiteral("阈值方式")) == QString::fromUtf8(Calibrations::kThresholdSearched);
    } else {
        fit.kind = MeasurementKind::WaterTemp;
        fit.waterTemp = {row.single("K"), row.single("D")};
    }
    for (CalibrationBranch branch : branchesWithColumns()) {
        // A null count means the fit had no such branch, which differs from a branch with 0
        // points.
        const QVariant n = row[branchPrefix(branch) + QStringLiteral("点数")];
        if (isNull(n))
            continue;
        BranchStatistics& statistics = fit.branches.emplace_back();
        statistics.branch = branch;
        statistics.n = n.toInt();
        statistics.r2 = row.number(branchPrefix(branch) + QStringLiteral("R2"));
    }
    fit.rmse = row.number(QStringLiteral("RMSE"));
    fit.maxResidual = row.number(QStringLiteral("最大残差"));
    fit.range = {row.number(QStringLiteral("已知值下限")), row.number(QStringLiteral("已知值上限")),
                 row.number(QStringLiteral("电压下限")), row.number(QStringLiteral("电压上限"))};
    return saved;
}

FittedStandard pointFrom(const Row& row) {
    FittedStandard point;
    CalibrationStandard& standard = point.standard;
    standard.line = row[QStringLiteral("序号")].toInt();
    standard.known = row.number(QStringLiteral("已知值"));
    standard.voltage = row.number(QStringLiteral("电压"));
    standard.readings = row[QStringLiteral("读数次数")].toInt();
    if (const QVariant spread = row[QStringLiteral("电压标准差")]; !isNull(spread))
        standard.spread = spread.toDouble();
    standard.used = row.text(QStringLiteral("使用")) == QString::fromUtf8(Calibrations::kUsed);
    point.branch = branchNamed(row.text(QStringLiteral("分段")));
    // Null stands for a value the conversion could not make, and becomes NaN again here; number
    // alone would turn it into 0, a plausible reading.
    point.fitted = isNull(row[QStringLiteral("计算值")]) ? std::nan("") : row.number(QStringLiteral("计算值"));
    point.residual = isNull(row[QStringLiteral("残差")]) ? std::nan("") : row.number(QStringLiteral("残差"));
    // A known value of 0 has no relative residual. Otherwise a residual of 0.05 at a known 2 gives
    // 0.025.
    if (standard.known != 0)
        point.relativeResidual = point.residual / standard.known;
    return point;
}

// The calibrations a condition on 率定记录 picks, in the order given, each
// with its points: two queries, however many there are.
std::vector<SavedCalibration> readCalibrations(Connection& connection, const QString& condition,
                                               const QVariantList& parameters, const QString& order) {
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    const TableDescription records = presentRecords(db);
    const TableDescription& points = CalibrationTables().back();
    const QString id = QuotedIdentifier(Calibrations::CalibrationId());
    std::vector<SavedCalibration> found;
    // From a calibration's key to its place in found. Places stay right while the vector grows,
    // where pointers to its elements would not.
    std::map<qint64, std::size_t> at;
    {
        // Its block ends before the second query is prepared, so the two statements are never open
        // together.
        const std::unique_ptr<DbStatement> select = db.prepare(selectSql(records, condition, order));
        for (int i = 0; i < parameters.size(); ++i)
            select->bind(i + 1, parameters[i]);
        const Row row(records, *select);
        while (select->step()) {
            at[row[Calibrations::CalibrationId()].toLongLong()] = found.size();
            found.push_back(calibrationFrom(row));
        }
    }
    if (found.empty())
        return found;
    // The condition is repeated inside the subquery, so the same parameters are bound again.
    // Sorting by 序号 within a calibration lets each point simply be appended in its order.
    const std::unique_ptr<DbStatement> select =
        db.prepare(selectSql(points,
                             QStringLiteral("%1 IN (SELECT %1 FROM %2 WHERE %3)")
                                 .arg(id, QuotedIdentifier(Calibrations::Records()), condition),
                             id + QStringLiteral(", ") + QuotedIdentifier(QStringLiteral("序号"))));
    for (int i = 0; i < parameters.size(); ++i)
        select->bind(i + 1, parameters[i]);
    const Row row(points, *select);
    while (select->step())
        found[at.at(row[Calibrations::CalibrationId()].toLongLong())].fit.points.push_back(pointFrom(row));
    return found;
}

}  // namespace

bool KeepsCalibrations(Connection& connection) {
    return missingTables(Connection::DatabaseOf(*connection.SharedState())).isEmpty();
}

// The checks run before the transaction begins, so a refusal here has touched nothing. The
// target's ID decides between changing that record and adding one.
CalibrationSaved SaveCalibration(Connection& connection, const QString& table, const CalibrationFit& fit,
                                 const CalibrationTarget& target, const QString& reason, const QString& note) {
    const TableDescription& records = recordTableOf(table, fit);
    if (reason.trimmed().isEmpty())
        throw DbError(QStringLiteral("请填写率定的原因,") + kNotSaved);
    // Only a new record needs a name, as an existing one keeps its own. The category may be empty
    // and is then stored as null.
    if (target.recordId == 0 && target.name.trimmed().isEmpty())
        throw DbError(QStringLiteral("新记录的名称不能为空,") + kNotSaved);
    if (fit.points.empty())
        throw DbError(QStringLiteral("这次率定没有标准样,") + kNotSaved);
    // A single without a shortest text of digits would reach the cell as no number.
    const QStringList names = fit.CoefficientNames();
    const std::vector<float> values = fit.CoefficientValues();
    for (int c = 0; c < names.size(); ++c)
        if (!std::isfinite(values[static_cast<std::size_t>(c)]))
            throw DbError(QStringLiteral("系数 %1 不是有限的数,").arg(names[c]) + kNotSaved);
    if (const QStringList missing = missingTables(Connection::DatabaseOf(*connection.SharedState()));
        !missing.isEmpty())
        throw DbError(kNotSaved + upgradeAdvice(missing));
    // The record's old values go into its history as with any edit: the
    // connection's record sets keep it wherever the database has the table.
    KeepCoefficientHistory(connection);
    CalibrationSaved saved;
    WithMissingRightNamed(RightfulWrite::ChangeRecord,
                          [&] { saved = write(connection, records, fit, target, reason, note); });
    return saved;
}

// Unlike CalibrationsOf, this throws when the tables are missing or the key is unknown, since the
// caller asked for one particular calibration.
SavedCalibration ReadCalibration(Connection& connection, qint64 id) {
    if (const QStringList missing = missingTables(Connection::DatabaseOf(*connection.SharedState()));
        !missing.isEmpty())
        throw DbError(upgradeAdvice(missing));
    std::vector<SavedCalibration> found =
        readCalibrations(connection, QuotedIdentifier(Calibrations::CalibrationId()) + QStringLiteral(" = ?"), {id},
                         QuotedIdentifier(Calibrations::CalibrationId()));
    if (found.empty())
        throw DbError(QStringLiteral("率定记录中没有编号为 %1 的率定。").arg(id));
    return std::move(found.front());
}

std::vector<SavedCalibration> CalibrationsOf(Connection& connection, const QString& table, qint64 recordId) {
    if (!KeepsCalibrations(connection))
        return {};
    // The table is part of the condition because a 泥沙 and a 水温 record may share an ID. Newest
    // first goes by key, the order of entry: an outside calibration entered today for an earlier
    // day still comes first.
    return readCalibrations(
        connection,
        QStringLiteral("%1 = ? AND %2 = ?")
            .arg(QuotedIdentifier(QStringLiteral("表")), QuotedIdentifier(QStringLiteral("记录ID"))),
        {table, recordId}, QuotedIdentifier(Calibrations::CalibrationId()) + QStringLiteral(" DESC"));
}

// Runs the fit again on the kept standards and hands it back only if it gives exactly the kept
// coefficients. If they differ, or the standards are refused, the result is the fit as read, so
// the coefficients returned are the saved ones either way.
CalibrationFit RefittedCalibration(const SavedCalibration& saved) {
    const CalibrationFit& kept = saved.fit;
    std::vector<CalibrationStandard> standards;
    bool blanks = false;
    for (const FittedStandard& point : kept.points) {
        standards.push_back(point.standard);
        blanks = blanks || point.branch == CalibrationBranch::Blank;
    }
    try {
        CalibrationFit refitted;
        if (kept.kind == MeasurementKind::WaterTemp) {
            refitted = FitWaterTemp(standards);
        } else {
            // The searched P refits as given: the search only chooses it.
            SedimentFitOptions options;
            // Without blank points the kept A is given to the fit. With them it is left out, to
            // come from the blanks again.
            if (!blanks)
                options.blank = kept.sediment.A;
            options.u = kept.sediment.U;
            options.threshold = kept.sediment.P;
            refitted = FitSediment(standards, options);
            // The fit was given its threshold, so how P was first chosen has to be carried over
            // from the saved calibration.
            refitted.thresholdSearched = kept.thresholdSearched;
        }
        // Compared as singles without tolerance; a NaN among them equals nothing and leads to the
        // kept fit.
        if (refitted.CoefficientValues() == kept.CoefficientValues())
            return refitted;
    } catch (const CalibrationError&) {
    }
    return kept;
}
