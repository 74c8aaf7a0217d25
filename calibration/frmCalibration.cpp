/*
 * Runs a calibration window that makes its fit anew whenever the standards or the settings change.
 * Those changes lead to refit, which ends in showFit or showRefusal and then in allowSaving, so
 * that the tables, the chart and the buttons agree with fit_. An empty fit_ means there is nothing
 * to save or certify; saved_ is set by save and dropped by the next refit, so it describes only
 * the fit now shown. Voltages come from the device through the signals of reader_, while a
 * progress window offers to cancel. Load has to succeed before the window is used.
 */
#include "calibration/frmCalibration.h"

#include "base/forms/Controls.h"
#include "base/toolkit/Toolkit.h"
#include "calibration/StandardsModel.h"
#include "calibration/StandardsPaste.h"
#include "calibrations/CalibrationRecords.h"
#include "certificates/CalibrationCertificate.h"
#include "certificates/CalibrationChart.h"
#include "certificates/FitTables.h"
#include "currentdb/clsCurrentDb.h"
#include "devices/StoredDevice.h"
#include "history/Workstation.h"
#include "runviews/RunActions.h"
#include "schema/Schema.h"
#include "ui/Attempt.h"
#include "ui/modFunction.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The window opens with room for a handful of standards to be typed.
constexpr int kBlankLinesAtOpening = 8;
constexpr int kReadingsDefault = 10;
constexpr int kReadingsMost = 1000;
const QSize kWindowSize(1180, 780);
constexpr int kBranchCoefficients = 2;  // the column of the branches' table that names their coefficients

// These are item positions in both choice boxes, so they must follow the order of the texts that
// buildSettings adds: 给定 first, the found one second.
enum Given { ItemGiven = 0, ItemFound = 1 };

QString hintWithoutStandards() {
    return QStringLiteral("请在表格中填写或粘贴标准样的已知值和电压,也可以选中一行后点“读取”从测量设备读取电压。");
}

// Both scroll bars are off because fillTable fixes the height to show every row. A table made here
// and filled in another way could hide rows with no means to reach them.
QTableWidget* resultTable(const char* name) {
    auto* table = Named(new QTableWidget, name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return table;
}

// A table of texts, its first row the heading: every column as wide as its
// texts, and the one that takes the room left (none: all alike).
void fillTable(QTableWidget* table, const QList<QStringList>& rows, std::optional<int> widest) {
    // The list must hold at least the heading row, since first() is taken without a check. Four
    // rows of texts make three table rows, which is why row r goes into r - 1.
    table->setColumnCount(int(rows.first().size()));
    table->setHorizontalHeaderLabels(rows.first());
    QHeaderView* header = table->horizontalHeader();
    // The mode for all columns is set first and the one exception after it; the other way round,
    // the exception would be overwritten.
    header->setSectionResizeMode(widest ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
    if (widest)
        header->setSectionResizeMode(*widest, QHeaderView::Stretch);
    table->setRowCount(int(rows.size()) - 1);
    for (int r = 1; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r - 1, c, item);
        }
    // As high as its rows, no higher: the chart below gets the rest.
    int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    // With a heading 25 high, a frame of 1 and three rows of 30, the height is 25 + 2 + 90 = 117.
    // It is worked out again at each filling, because the number of rows can change from fit to
    // fit.
    table->setFixedHeight(height);
}

// A field the window fills with what it found is shown, not typed in.
void showFound(QLineEdit* field, bool found) {
    // Both colours are taken from the application's palette and not from the field's own, whose
    // Base may already have been replaced here. That way a field that goes back to being typed in
    // gets its normal background again.
    field->setReadOnly(found);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(found ? QPalette::Window : QPalette::Base));
    field->setPalette(palette);
}

QString sensorOf(MeasurementKind kind) {
    return kind == MeasurementKind::Sediment ? QStringLiteral("泥沙传感器") : QStringLiteral("水温传感器");
}

}  // namespace

// The record's table alone decides the kind: the water temperature table gives WaterTemp, and any
// other name gives Sediment. A table that holds no coefficients is therefore not noticed here but
// turned away by Load, which also reads the record; until then only its id is known.
frmCalibration::frmCalibration(const FormRecord& record, QWidget* parent)
    : QDialog(parent),
      table_(record.table),
      kind_(record.table == Schema::WaterTempRecords() ? MeasurementKind::WaterTemp : MeasurementKind::Sediment) {
    record_.id = record.id;
    setObjectName(QStringLiteral("frmCalibration"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // Made before the panes, because buildStandards hands it to the table view as its model.
    standards_ = new StandardsModel(this);

    lblRecord_ = Named(new QLabel, "lblRecord");
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(lblRecord_);
    left->addWidget(buildSettings());
    left->addWidget(buildStandards(), 1);
    auto* leftPane = Named(new QWidget, "pnlStandards");
    leftPane->setLayout(left);

    auto* splitter = Named(new QSplitter(Qt::Horizontal), "splCalibration");
    splitter->addWidget(leftPane);
    splitter->addWidget(buildResult());
    // The standards' table and the results each get the width they show whole in.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kWindowSize.width() / 2, kWindowSize.width() / 2});
    splitter->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buildActions());

    connect(standards_, &StandardsModel::StandardsChanged, this, &frmCalibration::refit);
    // Progress tells how many readings are done, while the text names the one under way: 3 done of
    // 10 shows 4/10. Nothing is shown when done equals count, as there is no next reading and
    // readingsFinished closes the progress window.
    connect(&reader_, &VoltageReader::Progress, this, [this](int done, int count) {
        if (done < count)
            TheToolkit().ShowProgress(
                QStringLiteral("正在读取第 %1 行 %2/%3…").arg(reading_.row() + 1).arg(done + 1).arg(count),
                [this] { cancelReading(); });
    });
    connect(&reader_, &VoltageReader::Finished, this, &frmCalibration::readingsFinished);
    connect(&reader_, &VoltageReader::Failed, this, &frmCalibration::readingFailed);
}

// A reading may still be running when the window goes away. It is stopped, and the progress window
// is closed as well, because that belongs to the toolkit and its cancel button calls back into
// this object.
frmCalibration::~frmCalibration() {
    if (reader_.IsRunning()) {
        reader_.Cancel();
        TheToolkit().ShowProgress(QString(), {});
    }
}

QGroupBox* frmCalibration::buildSettings() {
    grpSettings_ = Named(new QGroupBox(QStringLiteral("参数")), "grpSettings");
    comBlank_ = Named(new QComboBox, "comBlank");
    comBlank_->addItems({QStringLiteral("给定"), QStringLiteral("由标准求出")});
    comBlank_->setToolTip(QStringLiteral("由标准求出:已知值为 0 的标准(空白)的平均电压"));
    txtBlank_ = Named(new QLineEdit, "txtBlank");
    comThreshold_ = Named(new QComboBox, "comThreshold");
    comThreshold_->addItems({QStringLiteral("给定"), QStringLiteral("自动")});
    comThreshold_->setToolTip(QStringLiteral("自动:在相邻的标准之间搜索阈值;给定 0:只用一段公式"));
    txtThreshold_ = Named(new QLineEdit, "txtThreshold");
    txtU_ = Named(new QLineEdit, "txtU");
    // The two choices line up, their fields beside them.
    const int modeWidth = std::max(comBlank_->sizeHint().width(), comThreshold_->sizeHint().width());
    for (QComboBox* mode : {comBlank_, comThreshold_})
        mode->setFixedWidth(modeWidth);
    const auto row = [](QComboBox* mode, QLineEdit* value) {
        auto* line = new QHBoxLayout;
        line->addWidget(mode);
        line->addWidget(value, 1);
        return line;
    };
    auto* form = new QFormLayout(grpSettings_);
    form->addRow(QStringLiteral("空白电压 A (mV):"), row(comBlank_, txtBlank_));
    form->addRow(QStringLiteral("阈值 P:"), row(comThreshold_, txtThreshold_));
    form->addRow(QStringLiteral("系数 U:"), txtU_);
    // Connected after addItems, which has already made item 0 current, so building the boxes sets
    // off no refit. That matters because refit uses the result pane and the buttons, which the
    // constructor builds later.
    for (QComboBox* mode : {comBlank_, comThreshold_})
        connect(mode, &QComboBox::currentIndexChanged, this, [this] {
            // Both fields are set whichever box was changed. On going back to 给定 the field keeps
            // the text the last fit wrote there, and the refit that follows takes it as the given
            // value.
            showFound(txtBlank_, comBlank_->currentIndex() == ItemFound);
            showFound(txtThreshold_, comThreshold_->currentIndex() == ItemFound);
            refit();
        });
    // Typed only: the window itself writes the A and P it found into them.
    for (QLineEdit* field : {txtBlank_, txtThreshold_, txtU_})
        connect(field, &QLineEdit::textEdited, this, &frmCalibration::refit);
    return grpSettings_;
}

QWidget* frmCalibration::buildStandards() {
    auto* box = Named(new QGroupBox(QStringLiteral("标准样")), "grpStandards");
    grdStandards_ = Named(new QTableView, "grdStandards");
    grdStandards_->setModel(standards_);
    grdStandards_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdStandards_->setSelectionMode(QAbstractItemView::SingleSelection);
    // What is entered shares the width; what the fit made of it is shown whole.
    QHeaderView* header = grdStandards_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    for (const int shown :
         {StandardsModel::Used, StandardsModel::Branch, StandardsModel::Fitted, StandardsModel::Residual})
        header->setSectionResizeMode(shown, QHeaderView::ResizeToContents);
    // A temperature fit has one line: every standard is in it.
    grdStandards_->setColumnHidden(StandardsModel::Branch, kind_ == MeasurementKind::WaterTemp);
    grdStandards_->verticalHeader()->setDefaultSectionSize(grdStandards_->fontMetrics().height() + 8);
    // What a spreadsheet put on the clipboard, as the button pastes it.
    auto* pasteKey = new QAction(grdStandards_);
    pasteKey->setShortcut(QKeySequence::Paste);
    // The key works only while the table, or a widget inside it, has the focus. In the settings'
    // fields the same key stays an ordinary paste of text.
    pasteKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(pasteKey, &QAction::triggered, this, &frmCalibration::paste);
    grdStandards_->addAction(pasteKey);

    const auto button = [this](const char* name, const QString& caption, void (frmCalibration::*act)()) {
        auto* pressed = Named(new QPushButton(caption), name);
        // In a dialog, push buttons are otherwise pressed by Enter. Enter while working in the
        // table must not add, remove or read a line.
        pressed->setAutoDefault(false);
        connect(pressed, &QPushButton::clicked, this, act);
        return pressed;
    };
    spnReadings_ = Named(new QSpinBox, "spnReadings");
    spnReadings_->setRange(1, kReadingsMost);
    spnReadings_->setValue(kReadingsDefault);
    spnReadings_->setSuffix(QStringLiteral(" 次"));
    cmdRead_ = button("cmdRead", QStringLiteral("读取(&R)"), &frmCalibration::readLine);
    cmdRead_->setToolTip(QStringLiteral("从%1的测量设备读取选中行的电压:读数的平均值和标准差").arg(sensorOf(kind_)));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button("cmdAddLine", QStringLiteral("添加行"), &frmCalibration::addLine));
    buttons->addWidget(button("cmdRemoveLine", QStringLiteral("删除行"), &frmCalibration::removeLine));
    buttons->addWidget(button("cmdPaste", QStringLiteral("粘贴(&V)"), &frmCalibration::paste));
    buttons->addStretch();
    buttons->addWidget(Named(new QLabel(QStringLiteral("读数次数:")), "lblReadings"));
    buttons->addWidget(spnReadings_);
    buttons->addWidget(cmdRead_);

    auto* column = new QVBoxLayout(box);
    column->addWidget(grdStandards_, 1);
    column->addLayout(buttons);
    return box;
}

// Only creates the widgets, still empty. showFit and showRefusal fill them later and take turns:
// the two tables are visible with a fit, the red label without one, and the chart in both cases.
QWidget* frmCalibration::buildResult() {
    auto* box = Named(new QGroupBox(QStringLiteral("拟合结果(按保存的值)")), "grpResult");
    grdCoefficients_ = resultTable("grdCoefficients");
    grdBranches_ = resultTable("grdBranches");
    lblSummary_ = Named(new QLabel, "lblSummary");
    lblSummary_->setWordWrap(true);
    lblSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblRefusal_ = Named(new QLabel, "lblRefusal");
    lblRefusal_->setWordWrap(true);
    lblRefusal_->setStyleSheet(QStringLiteral("color: #b00000"));
    chart_ = Named(new CalibrationChart, "chtCalibration");
    chart_->setMinimumHeight(300);
    auto* column = new QVBoxLayout(box);
    column->addWidget(lblRefusal_);
    column->addWidget(grdCoefficients_);
    column->addWidget(grdBranches_);
    column->addWidget(lblSummary_);
    column->addWidget(chart_, 1);
    return box;
}

QLayout* frmCalibration::buildActions() {
    cmdSaveNew_ = Named(new QPushButton(QStringLiteral("保存为新记录(&N)…")), "cmdSaveNew");
    cmdUpdateRecord_ = Named(new QPushButton(QStringLiteral("更新当前记录(&U)…")), "cmdUpdateRecord");
    cmdCertificate_ = Named(new QPushButton(QStringLiteral("证书(&Z)…")), "cmdCertificate");
    auto* close = Named(new QPushButton(QStringLiteral("关闭(&C)")), "cmdClose");
    auto* menu = Named(new QMenu(cmdCertificate_), "mnuCertificate");
    QAction* print = actCertificatePrint_ = menu->addAction(QStringLiteral("打印…"));
    print->setObjectName(QStringLiteral("actCertificatePrint"));
    QAction* pdf = actCertificatePdf_ = menu->addAction(QStringLiteral("导出 PDF…"));
    pdf->setObjectName(QStringLiteral("actCertificatePdf"));
    QMenu* saved = Named(menu->addMenu(QStringLiteral("已保存的率定")), "mnuSavedCertificates");
    // The list is built at each opening of this submenu and not here, where the record has not
    // been read yet.
    connect(saved, &QMenu::aboutToShow, this, [this, saved] { listSavedCertificates(saved); });
    cmdCertificate_->setMenu(menu);
    connect(print, &QAction::triggered, this, &frmCalibration::printCertificate);
    connect(pdf, &QAction::triggered, this, &frmCalibration::saveCertificatePdf);
    connect(cmdSaveNew_, &QPushButton::clicked, this, [this] { save(CalibrationSaveDialog::Target::NewRecord); });
    connect(cmdUpdateRecord_, &QPushButton::clicked, this,
            [this] { save(CalibrationSaveDialog::Target::CurrentRecord); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* row = new QHBoxLayout;
    for (QPushButton* button : {cmdSaveNew_, cmdUpdateRecord_, cmdCertificate_, close}) {
        // Enter in a settings field would otherwise press one of these, and could open the dialog
        // for saving.
        button->setAutoDefault(false);
        row->addWidget(button);
        // The stretch after this button keeps the two that save on the left and moves the
        // certificate and closing to the right.
        if (button == cmdUpdateRecord_)
            row->addStretch();
    }
    return row;
}

// To be called once, after construction and before the window is shown; a second call would add
// the opening blank lines again. On false the table is not one of coefficients or the database
// could not be read, and the window is left without its settings, blank lines and size.
bool frmCalibration::Load() {
    if (!CoefficientTable(table_)) {
        ShowWindowMsg(QStringLiteral("“%1”不是系数表,无法率定。").arg(table_));
        return false;
    }
    std::unique_ptr<Recordset> record;
    // With an id of 0 nothing is read and record stays empty, which the branches below take as a
    // new record.
    if (!Attempt([&] {
            mayEdit_ = CurrentDb().Rights().editRecords;
            if (record_.id > 0)
                record = readRecord(record_.id);
        }))
        return false;
    // Water temperature has no settings; a new sediment record starts from the standards alone.
    grpSettings_->setVisible(kind_ == MeasurementKind::Sediment);
    // An existing water temperature record enters neither branch: it has no settings to take over,
    // and readRecord has already set its title and label.
    if (record && kind_ == MeasurementKind::Sediment) {
        startSettingsFrom(*record);
    } else if (!record) {
        setWindowTitle(QStringLiteral("率定 - %1(新记录)").arg(table_));
        lblRecord_->setText(QStringLiteral("新记录:保存时选择类别并填写名称"));
        // Changing a box from 给定 sends its signal and so runs refit. No standard has been entered
        // by then, so refit stops at its hint before it looks at the settings, and it does no harm
        // that U is filled in only afterwards.
        comBlank_->setCurrentIndex(ItemFound);
        comThreshold_->setCurrentIndex(ItemFound);
        txtU_->setText(QStringLiteral("1"));
    }
    // Visibility follows the right to edit and whether there is a record to update; whether a
    // visible button can be pressed is decided by allowSaving from the fit.
    cmdSaveNew_->setVisible(mayEdit_);
    cmdUpdateRecord_->setVisible(mayEdit_ && record_.id > 0);
    standards_->AddBlankLines(kBlankLinesAtOpening);

    // No larger than the screen it opens on, title bar and borders included.
    QSize size = kWindowSize;
    // A screen with 1366 x 728 available leaves 1350 x 680, so the window opens at 1180 x 680:
    // each side takes the smaller of the two values.
    if (const QScreen* shown = screen())
        size = size.boundedTo(shown->availableGeometry().size() - QSize(16, 48));
    resize(size);
    return true;
}

// Makes the record with this id the window's current one: record_, the title and the label all
// change together. Load calls it for the record the window opens on, and save for the one just
// written. It throws when the database fails or the record is gone, so callers wrap it in Attempt.
// The open rows are returned so that Load can still take the settings from them.
std::unique_ptr<Recordset> frmCalibration::readRecord(qint64 id) {
    std::unique_ptr<Recordset> rows =
        CurrentDb().OpenRecordset(QStringLiteral("select * from %1 where %2 = ?").arg(table_, Schema::RecordId()),
                                  Recordset::adOpenKeyset, Recordset::adLockOptimistic, {id});
    if (rows->RecordCount() == 0)
        throw CalibrationError(QStringLiteral("表 %1 中没有 ID 为 %2 的记录(也许已被删除)。").arg(table_).arg(id));
    // All fields in column order, kept as they stood at this reading; save passes them along when
    // it updates the record.
    QVariantList values;
    for (int c = 0; c < rows->FieldCount(); ++c)
        values << rows->Fields(c).Value();
    record_ = {id, rows->Collect(Schema::RecordCategory()).toString(), rows->Collect(Schema::RecordName()).toString(),
               values};
    setWindowTitle(QStringLiteral("率定 - %1 %2(ID %3)").arg(table_, record_.name).arg(id));
    lblRecord_->setText(QStringLiteral("记录 ID %1:%2 / %3").arg(id).arg(record_.category, record_.name));
    return rows;
}

// The record's A, P and U, in the texts the record editor shows.
void frmCalibration::startSettingsFrom(Recordset& record) {
    // The boxes stand at item 0 from the start, so setting it again sends no signal, and setText
    // does not count as typing. Taking over the settings therefore runs no refit on half-filled
    // fields.
    comBlank_->setCurrentIndex(ItemGiven);
    comThreshold_->setCurrentIndex(ItemGiven);
    txtBlank_->setText(record.Fields(QStringLiteral("A")).Text());
    txtThreshold_->setText(record.Fields(QStringLiteral("P")).Text());
    txtU_->setText(record.Fields(QStringLiteral("U")).Text());
}

// The texts are passed on as typed. They are turned into options only inside refit, where a text
// that cannot be read becomes a refusal in the window.
SedimentSettings frmCalibration::settings() const {
    return {comBlank_->currentIndex() == ItemGiven, txtBlank_->text(), comThreshold_->currentIndex() == ItemGiven,
            txtThreshold_->text(), txtU_->text()};
}

// The old fit and its link to a saved calibration are dropped first. Otherwise, after a failure
// below, the previous fit could still be saved or printed beside standards it was not made from.
void frmCalibration::refit() {
    fit_.reset();
    saved_.reset();
    // Declared outside the attempt, so that showRefusal can still draw the standards when they
    // were read but the fit refused them. If reading them already failed, the list is empty.
    std::vector<CalibrationStandard> standards;
    // Whatever is thrown here, by a line, a setting or the fit itself, comes back as the text to
    // show, and fit_ stays empty because it is assigned last.
    const QString refusal = FailureOf([&] {
        standards = standards_->Standards();
        if (standards.empty())
            throw CalibrationError(hintWithoutStandards());
        fit_ =
            kind_ == MeasurementKind::Sediment ? FitSediment(standards, settings().Options()) : FitWaterTemp(standards);
    });
    if (fit_)
        showFit();
    else
        showRefusal(refusal, standards);
    allowSaving();
}

void frmCalibration::showFit() {
    lblRefusal_->hide();
    grdCoefficients_->show();
    grdBranches_->show();
    fillTable(grdCoefficients_, CoefficientTable(*fit_), std::nullopt);
    fillTable(grdBranches_, BranchTable(*fit_), kBranchCoefficients);
    QStringList lines;
    // Each summary line becomes one line of label and text pairs set four spaces apart. Label and
    // text go into a single arg call, so a percent sign followed by a digit in the label is not
    // replaced by the text.
    for (const SummaryLine& line : FitSummary(*fit_)) {
        QStringList fields;
        for (const auto& [label, text] : line)
            fields << QStringLiteral("%1:%2").arg(label, text);
        lines << fields.join(QStringLiteral("    "));
    }
    lblSummary_->setText(lines.join(QLatin1Char('\n')));
    standards_->ShowFit(*fit_);
    chart_->ShowFit(*fit_);
    showSettingsAsFitted();
}

// A found from the blanks and P searched, as the fit saves them.
void frmCalibration::showSettingsAsFitted() {
    if (kind_ != MeasurementKind::Sediment)
        return;
    // Only a found value is written, so a given one is never overwritten while it is being typed.
    // Without a fit the field is emptied, as the number from an earlier fit would look like a
    // result.
    if (comBlank_->currentIndex() == ItemFound)
        txtBlank_->setText(fit_ ? SavedCoefficientText(fit_->sediment.A) : QString());
    if (comThreshold_->currentIndex() == ItemFound)
        txtThreshold_->setText(fit_ ? SavedCoefficientText(fit_->sediment.P) : QString());
}

// The counterpart of showFit, and it must undo all that showFit put up: the tables, the summary,
// the fitted columns and the found settings. The chart is not emptied but shows the bare
// standards, which helps to find the one that spoils the fit.
void frmCalibration::showRefusal(const QString& reason, const std::vector<CalibrationStandard>& standards) {
    lblRefusal_->setText(reason);
    lblRefusal_->show();
    grdCoefficients_->hide();
    grdBranches_->hide();
    lblSummary_->clear();
    standards_->ClearFit();
    chart_->ShowStandards(kind_, standards);
    showSettingsAsFitted();
}

// The certificates of the saved calibrations stay within reach without a fit.
void frmCalibration::allowSaving() {
    // Called at the end of each refit, with or without a fit. The certificate button itself stays
    // enabled, since its menu also holds the saved ones.
    for (QPushButton* button : {cmdSaveNew_, cmdUpdateRecord_})
        button->setEnabled(fit_.has_value());
    for (QAction* action : {actCertificatePrint_, actCertificatePdf_})
        action->setEnabled(fit_.has_value());
}

void frmCalibration::addLine() {
    standards_->AddBlankLines(1);
    // The last line becomes current at its known value, ready for typing: adding to 8 lines
    // selects row 8, counted from 0.
    grdStandards_->setCurrentIndex(standards_->index(standards_->rowCount() - 1, StandardsModel::Known));
}

void frmCalibration::removeLine() {
    const QModelIndex current = grdStandards_->currentIndex();
    if (!current.isValid()) {
        ShowWindowMsg(QStringLiteral("请先选中要删除的行。"));
        return;
    }
    standards_->RemoveLine(current.row());
}

// Lines that can be read are added even when others are refused. If all were taken, no message
// appears; with 4 taken and 1 refused, the message gives the 4 and then the reason for the other;
// with nothing taken, it says so, followed by any reasons.
void frmCalibration::paste() {
    const PastedStandards pasted = ParsePastedStandards(QApplication::clipboard()->text());
    if (!pasted.lines.empty())
        standards_->Append(pasted.lines);
    if (pasted.refused.isEmpty() && !pasted.lines.empty())
        return;
    QString message = pasted.lines.empty() ? QStringLiteral("剪贴板中没有可以粘贴的标准样。")
                                           : QStringLiteral("已粘贴 %1 行。").arg(pasted.lines.size());
    if (!pasted.refused.isEmpty())
        message += QStringLiteral("以下各行没有粘贴:\n") + pasted.refused.join(QLatin1Char('\n'));
    ShowWindowMsg(message);
}

// Only starts the reading and returns; the voltages arrive later in readingsFinished, or the
// reason for having none in readingFailed.
void frmCalibration::readLine() {
    const QModelIndex current = grdStandards_->currentIndex();
    if (!current.isValid()) {
        ShowWindowMsg(QStringLiteral("请先选中要读取电压的行。"));
        return;
    }
    const QString key = kind_ == MeasurementKind::Sediment ? SedimentDeviceKey() : WaterTempDeviceKey();
    std::optional<DeviceSetting> setting;
    // Two different outcomes without a device: a setting that could not be read ends here through
    // Attempt, while one never made comes back empty and gets its own message below.
    if (!Attempt([&] { setting = ReadStoredDevice(key); }))
        return;
    if (!setting) {
        ShowWindowMsg(QStringLiteral("还没有设置%1的测量设备。请在计算窗口中点“测量设备…”设置。").arg(sensorOf(kind_)));
        return;
    }
    // The line is remembered here, so that the result goes to the line the reading was started
    // for, whatever is selected by the time it ends.
    reading_ = standards_->index(current.row(), StandardsModel::Voltage);
    const int count = spnReadings_->value();
    // Shown before the start, since the first progress text would otherwise have to wait for a
    // signal from the reader.
    TheToolkit().ShowProgress(QStringLiteral("正在读取第 %1 行 1/%2…").arg(current.row() + 1).arg(count),
                              [this] { cancelReading(); });
    reader_.Start(*setting, count,
                  kind_ == MeasurementKind::Sediment ? VoltageCheck::Sediment() : VoltageCheck::WaterTemp());
}

void frmCalibration::readingsFinished(const QVector<float>& voltages) {
    endReading();
    // The index is checked because the remembered line may no longer exist; the voltages are then
    // dropped and no other line gets them.
    if (reading_.isValid())
        standards_->TakeReadings(reading_.row(), voltages);
}

// The progress window is closed before the message is shown, so that the two do not stand on the
// screen together. TakeReadings is not called, so the line keeps its earlier voltage.
void frmCalibration::readingFailed(const QString& reason) {
    endReading();
    ShowWindowMsg(QStringLiteral("电压没有读取,这一行保持原样。\n\n原因:%1").arg(reason));
}

// Pressed in the progress window, which is closed once its press is handled.
void frmCalibration::cancelReading() {
    reader_.Cancel();
    // Queued, so that endReading runs from the event loop after the button's handler has returned.
    // Called directly, it would close the progress window while that window is still in the middle
    // of its own click.
    QMetaObject::invokeMethod(this, &frmCalibration::endReading, Qt::QueuedConnection);
}

// An empty text is what closes the progress window. A finished, a failed and a cancelled reading
// all end here.
void frmCalibration::endReading() {
    TheToolkit().ShowProgress(QString(), {});
}

// Asks for what the record needs, writes the fit and then makes the written record the current
// one. Leaving the dialog, or a failure while writing, ends it before record_ or saved_ is
// touched.
void frmCalibration::save(CalibrationSaveDialog::Target target) {
    if (!fit_)
        return;
    const bool asNew = target == CalibrationSaveDialog::Target::NewRecord;
    CalibrationSaveDialog dialog(
        target, QStringLiteral("%1 ID %2:%3 / %4").arg(table_).arg(record_.id).arg(record_.category, record_.name),
        this);
    if (asNew) {
        if (!Attempt([&] {
                kind_ == MeasurementKind::Sediment ? LoadClassCombo(dialog.CategoryBox())
                                                   : LoadSubjectCombo(dialog.CategoryBox());
            }))
            return;
        // The current record's category and name are offered as a start. If the category is not in
        // the list, findText gives -1 and nothing is selected.
        dialog.CategoryBox()->setCurrentIndex(dialog.CategoryBox()->findText(record_.category));
        dialog.SetName(record_.name);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A new record is described by what the dialog returned; an existing one by its id and the
    // values readRecord last found in it.
    const CalibrationTarget into = asNew ? CalibrationTarget::NewRecord(dialog.Category(), dialog.Name())
                                         : CalibrationTarget::Existing(record_.id, record_.asRead);
    const CalibrationFit fit = *fit_;
    CalibrationSaved written;
    SavedCalibration saved;
    if (!Attempt([&] {
            written = SaveCalibration(CurrentDb().Conn(), table_, fit, into, dialog.Reason(), dialog.Note());
            saved = ReadCalibration(CurrentDb().Conn(), written.calibrationId);
        }))
        return;
    if (written.written.AnswerLost())
        ShowWindowMsg(written.written.Notice());
    // What is shown now is the saved record's calibration: a further update goes into it.
    Attempt([&] { readRecord(written.recordId); });
    // Set only now, after the writing has succeeded, so that certificates printed from here on
    // carry the calibration's id, time and user. The next refit takes this away again.
    saved_ = Saved{saved.id, saved.time, saved.user, saved.computer, saved.reason, saved.note};
    // A window opened for a new record had this button hidden. After the first save there is a
    // record to update, so it appears, provided the user may edit.
    cmdUpdateRecord_->setVisible(mayEdit_);
    ShowWindowMsg(asNew ? QStringLiteral("已保存为新记录,ID %1(率定 ID %2)。").arg(written.recordId).arg(saved.id)
                        : QStringLiteral("已更新记录 ID %1 的系数(率定 ID %2)。").arg(written.recordId).arg(saved.id));
}

// Needs a fit: fit_ is read without a check, so the callers test it first. Once saved, the
// certificate repeats what was stored with the calibration; before that it carries the present
// moment and this workstation's user and host, with no calibration id, reason or note.
CalibrationCertificate frmCalibration::certificate() const {
    CalibrationCertificate made;
    made.fit = *fit_;
    made.table = table_;
    made.recordId = record_.id;
    made.category = record_.category;
    made.name = record_.name;
    if (saved_) {
        made.calibrationId = saved_->calibrationId;
        made.time = saved_->time;
        made.user = saved_->user;
        made.computer = saved_->computer;
        made.reason = saved_->reason;
        made.note = saved_->note;
    } else {
        // Taken in UTC; listSavedCertificates converts the stored times to local time for display.
        made.time = QDateTime::currentDateTimeUtc();
        made.user = ThisWorkstation().user;
        made.computer = ThisWorkstation().host;
    }
    return made;
}

namespace {

void printCertificateOf(const CalibrationCertificate& made) {
    PrintSheetOnPrinter(QStringLiteral("证书"), [&made](QPrinter& printer) { return PrintCertificate(made, printer); });
}

// A saved calibration's file is named after it, so that two of one record do not overwrite each other.
void exportCertificatePdf(const CalibrationCertificate& made) {
    const QString name =
        made.calibrationId ? QStringLiteral("率定证书-%1.pdf").arg(made.calibrationId) : QStringLiteral("率定证书.pdf");
    ExportSheetPdf(name, QStringLiteral("证书"),
                   [&made](const QString& path) { return WriteCertificatePdf(made, path); });
}

}  // namespace

// The test guards certificate(), which reads the fit directly, even though allowSaving disables
// this action when there is none.
void frmCalibration::printCertificate() {
    if (fit_)
        printCertificateOf(certificate());
}

void frmCalibration::saveCertificatePdf() {
    if (fit_)
        exportCertificatePdf(certificate());
}

// Read when the menu opens, so that a calibration saved meanwhile, here or
// on another workstation, is there.
void frmCalibration::listSavedCertificates(QMenu* menu) {
    menu->clear();
    std::vector<SavedCalibration> calibrations;
    // A new record has the id 0 and can have no saved calibrations, so the database is not asked
    // and the menu stays empty. A failed query ends the same way.
    if (record_.id == 0 || !Attempt([&] { calibrations = CalibrationsOf(CurrentDb().Conn(), table_, record_.id); }))
        return;
    if (calibrations.empty()) {
        // A disabled entry, so that a record without calibrations can be told from a menu that
        // could not be filled.
        menu->addAction(QStringLiteral("(这条记录没有保存过率定)"))->setEnabled(false);
        return;
    }
    for (const SavedCalibration& calibration : calibrations) {
        QMenu* one = menu->addMenu(QStringLiteral("率定 ID %1  %2  %3  %4")
                                       .arg(calibration.id)
                                       .arg(calibration.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                            calibration.user, calibration.reason));
        one->setObjectName(QStringLiteral("mnuSavedCertificate%1").arg(calibration.id));
        // Built from the stored calibration and not from fit_, so these entries work while the
        // window has no fit. The handlers below keep their own copies, because this variable and
        // the list are gone by the time an entry is chosen.
        const CalibrationCertificate made = CertificateOfSaved(calibration);
        connect(one->addAction(QStringLiteral("打印…")), &QAction::triggered, this,
                [made] { printCertificateOf(made); });
        connect(one->addAction(QStringLiteral("导出 PDF…")), &QAction::triggered, this,
                [made] { exportCertificatePdf(made); });
    }
}
