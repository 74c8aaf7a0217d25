/*
 * Lets the user pick other coefficients for a logged run and shows the recomputed result beside
 * the original. A change of tab or of current cell reaches chooseOnPage, which finds the matching
 * source; choose recomputes into recomputed_, and showRecomputed draws whatever that member then
 * holds. recomputed_ is the shared state: it decides whether saving is enabled, what the grids
 * show and what save logs. RecomputeInDialog reads both lists of choices first, runs the dialog
 * modally and hands back the saved ID.
 */
#include "measurements/frmRecompute.h"

#include "base/forms/Controls.h"
#include "currentdb/clsCurrentDb.h"
#include "ui/Attempt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Replaces the whole content of a grid. Each cell gets an item, since value() yields an empty
// string where a row is shorter than the headers; showRecomputed relies on this when it calls
// item() without a null check.
void fill(QTableWidget* grid, const QStringList& headers, const QList<QStringList>& rows) {
    // clear() drops items and headers but keeps the dimensions, so both counts are set anew below.
    // Empty headers leave a grid without columns.
    grid->clear();
    grid->setColumnCount(static_cast<int>(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column)
            grid->setItem(row, column, new QTableWidgetItem(rows[row].value(column)));
    grid->resizeColumnsToContents();
}

QTableWidget* readOnlyGrid(const char* name) {
    auto* grid = Named(new QTableWidget, name);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // Rows as high as their text: the ten readings and their averages fit without scrolling.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return grid;
}

// Entries 0 and 2 of the run's row stand for %3 and %4, the time is turned into local time for %5,
// and the number of voltages goes in last as %7.
QString runText(const LogEntry& run) {
    return QStringLiteral("测量 %1:%2,记录 %3 %4,%5,来源 %6。用它的 %7 个电压读数和下面选择的系数重新计算:")
        .arg(run.id)
        .arg(run.run.table, run.run.row.value(0), run.run.row.value(2),
             run.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), run.run.source)
        .arg(run.run.measurement.voltages.size());
}

}  // namespace

frmRecompute::frmRecompute(const LogEntry& run, CoefficientChoices records, CoefficientChoices versions,
                           QWidget* parent)
    : QDialog(parent), run_(run), records_(std::move(records)), versions_(std::move(versions)) {
    setObjectName(QStringLiteral("frmRecompute"));
    setWindowTitle(QStringLiteral("用其他系数重算 — 测量 %1").arg(run.id));
    auto* lblRun = Named(new QLabel(runText(run)), "lblRun");
    lblRun->setWordWrap(true);
    tabSource_ = Named(new QTabWidget, "tabSource");
    grdRecords_ = choiceGrid("grdRecords", records_);
    grdVersions_ = choiceGrid("grdVersions", versions_);
    tabSource_->addTab(grdRecords_, QStringLiteral("其他记录"));
    tabSource_->addTab(grdVersions_, QStringLiteral("历史版本"));
    // A database that keeps no history has no versions to offer.
    tabSource_->setTabEnabled(1, !versions_.headers.isEmpty());
    // Connected only after both pages are added: the first addTab makes its page current and emits
    // currentChanged, which would run chooseOnPage before the note label and the save button
    // exist.
    connect(tabSource_, &QTabWidget::currentChanged, this, &frmRecompute::chooseOnPage);
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(tabSource_);
    splitter->addWidget(buildResults());
    // Index 1 is the results pane, which takes the extra height when the window grows.
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({180, 460});
    cmdSave_ = Named(new QPushButton(QStringLiteral("保存(&S)")), "cmdSave");
    cmdSave_->setToolTip(QStringLiteral("作为来源 重算 的新测量记录保存;原测量不变"));
    auto* cmdClose = Named(new QPushButton(QStringLiteral("关闭")), "cmdClose");
    connect(cmdSave_, &QPushButton::clicked, this, &frmRecompute::save);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSave_);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblRun);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(820, 680);
    // Comes last because it writes to the save button, the note and both result grids. With
    // nothing chosen it shows the prompt and disables saving.
    showRecomputed(QString());
}

// Grid rows keep the order of choices.rows, because chooseOnPage uses the row number as an index
// into choices.sources. Letting the user sort this grid would pair rows with the wrong
// coefficients.
QTableWidget* frmRecompute::choiceGrid(const char* name, const CoefficientChoices& choices) {
    QTableWidget* grid = readOnlyGrid(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setStretchLastSection(true);
    fill(grid, choices.headers, choices.rows);
    // Connected after fill, so filling cannot trigger a choice while the window is still being
    // built. Moving to another column of the same row fires it too and recomputes the same choice.
    connect(grid, &QTableWidget::currentCellChanged, this, &frmRecompute::chooseOnPage);
    return grid;
}

// Creates the note and the two result grids that showRecomputed fills. The returned widget has no
// parent yet; the splitter takes ownership when it is added.
QWidget* frmRecompute::buildResults() {
    auto* results = new QWidget;
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    lblNote_ = Named(new QLabel, "lblNote");
    lblNote_->setWordWrap(true);
    lblNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grdComparison_ = readOnlyGrid("grdComparison");
    grdCoefficients_ = readOnlyGrid("grdCoefficients");
    grdCoefficients_->setMaximumHeight(90);
    column->addWidget(lblNote_);
    column->addWidget(grdCoefficients_);
    column->addWidget(grdComparison_, 1);
    return results;
}

// The row chosen on the page shown; none chosen there, nothing recomputed.
void frmRecompute::chooseOnPage() {
    const bool onVersions = tabSource_->currentWidget() == grdVersions_;
    const QTableWidget* grid = onVersions ? grdVersions_ : grdRecords_;
    const CoefficientChoices& choices = onVersions ? versions_ : records_;
    const int row = grid->currentRow();
    // currentRow() is -1 while the grid has no current cell. The old result is dropped here as
    // well, so that after a change of page save cannot log a run chosen on the other one.
    if (row < 0 || row >= static_cast<int>(choices.sources.size())) {
        recomputed_.reset();
        showRecomputed(QString());
        return;
    }
    choose(choices.sources[row]);
}

void frmRecompute::choose(const CoefficientSource& source) {
    // Cleared before the attempt: if RecomputeRun throws, the assignment never happens, and the
    // previous choice's result would otherwise stay on offer for saving.
    recomputed_.reset();
    // Coefficients that cannot convert the readings are said in the
    // window's place for results: another choice may well convert them.
    const QString failure = FailureOf([&] { recomputed_ = RecomputeRun(CurrentDb().Conn(), run_.id, source); });
    showRecomputed(failure);
}

// Draws one of three states: a result with its note, a failure in red, or the prompt to choose
// when there is neither. An empty failure text means that nothing went wrong.
void frmRecompute::showRecomputed(const QString& failure) {
    cmdSave_->setEnabled(recomputed_.has_value());
    lblNote_->setStyleSheet(failure.isEmpty() ? QString() : QStringLiteral("color: #b00000"));
    if (!recomputed_) {
        lblNote_->setText(
            failure.isEmpty()
                ? QStringLiteral("请选择系数:表 %1 中一条记录现在的系数,或它的历史中的一个版本。").arg(run_.run.table)
                : failure);
        // The comparison keeps its headers while empty; the coefficient grid loses its columns
        // too, as its headers are made from a result.
        fill(grdComparison_, ComparisonHeaders(), {});
        fill(grdCoefficients_, {}, {});
        return;
    }
    lblNote_->setText(recomputed_->run.note);
    fill(grdCoefficients_, CoefficientHeaders(*recomputed_), CoefficientRows(*recomputed_));
    const MeasurementKind kind = run_.Kind();
    // Kept beside the texts made from it, so that grid row n and rows[n] describe the same reading
    // when the exact numbers are attached below.
    const std::vector<ComparisonRow> rows = ComparisonRows(*recomputed_);
    QList<QStringList> texts;
    for (const ComparisonRow& row : rows)
        texts << ComparisonTexts(kind, row);
    fill(grdComparison_, ComparisonHeaders(), texts);
    // The numbers behind the texts, exactly, for whoever copies them on.
    for (int row = 0; row < grdComparison_->rowCount(); ++row) {
        const ComparisonRow& numbers = rows[static_cast<std::size_t>(row)];
        // The order must match grid columns 1 to 4, as column 0 carries no number: column 3 takes
        // exact[2], the recomputed value. A further column in ComparisonHeaders needs a further
        // entry here, or the index runs past the array.
        const double exact[] = {numbers.voltage, numbers.original, numbers.recomputed, numbers.Difference()};
        for (int column = 1; column < grdComparison_->columnCount(); ++column)
            grdComparison_->item(row, column)->setData(Qt::UserRole, exact[column - 1]);
    }
    // The last row holds the averages and is set in bold. This needs at least one row in the
    // comparison.
    QFont averages = grdComparison_->font();
    averages.setBold(true);
    for (int column = 0; column < grdComparison_->columnCount(); ++column)
        grdComparison_->item(grdComparison_->rowCount() - 1, column)->setFont(averages);
    // Bold text is wider, so the widths that fill worked out are computed again.
    grdComparison_->resizeColumnsToContents();
}

void frmRecompute::save() {
    if (!recomputed_)
        return;
    // The dialog closes only when logging succeeded; otherwise it stays open with the result still
    // shown. savedId_ is set before accept(), so it is ready when RecomputeInDialog reads it.
    if (Attempt([&] { savedId_ = LogRecomputedRun(CurrentDb().Conn(), *recomputed_); }))
        accept();
}

std::optional<qint64> RecomputeInDialog(const LogEntry& run, QWidget* parent) {
    CoefficientChoices records;
    CoefficientChoices versions;
    // Both lists are read in one attempt: if either read fails, no dialog opens and the caller
    // gets no ID.
    if (!Attempt([&] {
            records = RecordChoices(CurrentDb().Conn(), run.run.table);
            versions = VersionChoices(CurrentDb().Conn(), run.run.table);
        }))
        return std::nullopt;
    frmRecompute dialog(run, std::move(records), std::move(versions), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.SavedId();
}

// Sets both the state and the tip whichever way the permission goes, so a later call with another
// value leaves nothing of the earlier one.
void OfferRecompute(QWidget* action, bool mayWriteLog) {
    action->setEnabled(mayWriteLog);
    action->setToolTip(mayWriteLog ? QStringLiteral("用另一条记录或一个历史版本的系数重算选中的测量,另存为新的测量记录")
                                   : QStringLiteral("没有写测量记录的权限,不能保存重算的测量。"));
}
