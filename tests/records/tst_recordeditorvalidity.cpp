/*
 * Seeds a database file through SQL, opens a record editor on it, works its buttons and dialogs as
 * a user would, and compares labels, messages and stored rows with what is expected. init() makes
 * a fresh toolkit and program folder for each run, and open() then puts the editor into editor_,
 * through which the control helpers find their widgets. Rows the first label should reflect must
 * be written before open(); a later write has to be noticed by the open connection first. The
 * editor asks today_ for the date, so the day counts do not depend on the clock of the machine.
 * Dialogs are modal, so inDialog() hands its steps over before it presses the button that opens
 * them.
 */
#include "base/settings/modIni.h"
#include "calc/CalibrationFit.h"
#include "calc/MeasurementRun.h"
#include "calc/NumberText.h"
#include "currentdb/clsCurrentDb.h"
#include "db/Sqlite.h"
#include "records/DriftDialog.h"
#include "records/RecordEditors.h"
#include "tests/support/ModbusLoopback.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "tests/support/TypeText.h"
#include "tests/support/WhenModal.h"
#include "ui/Attempt.h"

#include <QAbstractSeries>
#include <QChart>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QValueAxis>

#include <bit>
#include <cmath>
#include <ctime>

namespace {

// The longest a wait may last. qWaitFor returns as soon as its condition holds, so the full 20
// seconds are spent only when a test is about to fail.
constexpr int kWaitMs = 20000;

// The points of a chart's series found by its name.
QList<QPointF> pointsOf(const QChart& chart, const QString& name) {
    // The cast below is unchecked, so a name asked for here must belong to a line series.
    for (QAbstractSeries* series : chart.series())
        if (series->objectName() == name)
            return static_cast<QLineSeries*>(series)->points();
    // A name that is not found gives one impossible point instead of an empty list, so a
    // comparison fails visibly and a series that is missing can be told from one without points.
    return {QPointF(-1, -1)};
}

// A chart's time value: milliseconds since the epoch, as a double because QPointF holds doubles.
// The text must end in Z, or it would be read as local time.
double msecs(const char* utc) {
    return static_cast<double>(QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toMSecsSinceEpoch());
}

}  // namespace

// The state of the current record's calibration in the record editors, and
// the check, re-zeroing, outside certificate and drift chart they offer,
// driven through the windows on a database file.
class TestRecordEditorValidity : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // Declared before editor_, so that even without cleanup() the editor is destroyed first and
    // the folder with its database after it.
    std::unique_ptr<ProgramFolder> program_;
    // Empty until open() is called; control() and state() may be used only after that.
    std::unique_ptr<RecordEditor> editor_;
    QDate today_{2027, 1, 4};

    // Looks the widget up anew at each call, so nothing is held over from an editor that open()
    // has replaced.
    template <typename T>
    T* control(const QString& name) {
        return NamedChild<T>(editor_.get(), name);
    }
    QString state() { return control<QLabel>("lblValidity")->text(); }
    // Takes ownership of the editor. The date source is set before Load(), so that the first state
    // shown is already reckoned from today_; the lambda reads the member at each call, not a copy
    // of it.
    void open(RecordEditor* editor) {
        editor_.reset(editor);
        editor_->SetToday([this] { return today_; });
        QVERIFY(editor_->Load());
        QVERIFY(ShowActive(editor_.get()));
    }
    // A row of 率定记录 for a record, as another program would write it.
    void calibrated(const QString& table, int id, const QString& time, const QString& kind = "率定") {
        // The values are put into the SQL text unescaped, so a time, table or kind with an
        // apostrophe would break the statement. The two-argument arg() fills %1 and %2 in one
        // pass, and the later calls take %3 and %4.
        program_->exec(QString("INSERT INTO 率定记录 (时间, 表, 记录ID, 类型) VALUES ('%1', '%2', %3, '%4')")
                           .arg(time, table)
                           .arg(id)
                           .arg(kind));
    }
    // The conclusion is derived from the numbers and cannot contradict them: the sign is ignored
    // and the limit itself passes. An error of -7 with 6.5 allowed is stored as 不合格, one of 1.5
    // with 6 allowed as 合格.
    void checked(const QString& table, int id, const QString& time, double error, double allowed) {
        program_->exec(QString("INSERT INTO 率定检查 (时间, 表, 记录ID, 误差, 允许误差, 结论) "
                               "VALUES ('%1', '%2', %3, %4, %5, '%6')")
                           .arg(time, table)
                           .arg(id)
                           .arg(error)
                           .arg(allowed)
                           .arg(std::fabs(error) <= allowed ? "合格" : "不合格"));
    }
    // Presses the button; act does what it does in the dialog that comes
    // (a failure there closes it, so that the test goes on to report it).
    void inDialog(const char* button, const std::function<void(QWidget*)>& act) {
        // Captured by reference and tested after the click. Without it a button that opens no
        // dialog would skip all the checks in act and the test would still pass.
        bool seen = false;
        // Registered before the click, because click() comes back only after the modal dialog has
        // closed.
        WhenModal([&](QWidget* dialog) {
            seen = true;
            act(dialog);
            // A dialog that cmdSave or cmdClose has already closed is left alone; one still open
            // is rejected, since otherwise the click below would not return.
            if (dialog->isVisible())
                static_cast<QDialog*>(dialog)->reject();
        });
        control<QPushButton>(button)->click();
        QVERIFY(seen);
    }
    // Selects the old content first, so that the typed text replaces it instead of being added to
    // it.
    static void type(QWidget* dialog, const char* name, const QString& text) {
        auto* field = NamedChild<QLineEdit>(dialog, name);
        field->setFocus();
        field->selectAll();
        TypeText(field, text);
    }
    static QString shown(QWidget* dialog, const char* name) { return NamedChild<QLabel>(dialog, name)->text(); }
    static void press(QWidget* dialog, const char* name) { NamedChild<QPushButton>(dialog, name)->click(); }

private slots:
    // Runs once, before any editor is opened. A certificate stored at 2026-12-01T00:00:00Z would
    // fall on 30 November in a zone behind UTC, and the expected dates would be a day off.
    void initTestCase() {
        // Local days are the ones the state is told in; the stored times are UTC.
        qputenv("TZ", "UTC");
        // Makes the C library read the changed TZ in a process that is already running.
        tzset();
    }
    // Called before each test function and again before each data row, so no row sees the records
    // of another. today_ is not set here: the tests after stateLabel() count on 4 January 2027,
    // which is both its initial value and the day of the last row there.
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
    }
    // The editor goes first, while the database and the toolkit it works with still exist. A test
    // that stopped before open() leaves editor_ empty, and resetting that does nothing.
    void cleanup() {
        editor_.reset();
        program_.reset();
        toolkit_.reset();
    }

    // A calibration holds for one year, so the one of 2026-03-01 runs to 2027-03-01. The rows step
    // over the borders of the warning period, then set checks and the other kinds of calibration
    // against it.
    void stateLabel_data() {
        QTest::addColumn<QStringList>("calibrations");  // time and kind
        QTest::addColumn<QStringList>("checks");        // time and whether it passed
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("shown");
        const QStringList march{"2026-03-01T12:00:00Z", "率定"};
        QTest::newRow("none") << QStringList{} << QStringList{} << QDate(2027, 1, 4) << "未率定";
        QTest::newRow("valid") << march << QStringList{} << QDate(2027, 1, 4) << "有效至 2027-03-01";
        // From 29 January to 1 March 2027 it is 2 + 28 + 1 = 31 days, the last day without a
        // warning.
        QTest::newRow("due in 31 days") << march << QStringList{} << QDate(2027, 1, 29) << "有效至 2027-03-01";
        // One day later 30 days are left, and the warning begins: the limit itself belongs to the
        // warning period.
        QTest::newRow("due in 30 days") << march << QStringList{} << QDate(2027, 1, 30)
                                        << "即将到期:有效至 2027-03-01(还有 30 天)";
        QTest::newRow("due tomorrow") << march << QStringList{} << QDate(2027, 2, 28)
                                      << "即将到期:有效至 2027-03-01(还有 1 天)";
        // The last day is still valid and has its own wording instead of "0 days"; only the day
        // after counts as overdue.
        QTest::newRow("due today") << march << QStringList{} << QDate(2027, 3, 1)
                                   << "即将到期:有效至 2027-03-01(今天到期)";
        QTest::newRow("overdue") << march << QStringList{} << QDate(2027, 3, 13) << "已过期 12 天(有效至 2027-03-01)";
        // A failed check outweighs a calibration that has not yet run out, but only if it is the
        // later of the two; the next row has the same failure a month before the calibration,
        // where it no longer counts.
        QTest::newRow("failed check newer than the calibration")
            << march << QStringList{"2026-06-01T12:00:00Z", "no"} << QDate(2026, 7, 1) << "检查不合格";
        QTest::newRow("calibration newer than a failed check")
            << march << QStringList{"2026-02-01T12:00:00Z", "no"} << QDate(2026, 7, 1) << "有效至 2027-03-01";
        // A passed check does not extend the validity: the date stays a year from March, not from
        // June.
        QTest::newRow("passed check") << march << QStringList{"2026-06-01T12:00:00Z", "yes"} << QDate(2026, 7, 1)
                                      << "有效至 2027-03-01";
        // An outside certificate starts a year of its own, just as a calibration of kind 率定 does.
        QTest::newRow("outside certificate")
            << QStringList{"2026-12-01T00:00:00Z", "外部"} << QStringList{} << QDate(2027, 1, 4) << "有效至 2027-12-01";
        // A row in 率定记录 is not enough by itself: one of kind 调零 leaves the record uncalibrated.
        QTest::newRow("re-zeroing alone")
            << QStringList{"2026-12-01T00:00:00Z", "调零"} << QStringList{} << QDate(2027, 1, 4) << "未率定";
    }
    void stateLabel() {
        QFETCH(QStringList, calibrations);
        QFETCH(QStringList, checks);
        QFETCH(QDate, today);
        QFETCH(QString, shown);
        // The list is flat, time first and kind second; an empty one means that no row is written.
        if (!calibrations.isEmpty())
            calibrated("泥沙", 1, calibrations[0], calibrations[1]);
        // With 2 allowed, "yes" becomes an error of 1 and "no" one of 3, from which checked()
        // works out the conclusion.
        if (!checks.isEmpty())
            checked("泥沙", 1, checks[0], checks[1] == "yes" ? 1 : 3, 2);
        // Must stand before open(), which already reads the state for this day.
        today_ = today;
        open(new frm泥沙);
        QCOMPARE(state(), shown);
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // The label is read again for the record moved to, and when another
    // program saves a calibration of it.
    void stateFollowsTheRowAndOthersWrites() {
        // Only record 1 is calibrated, so after cmdNext the label must change to 未率定; a label kept
        // from the first record would be caught.
        calibrated("水温", 1, "2026-12-01T12:00:00Z");
        open(new frm水温);
        QCOMPARE(state(), QString("有效至 2027-12-01"));
        control<QPushButton>("cmdNext")->click();
        QCOMPARE(state(), QString("未率定"));
        calibrated("水温", 2, "2026-06-01T12:00:00Z");
        // The row was written past the editor, so the connection is told to look for changes now.
        // The label may follow only when events are processed, hence the wait after it.
        CurrentDb().Conn().CheckForChanges();
        QVERIFY(QTest::qWaitFor([&] { return state() == "有效至 2027-06-01"; }, kWaitMs));
        control<QPushButton>("cmdAdd")->click();
        QCOMPARE(state(), QString());  // a record not saved yet has no calibration
    }

    // Converted with the record's coefficients, judged against the rule's
    // absolute error: exactly at the allowed error passes, the next number
    // beyond fails; 保存 keeps what was shown, and the label follows.
    void checkAtTheAllowedErrorPassesBeyondFails_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("beyond");
        QTest::addColumn<QString>("conclusion");
        QTest::addColumn<QString>("state");
        QTest::newRow("sediment at the allowed error") << "泥沙" << false << "合格"
                                                       << "有效至 2027-03-01";
        QTest::newRow("sediment just beyond") << "泥沙" << true << "不合格"
                                              << "检查不合格";
        QTest::newRow("water temperature at the allowed error") << "水温" << false << "合格"
                                                                << "有效至 2027-03-01";
        QTest::newRow("water temperature just beyond") << "水温" << true << "不合格"
                                                       << "检查不合格";
    }
    void checkAtTheAllowedErrorPassesBeyondFails() {
        QFETCH(QString, table);
        QFETCH(bool, beyond);
        QFETCH(QString, conclusion);
        QFETCH(QString, state);
        const bool sediment = table == "泥沙";
        const MeasurementKind kind = sediment ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
        // The fields of record 1 as text, indexed as ConvertedReading asks for them. They must
        // match the record in the program folder that the editor opens on, or the dialog would
        // compute something else than is expected here.
        const QStringList cells = sediment
                                    ? QStringList{"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"}
                                    : QStringList{"1", "河道", "1号探头", "5", "100"};
        // Both voltages are exact in binary, so they stay the same through text, float and double
        // and can be compared without a tolerance.
        const float voltage = sediment ? 1850.5f : 2.25f;
        const double known = sediment ? 120 : 30;
        // The expected value comes from the program's own conversion, so this test covers what the
        // dialog does with the result, not the formula itself.
        const double computed = ConvertedReading(
            kind, [&](int p) { return cells.value(p); }, voltage);
        const double error = computed - known;
        // nextafter gives the largest double below |error|, so the error is beyond the limit by
        // the smallest possible step. The known value must not equal the computed one: with an
        // error of 0 the limit would stay 0 and the check would pass.
        const double allowed = beyond ? std::nextafter(std::fabs(error), 0.0) : std::fabs(error);
        {
            // The block closes this connection before the editor opens. The limit is bound as a
            // double and not written into the SQL as text, since rounding its last digit could
            // turn the verdict.
            SqliteDatabase db(program_->DbPath(), SqliteDatabase::Mode::ReadWrite);
            SqliteStatement rule(db, "INSERT INTO 率定规则 (表, 检查允许误差, 误差方式) VALUES (?, ?, '绝对')");
            rule.bind(1, table);
            rule.bind(2, allowed);
            rule.step();
        }
        // Gives the label a validity date that a passed check must leave as it is and a failed one
        // must replace.
        calibrated(table, 1, "2026-03-01T12:00:00Z");
        // The two editors are different classes, so one pointer is cast to the base to give the
        // conditional a common type.
        open(sediment ? static_cast<RecordEditor*>(new frm泥沙) : new frm水温);
        QVariantList seen;
        inDialog("cmdCheck", [&](QWidget* dialog) {
            QVERIFY(!NamedChild<QPushButton>(dialog, "cmdSave")->isEnabled());  // nothing to keep yet
            type(dialog, "txtKnown", QString::number(known));
            type(dialog, "txtVoltage", SavedCoefficientText(voltage));
            QCOMPARE(shown(dialog, "lblComputed"), NumberText(computed));
            QCOMPARE(shown(dialog, "lblError"), NumberText(error));
            QCOMPARE(shown(dialog, "lblAllowed"), QString("±%1(绝对)").arg(NumberText(allowed)));
            QCOMPARE(shown(dialog, "lblConclusion"), conclusion);
            type(dialog, "txtNote", "标准样 S-3");
            press(dialog, "cmdSave");
        });
        QCOMPARE(toolkit_->messages(), QStringList());
        // Reads through a connection of its own, so the comparison is with what is in the file,
        // not with what the editor holds.
        SqliteDatabase db(program_->DbPath(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement row(
            db, "SELECT 表, 记录ID, 已知值, 电压, 读数次数, 计算值, 误差, 允许误差, 结论, 说明 FROM 率定检查");
        QVERIFY(row.step());
        QCOMPARE(row.value(0).toString(), table);
        QCOMPARE(row.value(1).toLongLong(), 1);
        QCOMPARE(row.value(2).toDouble(), known);
        QCOMPARE(row.value(3).toDouble(), double(voltage));
        // A voltage typed by hand counts as one reading.
        QCOMPARE(row.value(4).toLongLong(), 1);
        // QCOMPARE takes doubles as equal when they are merely very close, which would hide the
        // single step between the two limits; comparing the bits does not.
        QCOMPARE(std::bit_cast<quint64>(row.value(5).toDouble()), std::bit_cast<quint64>(computed));
        QCOMPARE(std::bit_cast<quint64>(row.value(6).toDouble()), std::bit_cast<quint64>(error));
        QCOMPARE(std::bit_cast<quint64>(row.value(7).toDouble()), std::bit_cast<quint64>(allowed));
        QCOMPARE(row.value(8).toString(), conclusion);
        QCOMPARE(row.value(9).toString(), QString("标准样 S-3"));
        QVERIFY(!row.step());
        // The local variable state hides the method of that name, hence this->.
        QCOMPARE(this->state(), state);
    }

    // A voltage the sediment formula cannot take (its logarithm needs V > 0)
    // is no check: nothing to keep, and the reason where the conclusion stands.
    void aVoltageTheFormulaCannotTakeIsNoCheck() {
        open(new frm泥沙);
        inDialog("cmdCheck", [&](QWidget* dialog) {
            // The known value is filled in, so that the voltage alone can be what keeps cmdSave
            // disabled.
            type(dialog, "txtKnown", "120");
            type(dialog, "txtVoltage", "0");
            QVERIFY(!NamedChild<QPushButton>(dialog, "cmdSave")->isEnabled());
            QCOMPARE(shown(dialog, "lblComputed"), QString());
            // The expected text is the failure of the same conversion at 0 V, so the wording can
            // change without this test being touched.
            QCOMPARE(
                shown(dialog, "lblConclusion"), FailureOf([] {
                    ConvertedReading(
                        MeasurementKind::Sediment,
                        [](int p) {
                            return QStringList{"1", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"}.value(
                                p);
                        },
                        0.0f);
                }));
            // Without this the comparison above would also hold if both texts were empty.
            QVERIFY(!shown(dialog, "lblConclusion").isEmpty());
        });
        QCOMPARE(program_->scalar("SELECT count(*) FROM 率定检查"), QString("0"));
    }

    // The voltage of a check may come from the sensor's device: the mean of
    // the readings, their number kept with the check.
    void checkReadsTheDevice() {
        TcpDevice device;
        QVERIFY(device.Listen());
        const QVector<float> readings{1850.25f, 1851.5f, 1849.75f};
        // Sets the register anew before each answer. Requests are counted from 1, and there are
        // just three values, so the number set in spnReadings must not exceed the length of the
        // list.
        device.server.beforeAnswer = [&](int request) {
            device.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(readings[request - 1])});
        };
        // Written before the editor opens, so that the device is already configured when the
        // dialog asks for a reading.
        QCOMPARE(WriteIniIn("MeasuringDevice", "Sediment", device.Uri("format=float32&interval=0"),
                            program_->FilePath("UserDefault.ini")),
                 QString());
        open(new frm泥沙);
        inDialog("cmdCheck", [&](QWidget* dialog) {
            type(dialog, "txtKnown", "120");
            NamedChild<QSpinBox>(dialog, "spnReadings")->setValue(3);
            press(dialog, "cmdRead");
            // The readings arrive while events are processed. The known value was typed first, and
            // a filled lblComputed shows that the voltage has come.
            QVERIFY(QTest::qWaitFor([&] { return !shown(dialog, "lblComputed").isEmpty(); }, kWaitMs));
            // (1850.25 + 1851.5 + 1849.75) / 3 = 5551.5 / 3 = 1850.5, a value none of the readings
            // has, so using just one of them would be noticed.
            QCOMPARE(NamedChild<QLineEdit>(dialog, "txtVoltage")->text(),
                     SavedCoefficientText(float((1850.25 + 1851.5 + 1849.75) / 3)));
            press(dialog, "cmdSave");
        });
        QCOMPARE(toolkit_->messages(), QStringList());
        QCOMPARE(program_->scalar("SELECT 读数次数 || ' ' || 电压 FROM 率定检查"),
                 QString("3 %1").arg(double(float((1850.25 + 1851.5 + 1849.75) / 3))));
    }

    // A new blank voltage becomes A and nothing else: the record's history
    // keeps its old values, a 率定记录 of kind 调零 the old and the new A, and
    // the editor shows the new A.
    void rezeroChangesOnlyA() {
        // Taken before the change, to show afterwards that the other coefficients and the name
        // were left alone.
        const QString before =
            program_->scalar("SELECT B||' '||C||' '||K||' '||P||' '||U||' '||名称 FROM 泥沙 WHERE ID = 1");
        open(new frm泥沙);
        QVERIFY(control<QPushButton>("cmdRezero")->isVisibleTo(editor_.get()));
        inDialog("cmdRezero", [&](QWidget* dialog) {
            QCOMPARE(shown(dialog, "lblOldA"), QString("2400"));
            type(dialog, "txtVoltage", "2451.3");
            // The new A is the blank voltage itself, without any conversion.
            QCOMPARE(shown(dialog, "lblNewA"), QString("2451.3"));
            QVERIFY(!NamedChild<QPushButton>(dialog, "cmdSave")->isEnabled());  // no reason yet
            type(dialog, "txtReason", "清水电压漂移");
            press(dialog, "cmdSave");
        });
        QCOMPARE(toolkit_->messages(), QStringList());
        QCOMPARE(program_->scalar("SELECT A FROM 泥沙 WHERE ID = 1"), QString("2451.3"));
        QCOMPARE(program_->scalar("SELECT B||' '||C||' '||K||' '||P||' '||U||' '||名称 FROM 泥沙 WHERE ID = 1"),
                 before);
        // One history row, holding the values from before the change. SQLite writes a REAL with
        // its decimal point when joining it to text, hence 2400.0 here and 2400 in the dialog.
        QCOMPARE(program_->scalar("SELECT count(*) || ' ' || A || ' ' || 操作 FROM 泥沙历史 WHERE ID = 1"),
                 QString("1 2400.0 修改"));
        // The update must be limited to the record shown; no other row may have taken the new A.
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙 WHERE ID <> 1 AND A IN (2451.3)"), QString("0"));
        QCOMPARE(
            program_->scalar("SELECT 类型 || ' ' || 原A || ' ' || A || ' ' || 原因 FROM 率定记录 WHERE 记录ID = 1"),
            QString("调零 2400.0 2451.3 清水电压漂移"));
        QCOMPARE(control<QLineEdit>("txtFields(1)")->text(), QString("2451.3"));
        QCOMPARE(state(), QString("未率定"));  // a re-zeroing renews nothing
    }

    // cmdCheck is looked at as well, so that the test does not pass merely because the calibration
    // buttons are all hidden.
    void waterTemperatureHasNoRezero() {
        open(new frm水温);
        QVERIFY(!control<QPushButton>("cmdRezero")->isVisibleTo(editor_.get()));
        QVERIFY(control<QPushButton>("cmdCheck")->isVisibleTo(editor_.get()));
    }

    // An outside lab's certificate: a 率定记录 of kind 外部 on its day (today
    // at the latest), the state at once from it.
    void registerAnOutsideCertificate() {
        // Moves to record 2 first, so that a certificate entered for the first record instead of
        // the current one would be noticed.
        open(new frm水温);
        control<QPushButton>("cmdNext")->click();
        inDialog("cmdExternal", [&](QWidget* dialog) {
            auto* date = NamedChild<QDateEdit>(dialog, "dtpDate");
            QCOMPARE(date->date(), today_);
            // The field's upper limit is today, so 5 January falls back to 4 January instead of
            // being accepted.
            date->setDate(today_.addDays(1));
            QCOMPARE(date->date(), today_);  // no certificate from the future
            date->setDate(QDate(2026, 12, 1));
            type(dialog, "txtCertificate", "JL-2026-0042");
            type(dialog, "txtLab", "省计量院");
            type(dialog, "txtNote", "年检");
            press(dialog, "cmdSave");
        });
        QCOMPARE(toolkit_->messages(), QStringList());
        QCOMPARE(program_->scalar(
                     "SELECT 表||' '||记录ID||' '||类型||' '||证书编号||' '||率定单位||' '||说明 FROM 率定记录"),
                 QString("水温 2 外部 JL-2026-0042 省计量院 年检"));
        // A certificate brings no measured points of its own, so only the 率定记录 row may be written.
        QCOMPARE(program_->scalar("SELECT count(*) FROM 率定点"), QString("0"));
        QCOMPARE(state(), QString("有效至 2027-12-01"));
    }

    // The checks' errors over time inside ±allowed, and each coefficient
    // across its versions, the record as it is now last.
    void driftChartSeries() {
        // The two checks have different limits, so the bounds must follow each check's own value
        // and cannot be one straight line from the current rule.
        checked("泥沙", 1, "2026-05-01T12:00:00Z", 1.5, 6);
        checked("泥沙", 1, "2026-08-01T12:00:00Z", -7, 6.5);
        checked("泥沙", 2, "2026-08-01T12:00:00Z", 99, 1);  // another record's
        open(new frm泥沙);
        // Two saved edits make three versions: 2400 and 2411 go to the history, and 2422 is the
        // record as it stands.
        for (const char* value : {"2411", "2422"}) {
            control<QPushButton>("cmdEdit")->click();
            auto* a = control<QLineEdit>("txtFields(1)");
            a->setFocus();
            a->selectAll();
            TypeText(a, value);
            control<QPushButton>("cmdUpdate")->click();
        }
        inDialog("cmdDrift", [&](QWidget* window) {
            auto* drift = static_cast<DriftDialog*>(window);
            const double may = msecs("2026-05-01T12:00:00Z");
            const double august = msecs("2026-08-01T12:00:00Z");
            QCOMPARE(pointsOf(drift->ChecksChart(), "errors"), (QList<QPointF>{{may, 1.5}, {august, -7}}));
            QCOMPARE(pointsOf(drift->ChecksChart(), "upper"), (QList<QPointF>{{may, 6}, {august, 6.5}}));
            QCOMPARE(pointsOf(drift->ChecksChart(), "lower"), (QList<QPointF>{{may, -6}, {august, -6.5}}));
            QVERIFY(drift->CoefficientChart("A"));
            QCOMPARE(pointsOf(*drift->CoefficientChart("A"), "A"), (QList<QPointF>{{1, 2400}, {2, 2411}, {3, 2422}}));
            // P was not changed, yet has a point for each version, so the charts of the
            // coefficients share the same version numbers.
            QCOMPARE(pointsOf(*drift->CoefficientChart("P"), "P"), (QList<QPointF>{{1, 0.8}, {2, 0.8}, {3, 0.8}}));
            // The axis reaches half a step beyond the first and last version: 1 - 0.5 = 0.5 and 3
            // + 0.5 = 3.5.
            const auto* versions = static_cast<QValueAxis*>(drift->CoefficientChart("A")->axes(Qt::Horizontal).first());
            QCOMPARE(versions->min(), 0.5);  // a tick at each of the three versions, none between
            QCOMPARE(versions->max(), 3.5);
            QCOMPARE(versions->tickInterval(), 1.0);
            // A name without a chart gives null, so the result has to be tested before it is
            // dereferenced.
            QVERIFY(!drift->CoefficientChart("D"));
            press(window, "cmdClose");
        });
        QCOMPARE(toolkit_->messages(), QStringList());
    }
};

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRecordEditorValidity)
#include "tst_recordeditorvalidity.moc"
