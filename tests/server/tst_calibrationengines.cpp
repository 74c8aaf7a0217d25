/*
 * Drives SaveCalibration against a prepared database and compares what is then stored, cell by
 * cell as text, with expected rows. A test case makes an EngineDatabase, opens a Station on its
 * path, describes the target record, saves, and then queries through the EngineDatabase rather
 * than through the Station. The expected rows rest on the sample data and on the fits from
 * SampleFits.h, so a change there must be carried into the literals here. Failure cases take a
 * snapshot of the tables before the save and require the same snapshot after it. The cases on
 * rights and on lost commits run on the server alone.
 */
#include "calibrations/CalibrationRecords.h"
#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/calibrations/SampleFits.h"
#include "tests/support/CuttingProxy.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/EngineDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <optional>

// A calibration saved on the embedded file and on the server alike: the
// record, its history, 率定记录 and 率定点 in one transaction, all or none.
namespace {

const QString kReason = QStringLiteral("更换探头后重新率定");
const QString kNote = QStringLiteral("上游站");

// The columns of 率定记录 a case compares, after the key and the stamp.
const char* const kCalibrationColumns =
    R"("表","记录ID","类别","名称","A","B","C","K","P","U","D","阈值方式","上段点数","下段点数","单段点数",)"
    R"("上段R2","下段R2","单段R2","RMSE","最大残差","已知值下限","已知值上限","电压下限","电压上限","说明","原因")";

// Each row becomes one string, its cells run through CellText and joined by a bar, so a whole row
// is compared in one go and a mismatch prints readably. The expected literals must therefore
// follow the column order of the query, and a NULL cell must be written as NULL.
QStringList rowTexts(const EngineDatabase& db, const QString& sql) {
    QStringList texts;
    for (const QVariantList& row : db.rows(sql)) {
        QStringList cells;
        for (const QVariant& cell : row)
            cells << CellText(cell);
        texts << cells.join(u'|');
    }
    return texts;
}

// The four things a save writes, as text: every record of the table, the
// table's history, the calibrations and their points.
QStringList everythingWritten(const EngineDatabase& db, const QString& table) {
    // Sorting by the first column makes two snapshots comparable even if an UPDATE has moved rows
    // about, since a server promises no order without it. The table name is a parameter because
    // its history table is found by adding 历史 to it.
    return rowTexts(db, "SELECT * FROM " + QuotedIdentifier(table) + " ORDER BY 1") +
           rowTexts(db, "SELECT * FROM " + QuotedIdentifier(table + "历史") + " ORDER BY 1") +
           rowTexts(db, "SELECT * FROM \"率定记录\" ORDER BY 1") + rowTexts(db, "SELECT * FROM \"率定点\" ORDER BY 1");
}

// Cells run as number, known value, voltage, readings, deviation, segment, computed value,
// residual, used. Point 5 is marked 否, and the summary expected in 率定记录 leaves it out: the known
// values end at 25 and not 30, the voltages start at 1300 and not 1200, the largest residual is
// 0.30000000000000004 and not 0.5, and the lower segment counts 2 points and not 3.
const QStringList kSedimentPoints = {
    "1|0|2400|10|1.5|空白|0|0|是",           "2|5.5|2100.25|10|0.75|上|5.625|0.125|是",
    "3|12|1850|NULL|NULL|上|11.75|-0.25|是", "4|20|1500.5|5|2|下|20.125|0.125|是",
    "5|30|1200|5|2.5|下|30.5|0.5|否",        "6|25|1300|5|2|下|25.3|0.30000000000000004|是"};
// All three points are used and belong to one segment, so the summary expected for them has 3 as
// 单段点数, NULL for both the upper and lower counts, and 0.02 as the largest residual.
const QStringList kWaterTempPoints = {"1|5|1050.5|10|0.5|单|5.0125|0.0125|是", "2|15|1550|10|0.5|单|14.99|-0.01|是",
                                      "3|25|2550|10|NULL|单|25.02|0.02|是"};

// A connection set up for saving: the coefficient history is switched on right after opening,
// before anything is written through it. The cases that expect rows in the 历史 table depend on
// this.
struct Station {
    explicit Station(const QString& path) {
        connection.Open(Connection::ConnectionStringFor(path));
        KeepCoefficientHistory(connection);
    }
    // The record as a window shows it: every column, ID first.
    QVariantList recordAsRead(const QString& table, qint64 id) {
        // Reading through SELECT * takes in columns the program does not know, such as the 备注
        // column a case adds. The values keep the table's own column order, and
        // CalibrationTarget::Existing receives them as the state the calibration started from.
        Recordset record;
        record.Open("SELECT * FROM " + QuotedIdentifier(table) + " WHERE \"ID\" = ?", connection, 1,
                    Recordset::adLockOptimistic, {id});
        QVariantList values;
        for (int c = 0; c < record.FieldCount(); ++c)
            values << record.Fields(c).Value();
        return values;
    }
    Connection connection;
};

// Works on the text of the URI: it must contain user=veradun literally, otherwise it comes back
// unchanged and the test would connect with the original user. The copy keeps the caller's URI as
// it was.
QString asUser(const QString& uri, const QString& user) {
    return QString(uri).replace("user=veradun", "user=" + user);
}

QString quotedColumns(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names)
        quoted << QuotedIdentifier(name);
    return quoted.join(u',');
}

}  // namespace

// QTest needs the type registered before a column can hold it. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(CuttingProxy::Cut)

class TestCalibrationEngines : public QObject {
    Q_OBJECT

private slots:
    // A new record, or a recalibrated one whose other columns (a column the
    // program does not know among them) stay as they were: coefficients as
    // the singles' shortest texts, the old values in the history, the
    // calibration and its points as given, and the same read back.
    void aCalibrationIsSavedWhole_data() {
        AddEngineColumn();
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("recordId");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("calibration");
        // A recordId of 0 stands for a new record, which is expected to get ID 4. Its 备注 ends as
        // NULL because the column is filled before the save, and an empty history text means no
        // history row at all.
        ForEachEngine("new sediment record", [](QTestData& row) {
            row << QString("泥沙") << qint64(0) << "4|黄河|率定1号|2400|310.5|0.1|-2.25|0.8|1.02|NULL" << QString()
                << "泥沙|4|黄河|率定1号|2400|310.5|0.1|-2.25|0.8|1.02|NULL|搜索|2|2|NULL|0.995|0.98|NULL|0.1875|"
                   "0.30000000000000004|0|25|1300|2400|上游站|更换探头后重新率定";
        });
        // The history row carries the coefficients from before the save (2300, 280, 240, 4, 0.85,
        // 1.02) while the record carries the new ones. 1.02 appears in both because the sample fit
        // happens to give the same U.
        ForEachEngine("sediment record recalibrated", [](QTestData& row) {
            row << QString("泥沙") << qint64(2) << "2|黄河|2号传感器|2400|310.5|0.1|-2.25|0.8|1.02|旧备注"
                << "修改|2|黄河|2号传感器|2300|280|240|4|0.85|1.02"
                << "泥沙|2|黄河|2号传感器|2400|310.5|0.1|-2.25|0.8|1.02|NULL|搜索|2|2|NULL|0.995|0.98|NULL|0.1875|"
                   "0.30000000000000004|0|25|1300|2400|上游站|更换探头后重新率定";
        });
        // This table has only K and D, so 5.5 and 100.1 land in those two columns of 率定记录 and A,
        // B, C, P and U stay NULL.
        ForEachEngine("water temperature record recalibrated", [](QTestData& row) {
            row << QString("水温") << qint64(3) << "3|水库|3号探头|5.5|100.1|旧备注"
                << "修改|3|水库|3号探头|6|98"
                << "水温|3|水库|3号探头|NULL|NULL|NULL|5.5|NULL|NULL|100.1|NULL|NULL|NULL|3|NULL|NULL|0.9999|0.0125|"
                   "0.02|5|25|1050.5|2550|上游站|更换探头后重新率定";
        });
    }
    void aCalibrationIsSavedWhole() {
        QFETCH(Engine, engine);
        QFETCH(QString, table);
        QFETCH(qint64, recordId);
        QFETCH(QString, record);
        QFETCH(QString, history);
        QFETCH(QString, calibration);
        EngineDatabase db(engine, "calibrations");
        const QString quoted = QuotedIdentifier(table);
        // The extra column must exist and be filled before the snapshot and before the record is
        // read, or both would lack it and the check that it survives would mean nothing.
        db.exec("ALTER TABLE " + quoted + " ADD COLUMN \"备注\" text");
        db.exec("UPDATE " + quoted + " SET \"备注\" = '旧备注'");
        const QStringList before = rowTexts(db, "SELECT * FROM " + quoted + " ORDER BY 1");
        Station station(db.path());
        const CalibrationFit fit = SampleFitFor(table);
        const CalibrationTarget target =
            recordId != 0 ? CalibrationTarget::Existing(recordId, station.recordAsRead(table, recordId))
                          : CalibrationTarget::NewRecord("黄河", "率定1号");
        // A second of slack on either side allows for a stamp kept in whole seconds: a save at
        // 10:00:05.7 stamped 10:00:05 would otherwise seem to precede its own start.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        const CalibrationSaved saved = SaveCalibration(station.connection, table, fit, target, kReason, kNote);
        const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(1);

        QCOMPARE(saved.calibrationId, qint64(1));
        QCOMPARE(saved.recordId, recordId != 0 ? recordId : qint64(4));
        QVERIFY(!saved.written.AnswerLost());
        const QString id = QString::number(saved.recordId);
        QCOMPARE(rowTexts(db, "SELECT * FROM " + quoted + " WHERE \"ID\" = " + id), QStringList{record});
        QStringList others = rowTexts(db, "SELECT * FROM " + quoted + " WHERE \"ID\" <> " + id + " ORDER BY 1");
        QStringList othersBefore = before;
        // The bar after the ID makes the match exact, so 2 does not also remove a row 21. For a
        // new record nothing matches, and every earlier row must still be there unchanged.
        othersBefore.removeIf([&](const QString& row) { return row.startsWith(id + "|"); });
        QCOMPARE(others, othersBefore);
        QCOMPARE(
            rowTexts(db, "SELECT " + quotedColumns(QStringList{"操作", "ID", "类别", "名称"} + fit.CoefficientNames()) +
                             " FROM " + QuotedIdentifier(table + "历史")),
            history.isEmpty() ? QStringList() : QStringList{history});
        QCOMPARE(rowTexts(db, QString("SELECT %1 FROM \"率定记录\"").arg(kCalibrationColumns)),
                 QStringList{calibration});
        QCOMPARE(
            rowTexts(db,
                     "SELECT \"序号\",\"已知值\",\"电压\",\"读数次数\",\"电压标准差\",\"分段\",\"计算值\",\"残差\","
                     "\"使用\" FROM \"率定点\" WHERE \"率定ID\" = 1 ORDER BY \"点ID\""),
            table == "泥沙" ? kSedimentPoints : kWaterTempPoints);
        const QDateTime stamped =
            QDateTime::fromString(db.scalar("SELECT \"时间\" FROM \"率定记录\"").toString(), Qt::ISODate);
        // Text without a zone would be parsed as local time, so the check on timeSpec proves that
        // the stamp is stored explicitly as UTC.
        QVERIFY2(stamped.timeSpec() == Qt::UTC && stamped >= start && stamped <= end,
                 qPrintable(stamped.toString(Qt::ISODate)));
        // On both engines the user kept is the operating system account running the process, not
        // the database login.
        QCOMPARE(db.scalar("SELECT \"用户\" FROM \"率定记录\"").toString(),
                 QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
        QCOMPARE(db.scalar("SELECT \"计算机\" FROM \"率定记录\"").toString(), QSysInfo::machineHostName());

        const SavedCalibration read = ReadCalibration(station.connection, saved.calibrationId);
        QCOMPARE(KeptText(read.fit), KeptText(fit));
        QCOMPARE(read.fit.kind, fit.kind);
        QCOMPARE(read.time, stamped);
        QCOMPARE(QStringList({read.table, QString::number(read.recordId), read.name, read.reason, read.note}),
                 QStringList({table, id, record.section('|', 2, 2), kReason, kNote}));
        const std::vector<SavedCalibration> ofRecord = CalibrationsOf(station.connection, table, saved.recordId);
        QCOMPARE(ofRecord.size(), std::size_t(1));
        QCOMPARE(KeptText(ofRecord.front().fit), KeptText(fit));
    }

    // A failure on the way, whether the database's own (a trigger refusing
    // the points, the last writes before the COMMIT) or a record that
    // changed or went since the calibration began, leaves none of the four.
    void aFailureWritesNoneOfTheFour_data() {
        AddEngineColumn();
        QTest::addColumn<qint64>("recordId");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("told");
        // A marker, not SQL: the test body recognises it and sets up a refusing trigger, whereas
        // other texts in this column are executed as they are.
        const QString refusing = "refuse points";
        ForEachEngine("a new record, its points refused",
                      [&](QTestData& row) { row << qint64(0) << refusing << QString("不收率定点"); });
        ForEachEngine("a recalibration, its points refused",
                      [&](QTestData& row) { row << qint64(2) << refusing << QString("不收率定点"); });
        ForEachEngine("a record changed since it was read", [](QTestData& row) {
            row << qint64(2) << QString("UPDATE \"泥沙\" SET \"B\" = 1 WHERE \"ID\" = 2")
                << QString("ID 为 2 的记录在开始率定之后已被其他用户或程序修改,率定没有保存");
        });
        ForEachEngine("a record deleted since it was read", [](QTestData& row) {
            row << qint64(2) << QString("DELETE FROM \"泥沙\" WHERE \"ID\" = 2")
                << QString("表 泥沙 中没有 ID 为 2 的记录");
        });
    }
    void aFailureWritesNoneOfTheFour() {
        QFETCH(Engine, engine);
        QFETCH(qint64, recordId);
        QFETCH(QString, meanwhile);
        QFETCH(QString, told);
        EngineDatabase db(engine, "calibrations");
        Station station(db.path());
        // The record has to be read before the change below is made, since the stale values are
        // what the save must notice.
        const QVariantList asRead = recordId != 0 ? station.recordAsRead("泥沙", recordId) : QVariantList();
        if (meanwhile != "refuse points")
            db.exec(meanwhile);
        else if (engine == Engine::File)
            db.exec("CREATE TRIGGER refuse BEFORE INSERT ON 率定点 BEGIN SELECT RAISE(ABORT, '不收率定点'); END");
        else
            db.exec(
                "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION '不收率定点'; END $$; "
                "CREATE TRIGGER refuse BEFORE INSERT ON \"率定点\" FOR EACH ROW EXECUTE FUNCTION refuse()");
        // Taken after the other change, so that the foreign UPDATE or DELETE counts as the
        // starting state and only traces of the failed save would differ.
        const QStringList before = everythingWritten(db, "泥沙");
        const CalibrationTarget target = recordId != 0 ? CalibrationTarget::Existing(recordId, asRead)
                                                       : CalibrationTarget::NewRecord("黄河", "率定1号");
        QVERIFY_DB_ERROR(SaveCalibration(station.connection, "泥沙", SedimentSampleFit(), target, kReason, kNote),
                         told);
        QCOMPARE(everythingWritten(db, "泥沙"), before);
        // Nothing waits half-done on the connection: the next save goes through.
        if (meanwhile == "refuse points") {
            // PostgreSQL requires the table's name when dropping a trigger, and SQLite does not
            // accept it. The same target can then be used again, because the failed save left the
            // record just as it was read.
            db.exec("DROP TRIGGER refuse" + QString(engine == Engine::Server ? " ON \"率定点\"" : ""));
            SaveCalibration(station.connection, "泥沙", SedimentSampleFit(), target, kReason, kNote);
            QCOMPARE(db.count("率定记录"), 1);
            QCOMPARE(db.count("率定点"), 6);
        }
    }

    // On a server the rights are the server's: a reader may fit but not
    // save, and is told which right it lacks; an editor saves.
    void theServerSaysWhoMaySave_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("saves");
        QTest::newRow("veradun_read") << "veradun_read" << false;
        QTest::newRow("veradun_edit") << "veradun_edit" << true;
    }
    void theServerSaysWhoMaySave() {
        QFETCH(QString, role);
        QFETCH(bool, saves);
        const EngineDatabase db(Engine::Server, "calibrations");
        // Turns veradun_read into calibrations_read, giving each role its own login user.
        const QString user = "calibrations_" + role.mid(QString("veradun_").size());
        MakeLoginUser(user);
        QVERIFY(DbPreparation::Grant(db.target(), role, user));
        QTemporaryDir folder;
        const QString link = folder.filePath("Data.mdb");
        // The Station logs in as the restricted user through this link, while db keeps its own
        // login and can go on looking at the tables whatever the role allows.
        QVERIFY(WriteLinkFile(link, asUser(db.target(), user)));
        Station station(link);
        const QStringList before = everythingWritten(db, "泥沙");
        const auto save = [&] {
            return SaveCalibration(station.connection, "泥沙", SedimentSampleFit(),
                                   CalibrationTarget::Existing(1, station.recordAsRead("泥沙", 1)), kReason, kNote);
        };
        if (saves) {
            QCOMPARE(save().calibrationId, qint64(1));
            QCOMPARE(db.count("泥沙历史"), 1);
            QCOMPARE(db.count("率定点"), 6);
            return;
        }
        try {
            save();
            QFAIL("a reader saved a calibration");
        } catch (const DbError& error) {
            QCOMPARE(error.Cause(), DbCause::PermissionDenied);
            QVERIFY2(error.Description().contains("需要 veradun_edit 角色"), qPrintable(error.Description()));
        }
        QCOMPARE(everythingWritten(db, "泥沙"), before);
    }

    // The COMMIT's answer lost on the way back: the save is read back by its
    // 率定ID and told as done; lost on the way there, it is told as not
    // done, nothing of it is there, and saving again writes it once.
    void aLostCommitIsReadBackByTheCalibrationsKey_data() {
        QTest::addColumn<CuttingProxy::Cut>("cut");
        QTest::addColumn<bool>("saved");
        QTest::newRow("answer lost") << CuttingProxy::Cut::AfterCommit << true;
        QTest::newRow("commit lost") << CuttingProxy::Cut::BeforeCommit << false;
    }
    void aLostCommitIsReadBackByTheCalibrationsKey() {
        QFETCH(CuttingProxy::Cut, cut);
        QFETCH(bool, saved);
        QTemporaryDir proxyFolder;
        // Only the link file is pointed at the proxy's folder. The queries through db go straight
        // to the server, so they neither get cut nor add to the proxy's count of connections.
        const QString serverFolder = SocketFolderOf(TestServerUri());
        CuttingProxy proxy(proxyFolder.path(), serverFolder);
        const EngineDatabase db(Engine::Server, "calibrations");
        QTemporaryDir folder;
        const QString link = folder.filePath("Data.mdb");
        QVERIFY(WriteLinkFile(link, QString(db.target()).replace(serverFolder, proxyFolder.path())));
        Station station(link);
        const auto save = [&] {
            return SaveCalibration(station.connection, "泥沙", SedimentSampleFit(),
                                   CalibrationTarget::NewRecord("黄河", "率定1号"), kReason, kNote);
        };
        // Armed only after the Station is open, so the cut falls on the save's COMMIT and not on
        // anything done while connecting.
        proxy.cutAtNextCommit(cut);
        // Stays empty when the save throws, which lets the checks below tell a save reported as
        // done from one reported as lost.
        std::optional<CalibrationSaved> written;
        try {
            written = save();
        } catch (const LostCommitError& lost) {
            QCOMPARE(lost.WhatHappened(), LostCommitError::Outcome::NotSaved);
            QVERIFY2(lost.Description().startsWith("保存率定时与数据库服务器的连接中断。程序已重新连接并读回了率定记录:"
                                                   "这次率定没有保存到数据库中"),
                     qPrintable(lost.Description()));
        }
        QCOMPARE(proxy.cuts(), 1);
        QCOMPARE(proxy.connections(), 2);  // the read back came over a new connection
        QCOMPARE(written.has_value(), saved);
        // One factor serves both outcomes: a kept save means 1 record, 1 calibration and 6 points,
        // a lost one means 0 of each.
        const qlonglong kept = saved ? 1 : 0;
        QCOMPARE(db.count("泥沙", "\"名称\" = '率定1号'"), kept);
        QCOMPARE(db.count("率定记录"), kept);
        QCOMPARE(db.count("率定点"), 6 * kept);
        if (saved) {
            QVERIFY(written->written.AnswerLost());
            QVERIFY2(written->written.Notice().contains("这次率定已经保存到数据库中"),
                     qPrintable(written->written.Notice()));
            QCOMPARE(written->recordId, qint64(4));
            QCOMPARE(db.scalar("SELECT \"记录ID\" FROM \"率定记录\"").toLongLong(), qint64(4));
            return;
        }
        // Runs on the same Station, so it also shows that the connection made for reading back is
        // fit for further saves. Counts of 1, 1 and 6 rule out a leftover from the first attempt.
        save();
        QCOMPARE(db.count("泥沙", "\"名称\" = '率定1号'"), 1);
        QCOMPARE(db.count("率定记录"), 1);
        QCOMPARE(db.count("率定点"), 6);
    }
};

QTEST_GUILESS_MAIN(TestCalibrationEngines)
#include "tst_calibrationengines.moc"
