/*
 * Exercises recomputing a logged measurement with other coefficients, from the log window's button
 * through the modal dialog to the rows in the database file. Each dialog test makes two runs with
 * scripted readings, opens the log on one of them, registers a handler for the dialog and then
 * clicks the button, which returns once the dialog is closed. The expected numbers come from a
 * separate conversion of the coefficient cells read from the file, and are compared by their bits.
 * The last test leaves the calculation window out and loads the log window directly under
 * different file permissions.
 */
#include "measurements/frmLog.h"
#include "schema/Schema.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/RecomputeDialog.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WhenModal.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// The execute bits matter for kWritable, which is built on this and is also set on the database's
// folder: a folder without them cannot be entered.
constexpr QFile::Permissions kReadOnly =
    QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
constexpr QFile::Permissions kWritable = kReadOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// Every cell of the rows, as the file holds it: a text's bytes, a number's
// bits, a NULL as such.
QStringList cellsAsStored(const QString& path, const QString& sql) {
    // Opened read-only, so taking the snapshot cannot alter the rows it is meant to compare.
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement statement(db, sql);
    QStringList rows;
    while (statement.step()) {
        QStringList cells;
        for (int i = 0; i < statement.columnCount(); ++i) {
            const QVariant value = statement.value(i);
            // Text is tested first and kept as hex, and doubles are kept as their bit pattern, so
            // a change that printing would round away still shows. The type word in front keeps a
            // text "1" apart from a number 1.
            if (statement.isText(i))
                cells << "text " + statement.textBytes(i).toHex();
            else if (value.isNull())
                cells << "null";
            else if (value.typeId() == QMetaType::Double)
                cells << "real " + QString::number(BitsOf(value.toDouble()), 16);
            else
                cells << value.typeName() + QString(" ") + value.toString();
        }
        rows << cells.join(u'|');
    }
    return rows;
}

}  // namespace

// 用其他系数重算… in the log window, after real runs of the calculation
// window, over a real database file: the dialog shows the conversion's
// bits, 保存 adds a run of 来源 重算 and leaves the original as it was.
class TestFrmRecompute : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // Holds the database file the window works on, so cleanup() closes the window before it lets
    // this go.
    std::unique_ptr<ProgramFolder> program_;
    std::unique_ptr<ReplayRandom> random_;
    CalcWindow window_;

    // A sediment run of 黄河's record 1 (测量 1), then a water-temperature
    // run of 河道's record 2 (测量 2); then a version of each record, kept
    // by its history as if it had been changed (历史ID 1 of each table).
    void twoRunsAndVersions() {
        // The sediment run has to come first: the readings are replayed in order, and the tests
        // rely on it being 测量 1.
        window_.Choose("comSubject", "黄河");
        window_.PickRow("DataGrid1", 0);
        window_.Click("Command3");
        window_.Choose("ComClass", "河道");
        window_.PickRow("DataGrid2", 1);
        window_.Click("Command4");
        // Only the history rows get new numbers, A 2350.5 and B 290.25 for the sediment record, K
        // 4.7 and D 101.3 for the water-temperature one. The live records stay as the runs used
        // them, so choosing a version must give a different result from the original.
        program_->exec(
            "INSERT INTO 泥沙历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, A, B, C, K, P, U) "
            "SELECT '修改', '2026-06-01T00:00:00Z', 'x', 'y', ID, 类别, 名称, 2350.5, 290.25, C, K, P, U "
            "FROM 泥沙 WHERE ID = 1; "
            "INSERT INTO 水温历史 (操作, 时间, 用户, 计算机, ID, 类别, 名称, K, D) "
            "SELECT '修改', '2026-06-01T00:00:00Z', 'x', 'y', ID, 类别, 名称, 4.7, 101.3 FROM 水温 WHERE ID = 2");
    }
    // Returns null when the log did not open. Column 2 holds the run's table name; the loop does
    // not stop at a match, so with several runs of one table the last row, the oldest run, would
    // be chosen.
    frmLog* openLogOn(const QString& table) {
        window_.Click("cmdLog");
        auto* log = qobject_cast<frmLog*>(window_.Frame()->OpenChild("frmLog"));
        if (!log)
            return nullptr;
        auto* runs = NamedChild<QTableView>(log, "grdRuns");
        for (int row = 0; row < runs->model()->rowCount(); ++row)
            if (runs->model()->index(row, 2).data().toString() == table)
                runs->setCurrentIndex(runs->model()->index(row, 1));
        return log;
    }
    static QStringList listedIds(frmLog* log) {
        QStringList ids;
        const QAbstractItemModel* model = NamedChild<QTableView>(log, "grdRuns")->model();
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->index(row, 0).data().toString();
        return ids;
    }
    // The coefficient cells of a record, or of a history row's record
    // columns, as the file holds them.
    QStringList cellsOf(const QString& table, bool version, const QString& id) const {
        QStringList cells;
        // A history table has its own key, 历史ID, while its ID column repeats the record's, so a
        // version must be looked up by the former. The cells come out in the order of the table's
        // column list.
        for (const QString& column : CoefficientTable(table)->columns)
            cells << program_->scalar(
                QString("SELECT \"%1\" FROM \"%2\" WHERE \"%3\" = %4")
                    .arg(column, version ? HistoryTableOf(table)->name : table, version ? "历史ID" : "ID", id));
        return cells;
    }
    // In the dialog, the coefficients chosen and the comparison checked
    // against the conversion; what the conversion gave.
    void checkChoice(QWidget* dialog, const LogEntry& original, bool version, const QString& id,
                     Measurement& expected) {
        // The result goes out through expected because QVERIFY needs a function returning void. A
        // failed check leaves only this function, and the caller carries on.
        QVERIFY(ChooseCoefficients(dialog, version, id));
        const QStringList cells = cellsOf(original.run.table, version, id);
        expected = ConvertedAgain(original.Kind(), cells, original.run.measurement.voltages);
        // Guards the test itself: if the chosen coefficients gave the original average, a dialog
        // that merely repeated the old results would pass.
        QVERIFY(BitsOf(expected.resultAverage) != BitsOf(original.run.measurement.resultAverage));
        const QString mismatch = ComparisonMismatch(dialog, original.Kind(), original.run.measurement, expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        auto* coefficients = NamedChild<QTableWidget>(dialog, "grdCoefficients");
        QCOMPARE(coefficients->rowCount(), 2);
        // Coefficients start at column 3; row 0 is the original run, row 1 the choice.
        for (int k = 0; k < static_cast<int>(expected.coefficients.size()); ++k) {
            QCOMPARE(coefficients->item(0, 3 + k)->text(), NumberText(original.run.measurement.coefficients[k]));
            QCOMPARE(coefficients->item(1, 3 + k)->text(), NumberText(expected.coefficients[k]));
        }
        const QString note = NamedChild<QLabel>(dialog, "lblNote")->text();
        QVERIFY2(note.contains(version ? "历史ID " + id : "记录 " + id), qPrintable(note));
        QVERIFY(NamedChild<QPushButton>(dialog, "cmdSave")->isEnabled());
    }

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
        // The first ten serve the sediment run, from 1500 up to 1500 + 37 * 9 = 1833, and the next
        // ten the water-temperature run, from 2450 up to 2567.
        QVector<float> draws;
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(1500 + 37 * i, 1500, 550);
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(2450 + 13 * i, 2450, 150);
        random_ = std::make_unique<ReplayRandom>(draws);
        QVERIFY(window_.Open());
        // The window is given a plain pointer; random_ keeps ownership and must stay alive while
        // the window measures.
        window_.Calc()->SetRandomSource(random_.get());
    }
    void cleanup() {
        window_.Close();
        program_.reset();
        toolkit_.reset();
    }

    void showsTheConversionsBits_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("id");
        // The sediment run used record 1 and the water-temperature run record 2, so 2 and 3 are
        // other records of their tables. For a version, the id is the 历史ID, which is 1 in both
        // history tables.
        QTest::newRow("another sediment record") << "泥沙" << false << "2";
        QTest::newRow("a version of the sediment record") << "泥沙" << true << "1";
        QTest::newRow("another water-temperature record") << "水温" << false << "3";
        QTest::newRow("a version of the water-temperature record") << "水温" << true << "1";
    }
    // Each reading, both averages and the difference are the conversion's
    // to the bit; closed, the dialog writes nothing.
    void showsTheConversionsBits() {
        QFETCH(QString, table);
        QFETCH(bool, version);
        QFETCH(QString, id);
        twoRunsAndVersions();
        frmLog* log = openLogOn(table);
        QVERIFY(log && log->Shown());
        // A copy, so that the comparison keeps the original run whatever the log shows later.
        const LogEntry original = *log->Shown();
        auto* action = NamedChild<QPushButton>(log, "cmdRecompute");
        QVERIFY(action->isEnabled());
        bool seen = false;
        Measurement expected;
        // Registered before the click, since the modal dialog holds up click() until it is closed.
        // The lambda refers to original and expected, which have to outlive that call, and seen
        // shows afterwards that the dialog really appeared.
        AnswerModal([&](QWidget* dialog) { checkChoice(dialog, original, version, id, expected); }, "cmdClose", seen);
        action->click();
        QVERIFY(seen);
        QCOMPARE(program_->scalar("SELECT count(*) FROM 测量记录"), QString("2"));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void savingAddsARecomputedRun_data() {
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("recordId");
        QTest::newRow("another record") << false << "2"
                                        << "2";
        // A version is logged under the record it belongs to: 历史ID 1 is a version of record 1, so
        // the two ids are equal here but mean different things.
        QTest::newRow("a history version") << true << "1"
                                           << "1";
    }
    // 保存 logs a run of 来源 重算 that names the original, with the
    // original voltages and the conversion's results; every row there was
    // before keeps every byte; the log lists the new run at once.
    void savingAddsARecomputedRun() {
        QFETCH(bool, version);
        QFETCH(QString, id);
        QFETCH(QString, recordId);
        twoRunsAndVersions();
        // The limit of 2 leaves the new run 3 out, so the same queries can be compared before and
        // after saving.
        const QString runs = "SELECT * FROM 测量记录 WHERE 测量ID <= 2 ORDER BY 测量ID";
        const QString readings = "SELECT * FROM 测量读数 WHERE 测量ID <= 2 ORDER BY 1, 2";
        const QStringList runsBefore = cellsAsStored(program_->DbPath(), runs);
        const QStringList readingsBefore = cellsAsStored(program_->DbPath(), readings);
        QCOMPARE(runsBefore.size(), 2);
        QCOMPARE(readingsBefore.size(), 20);
        frmLog* log = openLogOn("泥沙");
        QVERIFY(log && log->Shown());
        const LogEntry original = *log->Shown();
        QCOMPARE(original.id, 1);
        bool seen = false;
        Measurement expected;
        AnswerModal([&](QWidget* dialog) { checkChoice(dialog, original, version, id, expected); }, "cmdSave", seen);
        NamedChild<QPushButton>(log, "cmdRecompute")->click();
        QVERIFY(seen);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QCOMPARE(cellsAsStored(program_->DbPath(), runs), runsBefore);
        QCOMPARE(cellsAsStored(program_->DbPath(), readings), readingsBefore);
        // In SQL, joining with a NULL gives NULL, so this one comparison also fails if any of the
        // four columns was left empty.
        QCOMPARE(program_->scalar("SELECT 来源 || '/' || 原测量ID || '/' || 表 || '/' || 记录ID FROM 测量记录 "
                                  "WHERE 测量ID = 3"),
                 "重算/1/泥沙/" + recordId);
        const QString note = program_->scalar("SELECT 说明 FROM 测量记录 WHERE 测量ID = 3");
        QVERIFY2(note.contains("测量 1") && note.contains(version ? "历史ID 1" : "记录 2"), qPrintable(note));
        SqliteDatabase db(program_->DbPath(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement stored(db, "SELECT 电压, 结果 FROM 测量读数 WHERE 测量ID = 3 ORDER BY 序号");
        for (std::size_t k = 0; k < 10; ++k) {
            QVERIFY(stored.step());
            // SQLite keeps reals as doubles, so the voltage is widened to double before the bits
            // are compared.
            QCOMPARE(BitsOf(stored.value(0).toDouble()), BitsOf(double(original.run.measurement.voltages[k])));
            QCOMPARE(BitsOf(stored.value(1).toDouble()), BitsOf(expected.results[k]));
        }
        // Exactly ten readings: an eleventh row would be a fault.
        QVERIFY(!stored.step());
        QCOMPARE(BitsOf(program_->scalar("SELECT 平均结果 FROM 测量记录 WHERE 测量ID = 3").toDouble()),
                 BitsOf(expected.resultAverage));
        QCOMPARE(listedIds(log), QStringList({"3", "2", "1"}));
    }

    // Coefficients that cannot convert the readings are said in the
    // results' place, with nothing to save; another choice converts.
    void coefficientsThatCannotConvertAreSaidInPlace() {
        // A is NULL, so this record can be chosen but cannot convert anything.
        program_->exec(
            "INSERT INTO 泥沙 (ID, 类别, 名称, A, B, C, K, P, U) VALUES (9, '黄河', '空', NULL, 1, 1, 1, 1, 1)");
        twoRunsAndVersions();
        frmLog* log = openLogOn("泥沙");
        QVERIFY(log && log->Shown());
        const LogEntry original = *log->Shown();
        bool seen = false;
        AnswerModal(
            [&](QWidget* dialog) {
                // Nothing can be saved before coefficients are chosen.
                QVERIFY(!NamedChild<QPushButton>(dialog, "cmdSave")->isEnabled());
                QVERIFY(ChooseCoefficients(dialog, false, "9"));
                const QString note = NamedChild<QLabel>(dialog, "lblNote")->text();
                QVERIFY2(!note.isEmpty() && !note.contains("重算"), qPrintable(note));
                QVERIFY(!NamedChild<QPushButton>(dialog, "cmdSave")->isEnabled());
                QCOMPARE(NamedChild<QTableWidget>(dialog, "grdComparison")->rowCount(), 0);
                Measurement expected;
                // Choosing a usable record afterwards must bring back the table, the note and the
                // save button, so the failed choice leaves nothing behind.
                checkChoice(dialog, original, false, "2", expected);
            },
            "cmdClose", seen);
        NamedChild<QPushButton>(log, "cmdRecompute")->click();
        QVERIFY(seen);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void offeredToWhoMayWriteTheLog_data() {
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<QString>("seen");
        QTest::newRow("read-only file") << false << "disabled | 没有写测量记录的权限,不能保存重算的测量。";
        QTest::newRow("writable file") << true
                                       << "enabled | 用另一条记录或一个历史版本的系数重算选中的测量,另存为新的测量记录";
    }
    // Run with an ordinary user's rights, since root may write any file.
    void offeredToWhoMayWriteTheLog() {
        QFETCH(bool, fileWritable);
        QFETCH(QString, seen);
        // The window is closed and the current database released, so that Load() below opens the
        // file anew under the permissions set here.
        window_.Close();
        ReleaseCurrentDb();
        // The folder is writable in both cases, because SQLite creates its journal beside the
        // database; only the file's own permissions then tell the two cases apart.
        QVERIFY(QFile::setPermissions(QFileInfo(program_->DbPath()).absolutePath(), kWritable));
        QVERIFY(QFile::setPermissions(program_->DbPath(), fileWritable ? kWritable : kReadOnly));
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        // State and tooltip come back as one string, compared outside the call; a log that fails
        // to load gives "not opened", which matches neither expected text.
        const QString shown = RunUnprivileged([] {
            frmLog log;
            if (!log.Load())
                return QString("not opened");
            const auto* action = NamedChild<QPushButton>(&log, "cmdRecompute");
            return QString(action->isEnabled() ? "enabled" : "disabled") + " | " + action->toolTip();
        });
        QCOMPARE(shown, seen);
    }
};

QTEST_MAIN(TestFrmRecompute)
#include "tst_frmrecompute.moc"
