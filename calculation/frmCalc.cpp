/*
 * Drives a window of two halves that share their methods, one report box and one running
 * measurement. A pick in the list or grid ends in choose, which copies the current row; run checks
 * that copy against the grid and then computes at once or starts the half's reader, whose signals
 * finish the job later. Changes from elsewhere come in through followChange, which moves the grids
 * under following_ so that the copy stays as it was and can be compared. Load comes after
 * construction and makes the first read.
 */
#include "calculation/frmCalc.h"

#include "base/forms/Controls.h"
#include "base/forms/FormTag.h"
#include "base/forms/Twips.h"
#include "base/toolkit/Toolkit.h"
#include "calc/ReportFile.h"
#include "calculation/CalibrationNote.h"
#include "calculation/frmDevice.h"
#include "currentdb/clsCurrentDb.h"
#include "devices/StoredDevice.h"
#include "history/Workstation.h"
#include "runlog/MeasurementLog.h"
#include "runviews/RunActions.h"
#include "schema/Schema.h"
#include "ui/Attempt.h"
#include "ui/ChangeFollower.h"
#include "ui/modFunction.h"
#include "validity/ValidityReader.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTableView>

namespace {

// A label that sizes itself to its caption.
QLabel* captionLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = PlaceControl<QLabel>(parent, QLatin1String(name), TwipsRect(left, top, 0, 0), text);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    return label;
}

// These are the positions of the entries buildDeviceControls adds to the source list, compared
// with its currentIndex; the two orders must stay the same.
enum Source { Simulation = 0, Device = 1 };

constexpr int kReadings = 10;

}  // namespace

frmCalc::frmCalc(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmCalc"));
    setWindowTitle(QStringLiteral("计算"));
    setFont(InterfaceFont(QStringLiteral("Tahoma"), 8.25));

    // Comes before the controls are built, because buildDeviceControls puts the sensor's name into
    // the source list's tooltip.
    describeHalves();

    // Created in the order of the window's control list.
    buildHalf(sediment_, {"Label3", 120, 240, "comSubject", TwipsRect(1320, 120, 1575, 315), "Label1",
                          QStringLiteral("泥沙测量电压"), 3000, 240, "Command3", QStringLiteral("泥沙随机测量"),
                          TwipsRect(120, 480, 1815, 360), "DataGrid1", TwipsRect(120, 840, 5655, 2055),
                          "lblSedimentChoice", "lblSedimentValidity", TwipsRect(4125, 150, 1650, 270)});
    buildHalf(waterTemp_, {"Label4", 360, 3120, "ComClass", TwipsRect(1560, 3120, 1455, 315), "Label2",
                           QStringLiteral("水温测量电压"), 3120, 3120, "Command4", QStringLiteral("水温随机测量"),
                           TwipsRect(240, 3480, 1815, 360), "DataGrid2", TwipsRect(240, 4080, 5655, 2535),
                           "lblWaterTempChoice", "lblWaterTempValidity", TwipsRect(4245, 3150, 1650, 270)});

    // Beside each run button, where the window has room: the source, the
    // device setting, and while reading the progress and 取消.
    buildDeviceControls(
        sediment_,
        {"comSedimentSource", TwipsRect(2040, 502, 855, 315), "cmdSedimentDevice", TwipsRect(2985, 480, 1335, 360),
         "cmdSedimentCancel", TwipsRect(4410, 480, 735, 360), "lblSedimentProgress", TwipsRect(4180, 240, 1595, 195)});
    buildDeviceControls(waterTemp_,
                        {"comWaterTempSource", TwipsRect(2160, 3502, 855, 315), "cmdWaterTempDevice",
                         TwipsRect(3105, 3480, 1335, 360), "cmdWaterTempCancel", TwipsRect(4530, 3480, 735, 360),
                         "lblWaterTempProgress", TwipsRect(4300, 3120, 1595, 195)});

    Text1_ = PlaceControl<QPlainTextEdit>(this, QStringLiteral("Text1"), TwipsRect(6000, 0, 4455, 6015),
                                          QStringLiteral("Text1"));
    Text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    buildLogButtons();

    // Nothing here is edited: every change is read in at once, a
    // calibration or a check saved elsewhere among them.
    follower_ = new ChangeFollower(
        this, {{Schema::SedimentRecords(), Schema::WaterTempRecords(), Schema::SedimentCategories(),
                Schema::WaterTempCategories(), Calibrations::Records(), Validity::Checks(), Validity::Rules()},
               [] { return false; },
               [this] { followChange(); }});
    // Under the log buttons: what could not be read again is said there.
    follower_->Notice()->setGeometry(TwipsRect(240, 7140, 10215, 285));

    auto* saveButton =
        PlaceButton(this, QStringLiteral("Command1"), QStringLiteral("另存为"), TwipsRect(7920, 6120, 990, 360));
    connect(saveButton, &QPushButton::clicked, this, &frmCalc::save);
}

void frmCalc::describeHalves() {
    sediment_.table = Schema::SedimentRecords();
    sediment_.kind = MeasurementKind::Sediment;
    sediment_.noSelectionMessage = QStringLiteral("请先选择一条记录后在计算!");
    waterTemp_.table = Schema::WaterTempRecords();
    waterTemp_.kind = MeasurementKind::WaterTemp;
    waterTemp_.noSelectionMessage = QStringLiteral("请先选择一条记录后在计算 !");
    sediment_.sensor = QStringLiteral("泥沙传感器");
    sediment_.deviceKey = SedimentDeviceKey();
    sediment_.check = VoltageCheck::Sediment();
    waterTemp_.sensor = QStringLiteral("水温传感器");
    waterTemp_.deviceKey = WaterTempDeviceKey();
    waterTemp_.check = VoltageCheck::WaterTemp();
}

void frmCalc::buildLogButtons() {
    // Below the water-temperature grid, where the window has room.
    auto* logButton =
        PlaceButton(this, QStringLiteral("cmdLog"), QStringLiteral("测量记录(&L)"), TwipsRect(240, 6720, 1335, 360));
    connect(logButton, &QPushButton::clicked, this, [] {
        if (FormFrame* frame = TheFormFrame())
            frame->OpenForm(QStringLiteral("frmLog"));
    });

    // The last run handed on: its chart, its lab sheet printed or as a PDF.
    const auto lastRunButton = [this](const char* name, const QString& caption, const QRect& place,
                                      const std::function<void(const LogEntry&)>& act) {
        // act is captured by value: the reference passed in ends with the call, while the button
        // keeps the handler for as long as the window lives.
        connect(PlaceButton(this, QLatin1String(name), caption, place), &QPushButton::clicked, this, [this, act] {
            if (!lastRun_) {
                ShowWindowMsg(QStringLiteral("还没有测量结果,请先测量一次。"));
                return;
            }
            // The sheet says what became of the record since.
            LogEntry run = *lastRun_;
            // An id of 0 marks a run that has no entry in the log, so there is nothing to look up
            // and the run is handed on without it. The work is done on a copy, so lastRun_ keeps
            // no outdated answer, and a failed lookup stops before act.
            if (run.id > 0 && !Attempt([&] { run.since = RecordSinceRun(CurrentDb().Conn(), run); }))
                return;
            act(run);
        });
    };
    lastRunButton("cmdChart", QStringLiteral("图表(&G)"), TwipsRect(1680, 6720, 1095, 360),
                  [this](const LogEntry& run) { ShowRunChart(run, this); });
    lastRunButton("cmdPrint", QStringLiteral("打印…"), TwipsRect(2880, 6720, 900, 360), PrintRunSheet);
    lastRunButton("cmdPdf", QStringLiteral("导出 PDF…"), TwipsRect(3885, 6720, 1215, 360), SaveRunSheetPdf);
}

// Members are destroyed before the QWidget base deletes the child widgets, so without these calls
// the grids would for a while outlive the rows they show.
frmCalc::~frmCalc() {
    // The grids must let go of their record sets before those are destroyed.
    sediment_.binding->SetRecordset(nullptr);
    waterTemp_.binding->SetRecordset(nullptr);
}

void frmCalc::buildHalf(Half& half, const HalfLayout& layout) {
    captionLabel(this, layout.captionLabel, QStringLiteral("选择类别"), layout.captionLeft, layout.captionTop);
    half.combo = PlaceControl<QComboBox>(this, QLatin1String(layout.combo), layout.comboPlace);
    captionLabel(this, layout.voltageLabel, layout.voltageText, layout.voltageLeft, layout.voltageTop);

    half.run = PlaceButton(this, QLatin1String(layout.run), layout.runCaption, layout.runPlace);
    // The tag holds the key text of the row last made current in the grid. Empty means none yet,
    // and run tests that before anything else.
    SetTag(half.run, QString());
    // Capturing half by reference holds because both halves are members of the window, and the
    // connection ends with the window.
    connect(half.run, &QPushButton::clicked, this, [this, &half] { run(half); });

    half.grid = PlaceControl<QTableView>(this, QLatin1String(layout.grid), layout.gridPlace);
    half.binding = new GridBinding(half.grid, ShowWindowMsg, this);
    // Over the grid it speaks of, where the technician chooses anew; shown
    // only while the chosen record cannot be used.
    half.notice = NoticeLabel(this, QLatin1String(layout.notice));
    half.notice->setWordWrap(true);
    half.notice->setContentsMargins(4, 2, 4, 2);
    connect(half.binding, &GridBinding::CurrentCellChanged, this, [this, &half] {
        // Reading in a change moves the current cell as well. Taken for a choice, it would replace
        // the chosen copy with the new texts, and checkChoice would find no difference to report.
        if (following_)
            return;
        SetTag(half.run, half.binding->CurrentText(0));
        choose(half);
    });

    // Right of the voltage's caption, above the grid's end: the row's
    // controls keep their places, and the progress of a device run takes
    // this room only while it reads.
    half.validity = PlaceControl<QLabel>(this, QLatin1String(layout.validity), layout.validityPlace);
    half.validity->setAttribute(Qt::WA_TranslucentBackground);
}

// Clears the label first, so that each early return leaves no words of an earlier record standing.
// The state is read anew from the database on each call; when that fails the label says the state
// is unknown and the tooltip gives the reason.
void frmCalc::showValidity(Half& half) {
    half.validity->clear();
    half.validity->setToolTip(QString());
    // Of the record a run would use: none while the choice cannot be used.
    if (half.chosen.IsEmpty() || !half.unusable.isEmpty())
        return;
    const qint64 id = half.chosen.Key().toLongLong();
    CalibrationValidity validity;
    if (const QString failure =
            FailureOf([&] { validity = ValidityOfRecord(CurrentDb().Conn(), half.table, id, today_()); });
        !failure.isEmpty()) {
        half.validity->setText(QStringLiteral("率定状态不明"));
        half.validity->setToolTip(failure);
        return;
    }
    half.validity->setText(CalibrationNoteText(validity));
    half.validity->setToolTip(QStringLiteral("率定状态:") + validity.Text());
    // Red goes by the very test that makes a run ask, so label and question cannot disagree: an
    // overdue record has a question and turns red, one due soon has none and gets the amber, the
    // others keep the default colour.
    const bool doubtful = !CalibrationRunQuestion(validity).isEmpty();
    half.validity->setStyleSheet(doubtful                                   ? QStringLiteral("color: #b00000")
                                 : validity.state == ValidityState::DueSoon ? QStringLiteral("color: #a05a00")
                                                                            : QString());
}

// Looks for an earlier agreement, then reads the state afresh, and asks only if that state has a
// question. Only a yes is remembered, under table and id, so after a no the next press asks again.
bool frmCalc::agreedToRun(const Half& half) {
    const qint64 id = half.chosen.Key().toLongLong();
    Connection& connection = CurrentDb().Conn();
    if (SessionRunConsents().Given(connection, half.table, id))
        return true;
    CalibrationValidity validity;
    // A state that cannot be read asks nothing: the note beside the grid
    // says so, and the log says why it cannot keep the run.
    if (!FailureOf([&] { validity = ValidityOfRecord(connection, half.table, id, today_()); }).isEmpty())
        return true;
    const QString question = CalibrationRunQuestion(validity);
    if (question.isEmpty())
        return true;
    if (ShowMsg(question, Toolkit::YesNoQuestion) != Toolkit::Yes)
        return false;
    SessionRunConsents().Give(connection, half.table, id);
    return true;
}

void frmCalc::buildDeviceControls(Half& half, const DeviceLayout& layout) {
    half.source = PlaceControl<QComboBox>(this, QLatin1String(layout.source), layout.sourcePlace);
    half.source->addItems({QStringLiteral("模拟"), QStringLiteral("设备")});
    half.source->setToolTip(QStringLiteral("电压来源:模拟(随机电压)或设备(从%1的测量设备读取)").arg(half.sensor));
    // activated is sent for the user's picks only, so the setCurrentIndex in useSimulation does
    // not come back into sourceChosen.
    connect(half.source, &QComboBox::activated, this, [this, &half] { sourceChosen(half); });

    half.device = PlaceButton(this, QLatin1String(layout.device), QStringLiteral("测量设备…"), layout.devicePlace);
    connect(half.device, &QPushButton::clicked, this, [this, &half] { editDevice(half, false); });

    half.cancel = PlaceButton(this, QLatin1String(layout.cancel), QStringLiteral("取消"), layout.cancelPlace);
    half.cancel->hide();
    connect(half.cancel, &QPushButton::clicked, this, [this, &half] {
        // Cancelling frees the controls itself and leaves the report box as it is, since a device
        // run writes there only once it has finished.
        half.reader.Cancel();
        showRunning(nullptr);
    });

    half.progress = PlaceControl<QLabel>(this, QLatin1String(layout.progress), layout.progressPlace);
    half.progress->hide();

    // done counts the readings already taken and the text names the one under way: 3 of 10 shows
    // 4/10. At 10 of 10 the text is left alone, so it never shows 11/10.
    connect(&half.reader, &VoltageReader::Progress, this, [&half](int done, int count) {
        if (done < count)
            half.progress->setText(QStringLiteral("正在读取 %1/%2…").arg(done + 1).arg(count));
    });
    connect(&half.reader, &VoltageReader::Finished, this,
            [this, &half](const QVector<float>& voltages) { deviceRunFinished(half, voltages); });
    connect(&half.reader, &VoltageReader::Failed, this,
            [this, &half](const QString& reason) { deviceRunFailed(half, reason); });
}

bool frmCalc::Load() {
    // A file without its tables fails every query of the opening alike:
    // the user hears of each cause once, in one message.
    QStringList failures;
    const auto note = [&failures](const QString& failure) {
        if (!failure.isEmpty() && !failures.contains(failure))
            failures << failure;
    };
    // Each step runs even if the one before failed, so one half can still be filled when the other
    // cannot. choose follows both reads and leaves the record empty where there are no rows.
    note(FailureOf([this] { InitChildForm(this); }));
    note(refresh(sediment_));
    note(refresh(waterTemp_));
    choose(sediment_);
    choose(waterTemp_);
    if (!failures.isEmpty())
        ShowWindowMsg(failures.join(QStringLiteral("\n\n")));
    // Following starts after both halves have been read and chosen, so followChange has a record
    // to check against.
    FailureOf([this] { follower_->Follow(CurrentDb().Conn().Changes()); });
    // Connected only now: filling the lists is not a choice of the user.
    // Every choice reloads, the same entry again included: another
    // workstation may have changed its coefficients meanwhile.
    for (Half* half : {&sediment_, &waterTemp_})
        connect(half->combo, &QComboBox::activated, this, [this, half] {
            // Here half is a pointer captured by value, so each handler keeps its own half after
            // the loop has moved on. The reload comes before choose, which copies the current row
            // of the new set.
            const QString failure = refresh(*half);
            choose(*half);
            if (!failure.isEmpty())
                ShowWindowMsg(failure);
        });
    // True even when reads failed; the reasons have been shown by then. Call Load once per window,
    // because every call connects the lists again.
    return true;
}

void frmCalc::followChange() {
    QStringList failures;
    for (Half* half : {&sediment_, &waterTemp_}) {
        // Kept as text, not as a position, because reloading the list may add, remove or reorder
        // entries. If the category is gone, findText gives -1 and no entry is selected.
        const QString chosen = half->combo->currentText();
        QString failure = FailureOf([&] {
            half == &sediment_ ? LoadClassCombo(half->combo) : LoadSubjectCombo(half->combo);
            half->combo->setCurrentIndex(half->combo->findText(chosen));
        });
        // A category gone (renamed or deleted) shows its records no more.
        following([&] {
            // Requerying in place needs rows to requery and the same category as before. A half
            // whose last read failed has no rows and goes through refresh, as does one whose
            // category has vanished.
            if (failure.isEmpty() && half->rows && half->combo->currentText() == chosen)
                failure = FailureOf([&] { RequeryKeepingPlace(*half->binding, half->grid); });
            else if (failure.isEmpty())
                failure = refresh(*half);
        });
        if (!failure.isEmpty() && !failures.contains(failure))
            failures << failure;
        // The order matters: checkChoice may set unusable, and both the notice and the calibration
        // label are drawn from it.
        checkChoice(*half);
        showChoiceNotice(*half);
        showValidity(*half);
    }
    if (!failures.isEmpty())
        ShowWindowMsg(failures.join(QStringLiteral("\n\n")));
}

void frmCalc::following(const std::function<void()>& moves) {
    // Puts the earlier value back however moves ends, by exception too; a flag left set would make
    // the grids ignore the technician's choices from then on.
    const QScopedValueRollback<bool> guard(following_, true);
    moves();
}

// One text per field in column order, so the key comes first and the positions match those of the
// chosen record's copy.
QStringList frmCalc::rowTexts(const Recordset& rows, int row) {
    QStringList texts;
    for (int column = 0; column < rows.FieldCount(); ++column)
        texts << rows.TextAt(row, column);
    return texts;
}

// The one place that lifts a refusal: it clears unusable and takes a fresh copy. Without a current
// row the record stays empty, which run answers with the half's message to select one first.
void frmCalc::choose(Half& half) {
    half.unusable.clear();
    half.chosen = ChosenRecord();
    if (const Recordset* rows = half.binding->Source(); rows && rows->CurrentRow() >= 0) {
        QStringList names;
        for (int column = 0; column < rows->FieldCount(); ++column)
            names << rows->FieldName(column);
        half.chosen = ChosenRecord(half.table, names, rowTexts(*rows, rows->CurrentRow()));
    }
    showChoiceNotice(half);
    showValidity(half);
}

void frmCalc::checkChoice(Half& half) {
    Recordset* rows = half.binding->Source();
    if (half.chosen.IsEmpty() || !rows)
        return;  // nothing chosen, or nothing read: a run says why itself
    int found = -1;
    // Searches by key because records added or deleted elsewhere shift the row numbers; a
    // remembered row could now be another record.
    for (int row = 0; row < rows->RowCount() && found < 0; ++row)
        if (rows->TextAt(row, 0) == half.chosen.Key())
            found = row;
    const QString problem = found < 0 ? half.chosen.Gone() : half.chosen.DifferenceFrom(rowTexts(*rows, found));
    following([&] {
        // Moves the grid back to the record if the reading left it elsewhere. Rows count from 0
        // and absolute positions from 1, so row 4 is position 5.
        if (problem.isEmpty()) {
            // Still as chosen; a record it was told of before stays refused
            // until chosen anew.
            if (half.unusable.isEmpty() && rows->CurrentRow() != found)
                rows->SetAbsolutePosition(found + 1);
            return;
        }
        // No neighbour stands in for the record: the grid shows none current.
        half.unusable = problem;
        // Still inside following: otherwise losing the current cell would call choose, which would
        // wipe the reason just set.
        half.grid->selectionModel()->clearCurrentIndex();
        half.grid->clearSelection();
    });
}

// Looks only at the grid's current row and does not search for the key, so a grid standing on
// another row is itself a reason to refuse.
QString frmCalc::differenceFromChosen(const Half& half) const {
    const Recordset* rows = half.binding->Source();
    if (!rows || rows->CurrentRow() < 0)
        return QStringLiteral("表格中没有当前记录,无法读取系数。请先选择一条记录。");
    return half.chosen.DifferenceFrom(rowTexts(*rows, rows->CurrentRow()));
}

void frmCalc::showChoiceNotice(Half& half) {
    half.notice->setText(half.unusable);
    half.notice->setVisible(!half.unusable.isEmpty());
    if (half.unusable.isEmpty())
        return;
    // At the foot of the grid's rows, above its scroll bar: the rows of a
    // category fill the grid from the top.
    const QRect grid = half.grid->geometry();
    // The notice fits inside the grid's frame, and its height is asked for only once the width is
    // known, as its text wraps. Example: a grid with top 100, height 200, frame 1 and a 17 high
    // scroll bar has bottom() 299; a notice 40 high starts at 299 + 1 - 18 - 40 = 242 and ends
    // just above the bar.
    const int frame = half.grid->frameWidth();
    const int width = grid.width() - 2 * frame;
    const int height = half.notice->heightForWidth(width);
    const QScrollBar* across = half.grid->horizontalScrollBar();
    const int below = frame + (across->isVisible() ? across->height() : 0);
    half.notice->setGeometry(grid.left() + frame, grid.bottom() + 1 - below - height, width, height);
    // The notice and the grid are siblings, so it must be raised to be drawn over the rows.
    half.notice->raise();
}

QString frmCalc::refresh(Half& half) {
    std::unique_ptr<Recordset> rows;
    const QString failure = FailureOf([&] {
        // The category goes in as a bound value, so quotes in its name do no harm to the query;
        // the table and field names cannot be bound and are put into the text.
        rows = CurrentDb().OpenRecordset(
            QStringLiteral("select * from %1 where %2 = ?").arg(half.table, Schema::RecordCategory()),
            Recordset::adOpenKeyset, Recordset::adLockOptimistic, {half.combo->currentText()});
    });
    if (!failure.isEmpty()) {
        // In both branches the binding changes over before the old rows are destroyed, so it never
        // points at a deleted set. A failed read leaves an empty grid, not the rows of another
        // category.
        half.binding->SetRecordset(nullptr);
        half.rows.reset();
    } else {
        half.binding->SetRecordset(rows.get());
        half.rows = std::move(rows);
    }
    return failure;
}

// A chain of refusals, each with its own message, before anything is measured. What can be told
// from memory comes first, the comparison with the grid next, and the calibration question last,
// so that nobody is asked about a record that could not be used anyway.
void frmCalc::run(Half& half) {
    if (Tag(half.run).isEmpty()) {
        ShowWindowMsg(half.noSelectionMessage);
        return;
    }
    if (!half.unusable.isEmpty()) {
        ShowWindowMsg(half.unusable);
        return;
    }
    // The mark outlives a choice of category: it may name a row of the one
    // before, while the chosen one has none to read.
    if (half.rows && half.rows->RowCount() == 0) {
        ShowWindowMsg(QStringLiteral("类别“%1”中没有记录,无法计算。").arg(half.combo->currentText()));
        return;
    }
    // Chosen while its category had no records, which have come since.
    if (half.chosen.IsEmpty()) {
        ShowWindowMsg(half.noSelectionMessage);
        return;
    }
    // Compared once more before every run: only the record chosen, as seen.
    if (const QString difference = differenceFromChosen(half); !difference.isEmpty()) {
        // Storing the reason makes the refusal last: later presses stop at the test above until a
        // record is chosen anew.
        half.unusable = difference;
        showChoiceNotice(half);
        ShowWindowMsg(difference);
        return;
    }
    if (!agreedToRun(half))
        return;
    // The device path returns at once and its report arrives later through the reader's signals;
    // the simulated path below finishes within this call.
    if (half.source->currentIndex() == Device) {
        startDeviceRun(half);
        return;
    }
    // Cleared before computing, so a simulated run that fails leaves an empty box and not the
    // report of an earlier record.
    Text1_->clear();
    const QStringList row = half.chosen.Texts();
    Measurement measurement;
    if (!Attempt([&] {
            measurement = MeasureSimulated(
                half.kind, [&row](int position) { return row.value(position); }, *random_);
        }))
        return;
    showReport(measurement);
    logRun(half, QStringLiteral("模拟"), row, measurement);
}

void frmCalc::showReport(const Measurement& measurement) {
    // Works on a copy, because replace changes the string in place and the caller logs the
    // measurement with its own line ends afterwards.
    QString report = measurement.report;
    Text1_->setPlainText(report.replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

// After the report is in the box: a log that cannot be written costs the
// log entry, not the measurement.
void frmCalc::logRun(const Half& half, const QString& source, const QStringList& row, const Measurement& measurement) {
    // Set before the log is written, with id 0, so the chart, print and PDF buttons have this run
    // even if the writing fails.
    lastRun_ = LogEntry{0,
                        QDateTime::currentDateTimeUtc(),
                        ThisWorkstation().user,
                        ThisWorkstation().host,
                        {source, half.table, row, measurement},
                        {}};
    // The id stays 0 both when the call fails and when it gives back none; only a failure is
    // reported.
    const QString failure =
        FailureOf([&] { lastRun_->id = LogMeasurement(CurrentDb().Conn(), lastRun_->run, today_()).value_or(0); });
    if (!failure.isEmpty())
        ShowWindowMsg(QStringLiteral("报告已生成,但没有记入测量记录:%1").arg(failure));
}

// Callers must test failure first: after a failed read the setting is empty too, which alone would
// look like no device having been set up.
frmCalc::StoredDevice frmCalc::storedDeviceOf(const Half& half) {
    StoredDevice stored;
    stored.failure = FailureOf([&] { stored.setting = ReadStoredDevice(half.deviceKey); });
    return stored;
}

void frmCalc::fallBackToSimulation(Half& half, const QString& why) {
    useSimulation(half);
    ShowWindowMsg(why);
}

void frmCalc::startDeviceRun(Half& half) {
    const StoredDevice stored = storedDeviceOf(half);
    if (!stored.failure.isEmpty())
        return fallBackToSimulation(half, stored.failure + QStringLiteral("\n\n已改用模拟测量。"));
    if (!stored.setting)
        return fallBackToSimulation(
            half, QStringLiteral("还没有设置%1的测量设备,已改用模拟测量。请先点“测量设备…”设置。").arg(half.sensor));
    const DeviceSetting& setting = *stored.setting;
    const QStringList row = half.chosen.Texts();
    // The coefficients are checked before the device is started, so a row that cannot be computed
    // with fails at once and not after ten readings.
    if (!Attempt([&] { CheckCoefficients(half.kind, [&row](int position) { return row.value(position); }); }))
        return;
    // Row and address are put aside for deviceRunFinished, since both the choice and the stored
    // setting may change while the reader works.
    half.runRow = row;
    half.runSource = setting.DisplayUri();
    half.progress->setText(QStringLiteral("正在读取 1/%1…").arg(kReadings));
    // The controls are locked before the reader starts, so they are already in the running state
    // whenever its first signal comes.
    showRunning(&half);
    half.reader.Start(setting, kReadings, half.check);
}

void frmCalc::deviceRunFinished(Half& half, const QVector<float>& voltages) {
    // Comes first, so that the controls are free again even if the computation below fails and
    // returns early.
    showRunning(nullptr);
    const QStringList row = half.runRow;
    Measurement measurement;
    if (!Attempt([&] {
            measurement = MeasureFromVoltages(
                half.kind, [&row](int position) { return row.value(position); },
                std::vector<float>(voltages.begin(), voltages.end()));
        }))
        return;
    showReport(measurement);
    logRun(half, half.runSource, row, measurement);
}

// The half is not needed: showRunning with null resets both halves, whichever was reading.
void frmCalc::deviceRunFailed(Half&, const QString& reason) {
    showRunning(nullptr);
    ShowWindowMsg(QStringLiteral("设备测量没有完成,报告框保持原样。\n\n原因:%1").arg(reason));
}

// One run at a time: the report box is shared by both halves.
void frmCalc::showRunning(const Half* running) {
    // With the sediment half running, the run, source and device controls of both halves are
    // disabled, but only that half shows 取消 and its progress, in place of its calibration label.
    // With null no half matches, so everything is enabled and both labels return.
    for (Half* half : {&sediment_, &waterTemp_}) {
        for (QWidget* control : {static_cast<QWidget*>(half->run), static_cast<QWidget*>(half->source),
                                 static_cast<QWidget*>(half->device)})
            control->setEnabled(running == nullptr);
        half->cancel->setVisible(running == half);
        half->progress->setVisible(running == half);
        half->validity->setVisible(running != half);
    }
}

void frmCalc::sourceChosen(Half& half) {
    if (half.source->currentIndex() != Device)
        return;
    // Checked already when 设备 is picked, so that a missing setting can be entered right away;
    // startDeviceRun reads it again, as it may have changed by then.
    const StoredDevice stored = storedDeviceOf(half);
    if (!stored.failure.isEmpty())
        fallBackToSimulation(half, stored.failure + QStringLiteral("\n\n已改用模拟测量。"));
    else if (!stored.setting)
        editDevice(half, true);
}

void frmCalc::editDevice(Half& half, bool chosenAsSource) {
    const StoredDevice stored = storedDeviceOf(half);
    // An unreadable setting does not block the dialog; it opens without one so that a new one can
    // be entered.
    if (!stored.failure.isEmpty())
        ShowWindowMsg(stored.failure + QStringLiteral("\n\n请重新设置。"));
    auto* dialog = new frmDevice(half.sensor, half.deviceKey, stored.setting, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Rejecting the dialog sends the source back to simulation only if picking 设备 had opened it.
    // Opened by the button, it leaves the source as it was.
    if (chosenAsSource)
        connect(dialog, &QDialog::rejected, this, [this, &half] { useSimulation(half); });
    // open returns at once, so the outcome comes by signal, and the dialog deletes itself on
    // closing because no code here waits for it.
    dialog->open();
}

void frmCalc::useSimulation(Half& half) {
    half.source->setCurrentIndex(Simulation);
}

QString frmCalc::ReportText() const {
    // The box holds lines ended by LF alone, as showReport put them in, so no CR is doubled:
    // "a\nb" becomes "a\r\nb".
    return Text1_->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void frmCalc::save() {
    const Toolkit::SaveAnswer answer = TheToolkit().SaveFileDialog(QStringLiteral("log.txt"));
    if (!answer.confirmed)
        return;
    // Saves what the box shows now, with one more CR LF after its last line.
    const QString problem = WriteReportFile(answer.fileName, ReportText() + QStringLiteral("\r\n"));
    if (!problem.isEmpty())
        ShowWindowMsg(QStringLiteral("报告没有保存到“%1”:%2").arg(answer.fileName, problem));
}
