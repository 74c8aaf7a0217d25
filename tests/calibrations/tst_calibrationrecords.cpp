/*
 * Exercises saving, listing, reading back and refitting calibrations against a database file that
 * each test run creates for itself. A run starts with a TestDatabase, may drop tables from it,
 * then opens a Station on its path and passes that connection to the calibration functions. Fits
 * come either from the hand-made samples, compared as exact text, or from a real fit over
 * standards listed in the test. No state passes from one test to the next, so expected calibration
 * numbers count from 1 in each run.
 */
#include "calibrations/CalibrationRecords.h"
#include "db/DbError.h"
#include "tests/calibrations/SampleFits.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"

#include <QTest>

#include <cmath>
#include <limits>

// Saving a calibration on a database file, as far as the engine makes no
// difference (tests/server/tst_calibrationengines.cpp saves on both): what
// is refused before anything is written, and the calibrations read back.
namespace {

// An open connection to a test database, set up to keep coefficient history. Declare it after its
// TestDatabase, as the tests here do: locals are destroyed in reverse order, so the connection
// goes before the database it points to.
struct Station {
    explicit Station(const TestDatabase& db) {
        connection.Open(Connection::ConnectionStringFor(db.path()));
        KeepCoefficientHistory(connection);
    }
    Connection connection;
};

QStringList reasonsOf(const std::vector<SavedCalibration>& calibrations) {
    QStringList reasons;
    for (const SavedCalibration& calibration : calibrations)
        reasons << QStringLiteral("%1 %2 %3/%4")
                       .arg(calibration.id)
                       .arg(calibration.reason)
                       .arg(calibration.fit.points.size())
                       .arg(calibration.fit.points.back().standard.line);
    return reasons;
}

}  // namespace

class TestCalibrationRecords : public QObject {
    Q_OBJECT

private slots:
    // Each refused with its reason, the file not touched.
    void aSaveIsRefusedWithNothingWritten_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fitOf");
        QTest::addColumn<bool>("noNumber");  // the fit's C is NaN
        QTest::addColumn<QString>("dropped");
        // 0 stands for a new record, which is then given the name column; with another value the
        // name is not used.
        QTest::addColumn<qint64>("recordId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("told");
        const QString reason = "年度率定";
        QTest::newRow("no reason") << "泥沙"
                                   << "泥沙" << false << "" << qint64(1) << ""
                                   << ""
                                   << "请填写率定的原因";
        QTest::newRow("a reason of blanks") << "泥沙"
                                            << "泥沙" << false << "" << qint64(1) << ""
                                            << " \t "
                                            << "请填写率定的原因";
        // The name is two blanks, not an empty string, so a name of blanks has to count as empty.
        QTest::newRow("a new record without a name")
            << "泥沙"
            << "泥沙" << false << "" << qint64(0) << "  " << reason << "新记录的名称不能为空";
        QTest::newRow("a fit of the other table")
            << "泥沙"
            << "水温" << false << "" << qint64(1) << "" << reason << "不是表 泥沙 的系数";
        QTest::newRow("a table of categories") << "tblClass"
                                               << "泥沙" << false << "" << qint64(1) << "" << reason << "不是系数表";
        QTest::newRow("a fit without standards") << "水温"
                                                 << "水温" << false << "" << qint64(1) << "" << reason << "没有标准样";
        QTest::newRow("a coefficient that is no number")
            << "泥沙"
            << "泥沙" << true << "" << qint64(1) << "" << reason << "系数 C 不是有限的数";
        QTest::newRow("a database without the calibrations")
            << "泥沙"
            << "泥沙" << false << "DROP TABLE 率定点; DROP TABLE 率定记录" << qint64(1) << "" << reason
            << "缺少表 率定记录、率定点),请先用 veradun-dbtool upgrade 添加";
        // Only the points table is dropped, so the message names that one alone. This row also
        // takes the new-record path, with a name that is filled in.
        QTest::newRow("a database without the points")
            << "水温"
            << "水温" << false << "DROP TABLE 率定点" << qint64(0) << "新探头" << reason
            << "缺少表 率定点),请先用 veradun-dbtool upgrade 添加";
    }
    void aSaveIsRefusedWithNothingWritten() {
        QFETCH(QString, table);
        QFETCH(QString, fitOf);
        QFETCH(bool, noNumber);
        QFETCH(QString, dropped);
        QFETCH(qint64, recordId);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QString, told);
        const TestDatabase db;
        if (!dropped.isEmpty())
            db.exec(dropped);
        CalibrationFit fit = SampleFitFor(fitOf);
        if (noNumber)
            fit.sediment.C = std::numeric_limits<float>::quiet_NaN();
        // This case has no column of its own and is picked by its row's tag, so renaming the row
        // means changing the text here too.
        if (QByteArray(QTest::currentDataTag()) == "a fit without standards")
            fit.points.clear();
        // Taken after the DROP statements, which change the file themselves, and before Station
        // opens it. The comparison at the end therefore covers opening the connection and turning
        // history on as well as the refused save.
        const QByteArray before = FileBytes(db.path());
        Station station(db);
        const CalibrationTarget target =
            recordId != 0 ? CalibrationTarget::Existing(recordId) : CalibrationTarget::NewRecord("河道", name);
        QVERIFY_DB_ERROR(SaveCalibration(station.connection, table, fit, target, reason, QString()), told);
        QCOMPARE(FileBytes(db.path()), before);
    }

    // A record's calibrations newest first, each with its points in their
    // order, and no other record's or table's among them.
    void aRecordsCalibrationsReadBackNewestFirst() {
        const TestDatabase db;
        Station station(db);
        const auto save = [&](const QString& table, qint64 id, const QString& reason) {
            return SaveCalibration(station.connection, table, SampleFitFor(table), CalibrationTarget::Existing(id),
                                   reason, QString())
                .calibrationId;
        };
        // Numbers run in one sequence across records and tables: the four saves get 1 to 4, so
        // sediment record 1 owns 1 and 3, and the water temperature record owns 4.
        QCOMPARE(save("泥沙", 1, "一"), qint64(1));
        save("泥沙", 2, "二");
        save("泥沙", 1, "三");
        save("水温", 1, "四");
        QCOMPARE(reasonsOf(CalibrationsOf(station.connection, "泥沙", 1)), QStringList({"3 三 6/6", "1 一 6/6"}));
        QCOMPARE(reasonsOf(CalibrationsOf(station.connection, "水温", 1)), QStringList({"4 四 3/3"}));
        QCOMPARE(reasonsOf(CalibrationsOf(station.connection, "泥沙", 3)), QStringList());
        // Record 1 was saved twice, leaving two history rows; the save to record 2 must not add to
        // them.
        QCOMPARE(db.count("泥沙历史", "ID = 1"), 2);

        const SavedCalibration read = ReadCalibration(station.connection, 4);
        QCOMPARE(read.fit.kind, MeasurementKind::WaterTemp);
        // KeptText writes doubles as the shortest text that reads back to the same value, so a
        // difference in the last bit fails here, which QCOMPARE on two doubles would let pass.
        QCOMPARE(KeptText(read.fit), KeptText(WaterTempSampleFit()));
        QCOMPARE(read.note, QString());
        QVERIFY_DB_ERROR(ReadCalibration(station.connection, 99), "没有编号为 99 的率定");
    }

    // The statistics 率定记录 does not keep come back from its standards,
    // fitted anew as they were: a blank, a searched P, an unused standard;
    // standards edited since give the calibration as it was read.
    void aSavedCalibrationIsRefittedWhole_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("edited");
        QTest::newRow("sediment") << "泥沙" << false;
        QTest::newRow("water temperature") << "水温" << false;
        QTest::newRow("a standard edited since") << "泥沙" << true;
    }
    void aSavedCalibrationIsRefittedWhole() {
        QFETCH(QString, table);
        QFETCH(bool, edited);
        std::vector<CalibrationStandard> standards;
        const bool sediment = table == "泥沙";
        // Both arms spell out the vector type because a bare braced list cannot be an operand of
        // the conditional operator. The sediment list starts with two standards of known value 0,
        // the blanks.
        const std::vector<std::pair<double, double>> known =
            sediment ? std::vector<std::pair<double, double>>{{0, 2399.4},   {0, 2400.5},  {5, 2351.7},  {10, 2305.6},
                                                              {20, 2212.6},  {30, 2124.1}, {80, 1844.5}, {100, 1709.9},
                                                              {120, 1583.9}, {140, 1463.4}}
                     : std::vector<std::pair<double, double>>{{5.2, 2450}, {12.5, 2490}, {20.1, 2531}, {28, 2580}};
        // size() is read before the element is added, so lines count from 1.
        for (const auto& [value, voltage] : known)
            standards.push_back({static_cast<int>(standards.size()) + 1, value, voltage, 10, 1.0, true});
        standards[3].used = false;
        const CalibrationFit fit = sediment
                                     ? FitSediment(standards, SedimentFitOptions{std::nullopt, 1.0, std::nullopt})
                                     : FitWaterTemp(standards);
        TestDatabase db;
        Station station(db);
        const CalibrationSaved saved =
            SaveCalibration(station.connection, table, fit, CalibrationTarget::Existing(1), "年度率定", QString());
        if (edited)
            db.exec("UPDATE 率定点 SET 已知值 = 6 WHERE 序号 = 3");
        const CalibrationFit refitted = RefittedCalibration(ReadCalibration(station.connection, saved.calibrationId));
        QCOMPARE(refitted.CoefficientValues(), fit.CoefficientValues());
        QCOMPARE(refitted.thresholdSearched, fit.thresholdSearched);
        QCOMPARE(refitted.branches.size(), fit.branches.size());
        for (std::size_t b = 0; b < fit.branches.size(); ++b) {
            QCOMPARE(refitted.branches[b].n, fit.branches[b].n);
            // After the edit the slope must be exactly 0 and its error absent, while n and the
            // coefficients still equal the saved fit's. QCOMPARE's tolerance for doubles is
            // relative, so it gives no leeway around 0.
            QCOMPARE(refitted.branches[b].slope, edited ? 0.0 : fit.branches[b].slope);
            QCOMPARE(refitted.branches[b].slopeError.has_value(), !edited && fit.branches[b].slopeError.has_value());
        }
        QCOMPARE(refitted.points[2].standard.known, edited ? 6.0 : standards[2].known);
    }

    // Without the tables, listing gives an empty result, but asking for one calibration by number
    // is an error that points to the upgrade command.
    void aDatabaseWithoutTheTablesKeepsNone() {
        const TestDatabase db;
        db.exec("DROP TABLE 率定点; DROP TABLE 率定记录");
        Station station(db);
        QVERIFY(!KeepsCalibrations(station.connection));
        QVERIFY(CalibrationsOf(station.connection, "泥沙", 1).empty());
        QVERIFY_DB_ERROR(ReadCalibration(station.connection, 1), "veradun-dbtool upgrade");
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCalibrationRecords)
#include "tst_calibrationrecords.moc"
