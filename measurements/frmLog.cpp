/*
 * Shows the logged measurement runs in a list, with the chosen run's chart, report and readings
 * below it. The filter controls are turned into a query whose recordset feeds the list through a
 * binding; moving in the list reads that run's full entry, which the details and the action
 * buttons then work from. Load must come first: it checks that the log's tables exist, runs the
 * first query and starts following changes. A change made elsewhere rereads the list in place
 * instead of starting a new query.
 */
#include "measurements/frmLog.h"

#include "base/forms/Controls.h"
#include "base/forms/modFrmConfig.h"
#include "calc/NumberText.h"
#include "currentdb/clsCurrentDb.h"
#include "measurements/frmRecompute.h"
#include "recordset/Recordset.h"
#include "runlog/RunCsv.h"
#include "runviews/RunActions.h"
#include "runviews/RunChart.h"
#include "schema/Schema.h"
#include "ui/Attempt.h"
#include "ui/ChangeFollower.h"
#include "ui/CsvSave.h"
#include "ui/modFunction.h"
#include "validity/CalibrationValidity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The averages as the report prints them: a single in 7 digits (the
// voltage always, the water temperature too), a double in 15; the list's
// cells hold them exactly as doubles.
class AverageTexts : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills in the option first, so its text is there to be replaced. A cell that
    // holds no number, such as an empty average, keeps the base class's text.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString text = index.data().toString();
        bool isNumber = false;
        const double value = text.toDouble(&isNumber);
        if (!isNumber)
            return;
        // Column 7 is a single in either table. The result average beside it is a single only for
        // water temperature, so the row's table name in column 2 decides.
        const bool single = index.column() == kVoltageAverage ||
                            index.siblingAtColumn(kTable).data().toString() == Schema::WaterTempRecords();
        option->text = single ? NumberText(static_cast<float>(value)) : NumberText(value);
    }

private:
    static constexpr int kTable = 2;
    static constexpr int kVoltageAverage = 7;
};

// The entry's own kind decides the precision, so a reading's result is printed by the same rule as
// the averages in the list.
QString resultText(const LogEntry& entry, double result) {
    return entry.Kind() == MeasurementKind::Sediment ? NumberText(result) : NumberText(static_cast<float>(result));
}

// Who wrote the run as the server recorded it, beside what the program
// said; nothing where the database keeps no such stamp.
QString serverStampText(const LogEntry& entry) {
    // The text starts with its own separator, so an empty result can be appended to the run's line
    // without leaving a stray mark.
    if (entry.serverTime.isEmpty())
        return QString();
    const QDateTime time = QDateTime::fromString(entry.serverTime, Qt::ISODate);
    return QStringLiteral(";服务器记录:%1,%2")
        .arg(entry.serverRole,
             time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : entry.serverTime);
}

// The record's calibration as the run found it; nothing in runs from
// before the log kept it.
QString calibrationText(const LogEntry& entry) {
    // Without a state the out-of-range flag is not shown either; it appears only behind a state.
    if (entry.calibrationState.isEmpty())
        return QString();
    return QStringLiteral(";率定:%1").arg(entry.calibrationState) +
           (entry.outOfRange ? QStringLiteral(",超出率定范围") : QString());
}

}  // namespace

frmLog::frmLog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("测量记录"));
    auto* splitter = new QSplitter(Qt::Vertical);
    grdRuns_ = Named(new QTableView, "grdRuns");
    grdRuns_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRuns_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view does not take ownership of a column's delegate, so each gets the view as its
    // parent. Columns 7 and 8 are the voltage average and the result average.
    for (const int column : {7, 8})
        grdRuns_->setItemDelegateForColumn(column, new AverageTexts(grdRuns_));
    binding_ = new GridBinding(grdRuns_, ShowWindowMsg, this);
    // Moving to another row is enough to show its run; no button is needed.
    connect(binding_, &GridBinding::CurrentCellChanged, this, &frmLog::showChosen);
    splitter->addWidget(grdRuns_);
    splitter->addWidget(buildDetails());
    // The chart wants the height; the list scrolls.
    splitter->setStretchFactor(0, 1);
    // Spare height is shared 1 to 3 between the list and the details.
    splitter->setStretchFactor(1, 3);
    // Nothing here is edited: a run logged, or a record changed since a
    // run, is read in at once.
    follower_ =
        new ChangeFollower(this, {{MeasurementLog::Runs(), Schema::SedimentRecords(), Schema::WaterTempRecords()},
                                  [] { return false; },
                                  [this] { followChange(); }});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildFilters());
    // The notice belongs to the follower, which therefore has to be created before the layout is
    // filled.
    layout->addWidget(follower_->Notice());
    layout->addWidget(splitter, 1);
}

frmLog::~frmLog() {
    // runs_ is a member and is destroyed before QWidget deletes its children, binding_ among them.
    // Detaching it here keeps the binding from holding a recordset that is already gone.
    binding_->SetRecordset(nullptr);
}

QWidget* frmLog::buildFilters() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    comTable_ = Named(new QComboBox, "comTable");
    // The empty data is what filter() passes on for all tables; the other two items carry the
    // table name itself.
    comTable_->addItem(QStringLiteral("全部"), QString());
    comTable_->addItem(Schema::SedimentRecords(), Schema::SedimentRecords());
    comTable_->addItem(Schema::WaterTempRecords(), Schema::WaterTempRecords());
    // A state by its name, or the runs outside their calibration's range.
    comValidity_ = Named(new QComboBox, "comValidity");
    // filter() goes by position: the first item means no restriction and the last one the
    // out-of-range runs. States may be added between them, but nothing after the last.
    comValidity_->addItem(QStringLiteral("全部"));
    for (const ValidityState state : {ValidityState::Valid, ValidityState::DueSoon, ValidityState::Overdue,
                                      ValidityState::CheckFailed, ValidityState::Uncalibrated})
        comValidity_->addItem(CalibrationValidity{state}.StateName());
    comValidity_->addItem(QStringLiteral("超出率定范围"));
    txtCategory_ = Named(new QLineEdit, "txtCategory");
    txtRecord_ = Named(new QLineEdit, "txtRecord");
    txtRecord_->setPlaceholderText(QStringLiteral("ID 或名称的一部分"));
    chkDates_ = Named(new QCheckBox(QStringLiteral("日期")), "chkDates");
    dtpFrom_ = Named(new QDateEdit(QDate::currentDate().addMonths(-1)), "dtpFrom");
    dtpTo_ = Named(new QDateEdit(QDate::currentDate()), "dtpTo");
    for (QDateEdit* date : {dtpFrom_, dtpTo_}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // The date box starts unchecked, so both dates start disabled; from then on the toggle
        // keeps them in step with it.
        date->setEnabled(false);
        connect(chkDates_, &QCheckBox::toggled, date, &QWidget::setEnabled);
    }
    auto* cmdQuery = Named(new QPushButton(QStringLiteral("查询(&Q)")), "cmdQuery");
    // Changing a control reads nothing by itself. Only this button, or Enter in one of the two
    // text fields, starts a query.
    connect(cmdQuery, &QPushButton::clicked, this, &frmLog::query);
    for (QLineEdit* edit : {txtCategory_, txtRecord_})
        connect(edit, &QLineEdit::returnPressed, this, &frmLog::query);
    row->addWidget(new QLabel(QStringLiteral("表")));
    row->addWidget(comTable_);
    row->addWidget(new QLabel(QStringLiteral("类别")));
    row->addWidget(txtCategory_);
    row->addWidget(new QLabel(QStringLiteral("记录")));
    row->addWidget(txtRecord_);
    row->addWidget(new QLabel(QStringLiteral("率定")));
    row->addWidget(comValidity_);
    row->addWidget(chkDates_);
    row->addWidget(dtpFrom_);
    row->addWidget(new QLabel(QStringLiteral("至")));
    row->addWidget(dtpTo_);
    row->addWidget(cmdQuery);
    return bar;
}

QWidget* frmLog::buildDetails() {
    auto* details = new QWidget;
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    lblRun_ = Named(new QLabel, "lblRun");
    lblRun_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblVersion_ = Named(new QLabel, "lblVersion");
    lblVersion_->setWordWrap(true);
    lblVersion_->setStyleSheet(QStringLiteral("color: #b00000"));
    txtReport_ = Named(new QPlainTextEdit, "txtReport");
    txtReport_->setReadOnly(true);
    txtReport_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtReport_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Starts with no rows; showChosen fills these three columns by index, in this order.
    grdReadings_ = Named(new QTableWidget(0, 3), "grdReadings");
    grdReadings_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("电压"), QStringLiteral("结果")});
    grdReadings_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdReadings_->verticalHeader()->hide();
    pnlChart_ = Named(new QWidget, "pnlChart");
    pnlChart_->setLayout(new QVBoxLayout);
    pnlChart_->layout()->setContentsMargins(0, 0, 0, 0);
    // One at a time, each with the whole width: the window is no larger than the frame.
    auto* pages = Named(new QTabWidget, "tabRun");
    // The first page added is the one a QTabWidget opens with, so the chart is what the user sees
    // first.
    pages->addTab(pnlChart_, QStringLiteral("图表"));
    pages->addTab(txtReport_, QStringLiteral("报告"));
    pages->addTab(grdReadings_, QStringLiteral("读数"));
    column->addWidget(lblRun_);
    column->addWidget(lblVersion_);
    column->addWidget(pages, 1);
    column->addLayout(buildActions());
    return details;
}

// The chosen run handed on, and the runs the list shows as a table.
QLayout* frmLog::buildActions() {
    auto* row = new QHBoxLayout;
    // The buttons get their parent once buildDetails adds this row to its own layout. The name
    // given here is also how Load finds the recompute button.
    const auto action = [this, row](const char* name, const QString& caption, const std::function<void()>& act) {
        auto* button = Named(new QPushButton(caption), name);
        connect(button, &QPushButton::clicked, this, act);
        row->addWidget(button);
    };
    // Wraps an action so that the chosen run is looked up at the click, not when the button is
    // built. With no run shown, the user gets a message and the action is not called.
    const auto withChosen = [this](const std::function<void(const LogEntry&)>& act) {
        return [this, act] {
            if (shown_)
                act(*shown_);
            else
                ShowWindowMsg(QStringLiteral("请先在列表中选择一次测量。"));
        };
    };
    action("cmdPrint", QStringLiteral("打印…"), withChosen(PrintRunSheet));
    action("cmdPdf", QStringLiteral("导出 PDF…"), withChosen(SaveRunSheetPdf));
    // The runs the list shows, by the filter it was read with.
    action("cmdCsv", QStringLiteral("导出 CSV…"), [this] {
        // The rows are produced inside the callback, from listed_ and not from the controls, which
        // may have been changed since the last query without being applied.
        SaveCsvFile(QStringLiteral("测量记录.csv"), [this] { return RunCsvRows(CurrentDb().Conn(), listed_); });
    });
    // The new run is listed at once; the original stays as it was.
    action("cmdRecompute", QStringLiteral("用其他系数重算…"), withChosen([this](const LogEntry& run) {
               // The list is read again only when the dialog reports success; otherwise the list
               // and the chosen row stay as they are.
               if (RecomputeInDialog(run, this))
                   query();
           }));
    row->addStretch();
    return row;
}

bool frmLog::Load() {
    PlaceChildForm(this);
    bool kept = false;
    // A failed check and a missing table both end in false, but only the missing table gets the
    // message about upgrading, as a failure says nothing about which tables exist.
    if (!Attempt([&] {
            DbSession& db = Connection::DatabaseOf(*CurrentDb().Conn().SharedState());
            kept = db.hasTable(MeasurementLog::Runs()) && db.hasTable(MeasurementLog::Readings());
        }))
        return false;
    if (!kept) {
        ShowWindowMsg(
            QStringLiteral("这个数据库没有测量记录表(%1、%2),测量没有被记录。可用 veradun-dbtool upgrade 添加。")
                .arg(MeasurementLog::Runs(), MeasurementLog::Readings()));
        return false;
    }
    // The button is looked up by its object name, which must match the one given in buildActions.
    OfferRecompute(findChild<QWidget*>(QStringLiteral("cmdRecompute")), CurrentDb().Rights().editRecords);
    query();
    // A failure to follow changes is dropped and does not stop the window from opening; the list
    // can still be read again with the query button.
    FailureOf([&] { follower_->Follow(CurrentDb().Conn().Changes()); });
    return true;
}

LogFilter frmLog::filter() const {
    LogFilter chosen{comTable_->currentData().toString(), txtCategory_->text().trimmed(), txtRecord_->text(), {}, {}};
    // The last item is tested first, because its index is also above 0 and its caption would
    // otherwise be taken for the name of a state.
    if (comValidity_->currentIndex() == comValidity_->count() - 1)
        chosen.outOfRangeOnly = true;
    else if (comValidity_->currentIndex() > 0)
        chosen.calibrationState = comValidity_->currentText();
    // Unless the box is checked, both dates stay unset, whatever the disabled fields show.
    if (chkDates_->isChecked()) {
        chosen.from = dtpFrom_->date();
        chosen.to = dtpTo_->date();
    }
    return chosen;
}

void frmLog::query() {
    const LogFilter chosen = filter();
    std::unique_ptr<Recordset> rows;
    // The new rows are opened beside the old ones. If that fails, the old list, its filter and the
    // run shown all stay.
    if (!Attempt([&] {
            const LogQuery logQuery = LogQueryFor(Connection::DatabaseOf(*CurrentDb().Conn().SharedState()), chosen);
            rows = CurrentDb().OpenRecordset(logQuery.sql, Recordset::adOpenKeyset, Recordset::adLockOptimistic,
                                             logQuery.parameters);
        }))
        return;
    // The binding is moved to the new recordset before runs_ takes it over, since that assignment
    // frees the old recordset the binding was using until now.
    binding_->SetRecordset(rows.get());
    runs_ = std::move(rows);
    // Set only after a successful read, so it describes the rows in the list and not a query that
    // failed.
    listed_ = chosen;
    grdRuns_->resizeColumnsToContents();
    // The run shown below is marked in the list, and so kept when the list is read again.
    if (runs_->RowCount() > 0)
        grdRuns_->setCurrentIndex(grdRuns_->model()->index(0, 0));
    // Called even when no row was selected above, so that an empty list also clears the details of
    // the run shown before.
    showChosen();
}

// The list keeps its filter and the chosen run; the chosen run's record
// may be what changed.
void frmLog::followChange() {
    // Requeries the recordset already bound instead of calling query(), which would apply
    // unsubmitted filter changes and jump to the first row.
    const bool read = Attempt([&] { RequeryKeepingPlace(*binding_, grdRuns_); });
    grdRuns_->resizeColumnsToContents();
    // The row may be the same as before, so no cell change can be counted on to refresh the
    // details. After a failed read they stay as they were.
    if (read)
        showChosen();
}

void frmLog::showChosen() {
    std::optional<LogEntry> chosen;
    if (binding_->HasCurrentRow()) {
        // Column 0 of the list holds the run's ID. For example, with run 12 shown, a failed read
        // of 12 leaves it in place, while a failed read of 13 goes on with nothing chosen and
        // empties the details.
        const qint64 id = binding_->CurrentText(0).toLongLong();
        // The run shown, that cannot be read again just now (the server
        // gone for a moment), stays shown; another run is not passed off as it.
        if (!Attempt([&] { chosen = ReadLogEntry(CurrentDb().Conn(), id); }) && shown_ && shown_->id == id)
            return;
    }
    shown_ = std::move(chosen);
    // Deleting the chart also takes it out of its layout, and the QPointer becomes null. With no
    // chart yet, this deletes a null pointer, which does nothing.
    delete chart_;
    lblRun_->clear();
    lblVersion_->clear();
    txtReport_->clear();
    grdReadings_->setRowCount(0);
    if (!shown_)
        return;
    const LogEntry& entry = *shown_;
    // The number is filled in first and the five texts in one call, so a user or computer name
    // that contains something like %5 is not itself replaced. The calibration and server texts are
    // appended afterwards for the same reason.
    lblRun_->setText(QStringLiteral("测量 %1:%2(UTC %3),%4 @ %5,来源 %6")
                         .arg(entry.id)
                         .arg(entry.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                              entry.time.toString(Qt::ISODate), entry.user, entry.computer, entry.run.source) +
                     calibrationText(entry) + serverStampText(entry));
    lblVersion_->setText(SinceRunText(entry));
    // The line ends are changed in a copy; the entry keeps the report as it was logged.
    txtReport_->setPlainText(QString(entry.run.measurement.report).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    const Measurement& m = entry.run.measurement;
    // One row for each voltage. The results are read by the same index, so the run must have at
    // least as many results as voltages.
    grdReadings_->setRowCount(static_cast<int>(m.voltages.size()));
    for (int k = 0; k < grdReadings_->rowCount(); ++k) {
        grdReadings_->setItem(k, 0, new QTableWidgetItem(QString::number(k + 1)));
        grdReadings_->setItem(k, 1, new QTableWidgetItem(NumberText(m.voltages[k])));
        grdReadings_->setItem(k, 2, new QTableWidgetItem(resultText(entry, m.results[k])));
    }
    grdReadings_->resizeColumnsToContents();
    grdReadings_->resizeRowsToContents();
    // The chart comes last and in its own attempt: if it cannot be built, the run's texts and
    // readings are already in place, and chart_ stays null.
    Attempt([&] {
        chart_ = new RunChart(entry);
        pnlChart_->layout()->addWidget(chart_);
    });
}
