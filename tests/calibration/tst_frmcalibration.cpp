#include "app/FormCatalog.h"
#include "app/mdiFrm.h"
#include "base/settings/modIni.h"
#include "calibration/CalibrationSaveDialog.h"
#include "calibration/StandardsModel.h"
#include "calibration/StandardsPaste.h"
#include "calibration/frmCalibration.h"
#include "certificates/CalibrationChart.h"
#include "records/RecordEditors.h"
#include "tests/support/ModbusLoopback.h"
#include "tests/support/NamedChild.h"
#include "tests/support/Poppler.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WhenModal.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QXYSeries>

#include <cmath>
#include <memory>
#include <numeric>

class TestFrmCalibration;
// A change the test makes to the window, as a row of a table gives it.
using WindowChange = std::function<void(TestFrmCalibration*)>;
Q_DECLARE_METATYPE(WindowChange)

namespace {

constexpr int kWaitMs = 20000;

// A lab's twelve standards, two of them blanks (known value 0), as a
// spreadsheet puts them on the clipboard.
const QString kSedimentSheet = QStringLiteral(
    "已知值\t电压\t读数次数\t电压标准差\n"
    "0\t2399.4\t10\t1.08\n0\t2400.5\t10\t0.9\n5\t2351.7\t10\t0.99\n10\t2305.6\t10\t1.22\n"
    "20\t2212.6\t10\t0.74\n30\t2124.1\t10\t1.09\n40\t2037.6\t10\t1.2\n50\t1952.3\t10\t0.95\n"
    "80\t1844.5\t10\t0.94\n100\t1709.9\t10\t0.77\n120\t1583.9\t10\t1.03\n140\t1463.4\t10\t0.99\n");
const QString kWaterTempSheet =
    QStringLiteral("15.02\t2002.1\n18.1\t2310.5\n20\t2499.8\n22.95\t2795.2\n25.1\t3010\n28.03\t3302.3\n");

// The sheet's standards as the fit takes them, numbered from 1.
std::vector<CalibrationStandard> standardsOf(const QString& sheet) {
    std::vector<CalibrationStandard> standards;
    for (const QString& line : sheet.split('\n', Qt::SkipEmptyParts)) {
        const QStringList cells = line.split('\t');
        bool number = false;
        CalibrationStandard standard;
        standard.known = cells[0].toDouble(&number);
        if (!number)
            continue;
        standard.voltage = cells[1].toDouble();
        standard.line = int(standards.size()) + 1;
        standards.push_back(standard);
    }
    return standards;
}

QStringList savedTexts(const CalibrationFit& fit) {
    QStringList texts;
    for (const float value : fit.CoefficientValues())
        texts << SavedCoefficientText(value);
    return texts;
}

QStringList rowOf(const QTableWidget* table, int row) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << table->item(row, c)->text();
    return texts;
}

QList<QPointF> pointsOf(const QChart& chart, const QString& name) {
    for (QAbstractSeries* series : chart.series())
        if (series->objectName() == name)
            return static_cast<QXYSeries*>(series)->points();
    return {};
}

SedimentFitOptions givenAsRecordOne() {
    SedimentFitOptions options;
    options.blank = 2400;
    options.threshold = 0.8;
    options.u = 1;
    return options;
}

// Runs act once a modal window of that type is up, above whatever modal
// window was up before.
template <typename Window>
void WhenModalOf(std::function<void(Window*)> act) {
    WhenModal([act](QWidget*) {
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            if (auto* window = qobject_cast<Window*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                act(window);
            }
        });
        poll->start();
    });
}

// The save dialog answered: its fields filled, 确定 pressed, once it is up;
// seen tells that it came and that 确定 waited for what it needs.
void AnswerSave(const QString& name, const QString& reason, bool& seen) {
    WhenModalOf<CalibrationSaveDialog>([name, reason, &seen](CalibrationSaveDialog* dialog) {
        auto* ok = NamedChild<QPushButton>(dialog, "cmdOk");
        seen = !ok->isEnabled();
        if (auto* field = dialog->findChild<QLineEdit*>("txtName"))
            field->setText(name);
        NamedChild<QLineEdit>(dialog, "txtNote")->setText("标准样 2026-03 批");
        NamedChild<QLineEdit>(dialog, "txtReason")->setText(reason);
        seen = seen && ok->isEnabled();
        ok->click();
    });
}

}  // namespace

// The calibration window on a prepared database: standards pasted, typed,
// ticked and read from a Modbus device; the fit it shows, the chart, the
// refusals, and what its saves write.
class TestFrmCalibration : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<ProgramFolder> program_;
    std::unique_ptr<frmCalibration> window_;

    template <typename T>
    T* control(const QString& name) const {
        return NamedChild<T>(window_.get(), name);
    }
    StandardsModel& standards() const {
        return *static_cast<StandardsModel*>(control<QTableView>("grdStandards")->model());
    }
    QStringList coefficientsShown() const { return rowOf(control<QTableWidget>("grdCoefficients"), 0); }
    bool open(const QString& table, qint64 id) {
        window_ = std::make_unique<frmCalibration>(FormRecord{table, id});
        if (!window_->Load())
            return false;
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }
    void paste(const QString& sheet) {
        QApplication::clipboard()->setText(sheet);
        control<QPushButton>("cmdPaste")->click();
    }
    void choose(const char* combo, const QString& item) {
        auto* box = control<QComboBox>(combo);
        box->setCurrentIndex(box->findText(item));
    }
    void type(const char* field, const QString& text) {
        auto* edit = control<QLineEdit>(field);
        edit->setText(text);
        emit edit->textEdited(text);
    }
    void setCell(int row, int column, const QVariant& value, int role = Qt::EditRole) {
        QVERIFY(standards().setData(standards().index(row, column), value, role));
    }
    void pick(int row) { control<QTableView>("grdStandards")->setCurrentIndex(standards().index(row, 0)); }
    QString lastProgress() const {
        const QList<ScriptedToolkit::Call> shown = toolkit_->callsOf("ShowProgress");
        return shown.isEmpty() ? QString("(none)") : shown.last().args[0];
    }
    QString cell(int row, int column) const { return standards().index(row, column).data().toString(); }
    QStringList savingButtonsEnabled() const {
        QStringList enabled;
        for (const char* name : {"cmdSaveNew", "cmdUpdateRecord"})
            if (control<QPushButton>(name)->isEnabled())
                enabled << name;
        for (const char* name : {"actCertificatePrint", "actCertificatePdf"})
            if (control<QPushButton>("cmdCertificate")->menu()->findChild<QAction*>(name)->isEnabled())
                enabled << name;
        return enabled;
    }
    void storeDevice(const QString& key, const QString& uri) {
        QCOMPARE(WriteIniIn("MeasuringDevice", key, uri, program_->FilePath("UserDefault.ini")), QString());
    }

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
    }
    void cleanup() {
        window_.reset();
        program_.reset();
        toolkit_.reset();
    }

    // A sediment calibration starts from the record's A, P and U, as the
    // record editor shows them; a new record from the standards alone;
    // water temperature has nothing but its standards.
    void opensOnTheRecord_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QStringList>("settings");  // A's and P's way and value, U; none for water temperature
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("update");
        QTest::newRow("sediment record 2") << "泥沙" << qint64(2) << QStringList{"给定", "2300", "给定", "0.85", "1.02"}
                                           << "率定 - 泥沙 2号传感器(ID 2)" << true;
        QTest::newRow("a new sediment record")
            << "泥沙" << qint64(0) << QStringList{"由标准求出", "", "自动", "", "1"} << "率定 - 泥沙(新记录)" << false;
        QTest::newRow("water-temperature record 3")
            << "水温" << qint64(3) << QStringList{} << "率定 - 水温 3号探头(ID 3)" << true;
    }
    void opensOnTheRecord() {
        QFETCH(QString, table);
        QFETCH(qint64, id);
        QFETCH(QStringList, settings);
        QFETCH(QString, title);
        QFETCH(bool, update);
        QVERIFY(open(table, id));
        QCOMPARE(window_->windowTitle(), title);
        QCOMPARE(control<QWidget>("grpSettings")->isVisible(), !settings.isEmpty());
        if (!settings.isEmpty())
            QCOMPARE((QStringList{control<QComboBox>("comBlank")->currentText(), control<QLineEdit>("txtBlank")->text(),
                                  control<QComboBox>("comThreshold")->currentText(),
                                  control<QLineEdit>("txtThreshold")->text(), control<QLineEdit>("txtU")->text()}),
                     settings);
        QCOMPARE(control<QPushButton>("cmdSaveNew")->isVisible(), true);
        QCOMPARE(control<QPushButton>("cmdUpdateRecord")->isVisible(), update);
        // Nothing to fit yet: the window says what to do, and nothing can be
        // saved; the record's saved calibrations are still to be had.
        QVERIFY(control<QLabel>("lblRefusal")->text().contains("请在表格中填写或粘贴标准样"));
        QCOMPARE(savingButtonsEnabled(), QStringList());
        QVERIFY(control<QPushButton>("cmdCertificate")->isEnabled());
    }

    // Every change refits: the coefficients shown are what the fit of the
    // standards still in it gives, the dropped one listed with what the
    // fit makes of it, and the chart holds the standards and the curve.
    void refitsWhenAStandardIsDropped_data() {
        QTest::addColumn<bool>("removed");  // else unticked
        QTest::newRow("unticked") << false;
        QTest::newRow("removed") << true;
    }
    void refitsWhenAStandardIsDropped() {
        QFETCH(bool, removed);
        QVERIFY(open("泥沙", 1));
        paste(kSedimentSheet);
        std::vector<CalibrationStandard> all = standardsOf(kSedimentSheet);
        const CalibrationFit before = FitSediment(all, givenAsRecordOne());
        QCOMPARE(coefficientsShown(), savedTexts(before));

        constexpr int kDropped = 9;  // 100 at 1709.9 mV, of the lower branch
        if (removed) {
            pick(kDropped);
            control<QPushButton>("cmdRemoveLine")->click();
            all.erase(all.begin() + kDropped);
        } else {
            setCell(kDropped, StandardsModel::Used, Qt::Unchecked, Qt::CheckStateRole);
            all[kDropped].used = false;
        }
        const CalibrationFit after = FitSediment(all, givenAsRecordOne());
        QVERIFY(savedTexts(after) != savedTexts(before));
        QCOMPARE(coefficientsShown(), savedTexts(after));
        QCOMPARE(rowOf(control<QTableWidget>("grdBranches"), 1).mid(0, 2), (QStringList{"下", "3"}));
        QCOMPARE(standards().rowCount(), removed ? 11 : 12);
        if (!removed) {
            QCOMPARE(cell(kDropped, StandardsModel::Branch), QString("下"));
            QCOMPARE(cell(kDropped, StandardsModel::Fitted), QString::number(after.points[kDropped].fitted, 'g', 6));
        }

        const CalibrationChart& chart = *control<CalibrationChart>("chtCalibration");
        QList<QPointF> used, unused;
        for (const CalibrationStandard& standard : all)
            (standard.used ? used : unused) << QPointF(standard.voltage, standard.known);
        QCOMPARE(pointsOf(chart.CurveChart(), "standards"), used);
        QCOMPARE(pointsOf(chart.CurveChart(), "unused"), unused);
        const QList<QPointF> curve = pointsOf(chart.CurveChart(), "curve");
        QVERIFY(curve.size() > 100);
        for (const QPointF& point : curve)
            QCOMPARE(point.y(), CalcSediment(float(point.x()), after.sediment));
        QCOMPARE(pointsOf(chart.ResidualChart(), "residuals").size(), qsizetype(used.size()));
    }

    // The settings refit as well: the blank found from the standards of
    // known value 0 and the threshold searched, both shown as saved.
    void theBlankAndTheThresholdFoundFromTheStandards() {
        QVERIFY(open("泥沙", 1));
        paste(kSedimentSheet);
        choose("comBlank", "由标准求出");
        choose("comThreshold", "自动");
        SedimentFitOptions found;
        found.u = 1;
        const CalibrationFit fit = FitSediment(standardsOf(kSedimentSheet), found);
        QCOMPARE(coefficientsShown(), savedTexts(fit));
        QCOMPARE(control<QLineEdit>("txtBlank")->text(), SavedCoefficientText(fit.sediment.A));
        QCOMPARE(control<QLineEdit>("txtThreshold")->text(), SavedCoefficientText(fit.sediment.P));
        QVERIFY(control<QLineEdit>("txtThreshold")->isReadOnly());
        QCOMPARE(cell(0, StandardsModel::Branch), QString("空白"));
        // Given again, the found P is where typing starts.
        choose("comThreshold", "给定");
        QVERIFY(!control<QLineEdit>("txtThreshold")->isReadOnly());
        type("txtThreshold", "0");
        QCOMPARE(rowOf(control<QTableWidget>("grdBranches"), 0).mid(0, 2), (QStringList{"单", "10"}));
    }

    // Pasted lines go after those filled in, in place of the blank ones; a
    // line that cannot be read is named and left out.
    void pasteFillsTheTable() {
        QVERIFY(open("水温", 1));
        setCell(0, StandardsModel::Known, "12.5");
        setCell(0, StandardsModel::Voltage, "1750");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        paste("15.02\t2002.1\t10\t0.5\n18.1\t二三一〇\n20\t2499.8\t10\t0.61\t否\n");
        QCOMPARE(standards().rowCount(), 3);
        QCOMPARE((QStringList{cell(1, StandardsModel::Known), cell(1, StandardsModel::Voltage),
                              cell(1, StandardsModel::Readings), cell(1, StandardsModel::Spread)}),
                 (QStringList{"15.02", "2002.1", "10", "0.5"}));
        QCOMPARE(standards().index(2, StandardsModel::Used).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
        QCOMPARE(toolkit_->messages(), QStringList{"已粘贴 2 行。以下各行没有粘贴:\n第 2 行:电压“二三一〇”不是数。"});
        // Two used standards make a line through them.
        QCOMPARE(control<QTableWidget>("grdBranches")->item(0, 1)->text(), QString("2"));
    }

    // A fit refused shows its reason in place of the coefficients, the
    // standards that could be read still drawn, and nothing can be saved.
    void aRefusedFitShowsItsReasonAndCannotBeSaved_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<WindowChange>("change");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("drawn");
        const auto nothing = [](TestFrmCalibration*) {};
        QTest::newRow("three standards for a threshold to be searched")
            << "泥沙"
            << "5\t2351.7\n50\t1952.3\n140\t1463.4\n"
            << WindowChange([](TestFrmCalibration* test) { test->choose("comThreshold", "自动"); }) << "无法搜索阈值 P"
            << 3;
        QTest::newRow("a voltage of 0") << "泥沙" << kSedimentSheet << WindowChange([](TestFrmCalibration* test) {
            test->setCell(3, StandardsModel::Voltage, "0");
        }) << "第 4 行:电压必须是大于 0 的数。"
                                        << 11;
        QTest::newRow("U that is no number")
            << "泥沙" << kSedimentSheet << WindowChange([](TestFrmCalibration* test) { test->type("txtU", "l"); })
            << "系数 U“l”不是数。" << 12;
        QTest::newRow("a known value typed with a decimal comma")
            << "泥沙" << kSedimentSheet
            << WindowChange([](TestFrmCalibration* test) { test->setCell(2, StandardsModel::Known, "5,5"); })
            << "第 3 行:已知值“5,5”不是数。" << 0;
        QTest::newRow("temperatures all at one voltage") << "水温"
                                                         << "15\t2000\n20\t2000\n25\t2000\n"
                                                         << WindowChange(nothing) << "电压全部相同,无法拟合。" << 3;
    }
    void aRefusedFitShowsItsReasonAndCannotBeSaved() {
        QFETCH(QString, table);
        QFETCH(QString, sheet);
        QFETCH(WindowChange, change);
        QFETCH(QString, reason);
        QFETCH(int, drawn);
        QVERIFY(open(table, 1));
        paste(sheet);
        change(this);
        QVERIFY(!window_->Fit());
        auto* refusal = control<QLabel>("lblRefusal");
        QVERIFY2(refusal->isVisible() && refusal->text().contains(reason), qPrintable(refusal->text()));
        QVERIFY(!control<QTableWidget>("grdCoefficients")->isVisible());
        QCOMPARE(savingButtonsEnabled(), QStringList());
        QCOMPARE(cell(0, StandardsModel::Fitted), QString());
        const CalibrationChart& chart = *control<CalibrationChart>("chtCalibration");
        QCOMPARE(pointsOf(chart.CurveChart(), "standards").size(), qsizetype(drawn));
        QVERIFY(pointsOf(chart.CurveChart(), "curve").isEmpty());
    }

    // A user who may not change records fits and prints, and is offered no save.
    void aReadOnlyUserSeesNoSave() {
        const QString folder = QFileInfo(program_->DbPath()).absolutePath();
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(program_->DbPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        toolkit_->msgBoxAnswers << Toolkit::Ok;  // the database can only be read, once at opening
        // Unshown in the child that runs as another user: it has a window system of its own to wait for.
        const QString seen = RunUnprivileged([] {
            frmCalibration window(FormRecord{"泥沙", 1});
            if (!window.Load())
                return QString("not opened");
            auto* model = static_cast<StandardsModel*>(NamedChild<QTableView>(&window, "grdStandards")->model());
            model->Append(ParsePastedStandards(kSedimentSheet).lines);
            QStringList shown = VisibleOf(&window, {"cmdSaveNew", "cmdUpdateRecord", "cmdCertificate"});
            shown << (window.Fit() ? "fitted" : "not fitted");
            return shown.join(',');
        });
        QCOMPARE(seen, QString("cmdCertificate,fitted"));
    }

    // 读取 reads the chosen line's voltage from the sensor's device: the
    // mean of N readings, their number and their standard deviation, with
    // the progress shown meanwhile.
    void readingFillsTheMeanAndTheSpread() {
        TcpDevice device;
        QVERIFY(device.Listen());
        const QVector<float> readings{1800.25f, 1801.5f, 1799.75f, 1800.5f, 1802.0f};
        device.server.beforeAnswer = [&](int request) {
            device.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(readings[request - 1])});
        };
        storeDevice("Sediment", device.Uri("format=float32"));
        QVERIFY(open("泥沙", 1));
        control<QSpinBox>("spnReadings")->setValue(int(readings.size()));
        pick(2);
        control<QPushButton>("cmdRead")->click();
        QVERIFY(QTest::qWaitFor([&] { return !cell(2, StandardsModel::Voltage).isEmpty(); }, kWaitMs));

        const double mean = std::accumulate(readings.begin(), readings.end(), 0.0) / readings.size();
        double squares = 0;
        for (const float v : readings)
            squares += (v - mean) * (v - mean);
        QCOMPARE(cell(2, StandardsModel::Voltage), SavedCoefficientText(float(mean)));
        QCOMPARE(cell(2, StandardsModel::Readings), QString("5"));
        QCOMPARE(cell(2, StandardsModel::Spread), QString::number(std::sqrt(squares / 4), 'g', 6));
        QStringList progress;
        for (const ScriptedToolkit::Call& call : toolkit_->callsOf("ShowProgress"))
            progress << call.args[0];
        QCOMPARE(progress.first(), QString("正在读取第 3 行 1/5…"));
        QVERIFY(progress.contains("正在读取第 3 行 5/5…"));
        QCOMPARE(progress.last(), QString());
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // 取消 in the progress window ends the reading: nothing more is asked
    // of the device, and the line stays as it was.
    void cancelStopsTheReading() {
        TcpDevice device;
        QVERIFY(device.Listen());
        QVERIFY(device.server.setData({QModbusDataUnit::InputRegisters, 0, FloatRegisters(1800)}));
        storeDevice("Sediment", device.Uri("format=float32&interval=150"));
        QVERIFY(open("泥沙", 1));
        toolkit_->cancelProgress = true;
        pick(0);
        control<QPushButton>("cmdRead")->click();
        QVERIFY(QTest::qWaitFor([&] { return lastProgress().isEmpty(); }, kWaitMs));
        const int requests = device.server.Requests();
        QTest::qWait(500);
        QCOMPARE(device.server.Requests(), requests);
        QVERIFY(requests <= 1);
        QCOMPARE(cell(0, StandardsModel::Voltage), QString());
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // A device that cannot be read says why; the line stays as it was.
    void aReadingThatFailsSaysWhy() {
        storeDevice("WaterTemp", QString("modbus-tcp://127.0.0.1:%1?timeout=300&retries=0").arg(FreePort()));
        QVERIFY(open("水温", 1));
        pick(0);
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        control<QPushButton>("cmdRead")->click();
        QVERIFY(QTest::qWaitFor([&] { return toolkit_->count("MsgBox") == 1; }, kWaitMs));
        QVERIFY2(toolkit_->messages().first().contains("无法连接设备 127.0.0.1:"),
                 qPrintable(toolkit_->messages().first()));
        QCOMPARE(lastProgress(), QString());
        QCOMPARE(cell(0, StandardsModel::Voltage), QString());
    }

    // Saving writes the record, its history, 率定记录 and its 率定点
    // through the calibrations' one transaction, with the reason asked for;
    // the certificate then names the calibration saved.
    void savingWritesTheCalibration_data() {
        QTest::addColumn<bool>("asNew");
        QTest::newRow("更新当前记录") << false;
        QTest::newRow("保存为新记录") << true;
    }
    void savingWritesTheCalibration() {
        QFETCH(bool, asNew);
        QVERIFY(open("泥沙", 1));
        paste(kSedimentSheet);
        setCell(9, StandardsModel::Used, Qt::Unchecked, Qt::CheckStateRole);
        const CalibrationFit fit = *window_->Fit();
        bool seen = false;
        AnswerSave("9号传感器", "年度率定", seen);
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        control<QPushButton>(asNew ? "cmdSaveNew" : "cmdUpdateRecord")->click();
        QVERIFY(seen);

        const QString id = asNew ? "4" : "1";
        QCOMPARE(toolkit_->messages(),
                 QStringList{asNew ? "已保存为新记录,ID 4(率定 ID 1)。" : "已更新记录 ID 1 的系数(率定 ID 1)。"});
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙"), QString(asNew ? "4" : "3"));
        QCOMPARE(program_->scalar("SELECT 类别 || '/' || 名称 FROM 泥沙 WHERE ID = " + id),
                 QString(asNew ? "黄河/9号传感器" : "黄河/1号传感器"));
        QStringList stored;
        for (const QString& name : fit.CoefficientNames())
            stored << QString::number(program_->scalar("SELECT " + name + " FROM 泥沙 WHERE ID = " + id).toDouble(),
                                      'g', 9);
        QStringList wanted;
        for (const float value : fit.CoefficientValues())
            wanted << QString::number(SavedCoefficientText(value).toDouble(), 'g', 9);
        QCOMPARE(stored, wanted);
        QCOMPARE(program_->scalar("SELECT 记录ID || '|' || 原因 || '|' || 说明 FROM 率定记录"),
                 id + "|年度率定|标准样 2026-03 批");
        QCOMPARE(program_->scalar("SELECT count(*) FROM 率定点"), QString("12"));
        QCOMPARE(program_->scalar("SELECT 使用 FROM 率定点 WHERE 序号 = 10"), QString("否"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙历史"), QString(asNew ? "0" : "1"));
        // What the window is on now is the record saved into.
        QCOMPARE(window_->windowTitle(),
                 asNew ? QString("率定 - 泥沙 9号传感器(ID 4)") : QString("率定 - 泥沙 1号传感器(ID 1)"));
        QVERIFY(control<QPushButton>("cmdUpdateRecord")->isVisible());

        const QString pdf = program_->FilePath("证书.pdf");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{pdf, true};
        control<QPushButton>("cmdCertificate")->menu()->findChild<QAction*>("actCertificatePdf")->trigger();
        const QString text = PopplerOutput("pdftotext", {"-layout", pdf, "-"});
        for (const QString& word : savedTexts(fit) + QStringList{"年度率定", "标准样 2026-03 批", "否"})
            QVERIFY2(text.contains(word), qPrintable(word + " missing in:\n" + text));
        QVERIFY(!text.contains("未保存"));

        // The record's saved calibrations offer it again, read back and
        // refitted from its standards: the same certificate, standard
        // errors and all.
        auto* saved = control<QPushButton>("cmdCertificate")->menu()->findChild<QMenu*>("mnuSavedCertificates");
        emit saved->aboutToShow();
        QMenu* one = saved->findChild<QMenu*>("mnuSavedCertificate1");
        QVERIFY(one);
        const QString again = program_->FilePath("已保存的证书.pdf");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{again, true};
        one->actions().at(1)->trigger();
        QCOMPARE(toolkit_->callsOf("SaveFileDialog").last().args, QStringList({"率定证书-1.pdf", "PDF 文件 (*.pdf)"}));
        QCOMPARE(PopplerOutput("pdftotext", {"-layout", again, "-"}), text);
    }

    // Without a reason 确定 cannot be pressed; cancelled, nothing is written.
    void aSaveCancelledWritesNothing() {
        QVERIFY(open("水温", 2));
        paste(kWaterTempSheet);
        bool seen = false;
        AnswerModal(
            [&](QWidget* dialog) {
                NamedChild<QLineEdit>(dialog, "txtReason")->setText("  ");
                QVERIFY(!NamedChild<QPushButton>(dialog, "cmdOk")->isEnabled());
            },
            "cmdCancel", seen);
        control<QPushButton>("cmdUpdateRecord")->click();
        QVERIFY(seen);
        QCOMPARE(program_->scalar("SELECT K || '|' || D FROM 水温 WHERE ID = 2"), QString("4.5|102.5"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 率定记录"), QString("0"));
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // From the record editor: 率定… opens the window through the frame on
    // the current record, modal above the editor; what it saves into the
    // record the editor shows at once.
    void openedFromTheRecordEditorOnItsRecord() {
        mdiFrm frame;
        RegisterForms(frame);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QString seen;
        WhenModal([&](QWidget* modal) {
            auto* editor = qobject_cast<RecordEditor*>(modal);
            QVERIFY(editor);
            NamedChild<QPushButton>(editor, "cmdNext")->click();
            WhenModalOf<frmCalibration>([&](frmCalibration* calibration) {
                seen = calibration->windowTitle();
                QCOMPARE(calibration->parentWidget(), editor);
                QCOMPARE(NamedChild<QLineEdit>(calibration, "txtBlank")->text(), QString("2300"));
                QApplication::clipboard()->setText(kSedimentSheet);
                NamedChild<QPushButton>(calibration, "cmdPaste")->click();
                bool saved = false;
                AnswerSave(QString(), "更换传感器后率定", saved);
                toolkit_->msgBoxAnswers << Toolkit::Ok;
                NamedChild<QPushButton>(calibration, "cmdUpdateRecord")->click();
                QVERIFY(saved);
                calibration->close();
            });
            NamedChild<QPushButton>(editor, "cmdCalibrate")->click();
            const QString a = SavedCoefficientText(FitSediment(standardsOf(kSedimentSheet),
                                                               [] {
                                                                   SedimentFitOptions options;
                                                                   options.blank = 2300;
                                                                   options.threshold = 0.85;
                                                                   options.u = 1.02;
                                                                   return options;
                                                               }())
                                                       .sediment.B);
            QTRY_COMPARE(NamedChild<QLineEdit>(editor, "txtFields(2)")->text(), a);
            NamedChild<QPushButton>(editor, "cmdClose")->click();
        });
        frame.findChild<QAction*>("nxjcsj")->trigger();
        QCOMPARE(seen, QString("率定 - 泥沙 2号传感器(ID 2)"));
        QCOMPARE(program_->scalar("SELECT 记录ID || '|' || 原因 FROM 率定记录"), QString("2|更换传感器后率定"));
    }
};

QTEST_MAIN(TestFrmCalibration)
#include "tst_frmcalibration.moc"
