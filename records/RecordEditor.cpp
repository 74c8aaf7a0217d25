#include "records/RecordEditor.h"

#include "base/forms/Controls.h"
#include "base/forms/KeyCodes.h"
#include "base/forms/Twips.h"
#include "base/forms/modFrmConfig.h"
#include "base/toolkit/Toolkit.h"
#include "csv/CsvImport.h"
#include "currentdb/clsCurrentDb.h"
#include "db/DbError.h"
#include "history/HistoryRestore.h"
#include "records/CalibrationDialogs.h"
#include "records/CsvImportDialog.h"
#include "records/DriftDialog.h"
#include "records/HistoryDialog.h"
#include "records/NavigationPictures.h"
#include "schema/Schema.h"
#include "ui/Attempt.h"
#include "ui/ChangeFollower.h"
#include "ui/CsvSave.h"
#include "ui/modFunction.h"
#include "validity/SavedChecks.h"
#include "validity/ValidityReader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

namespace {

constexpr int kPanelHeight = 300;  // twips, both bottom panels

}  // namespace

RecordEditor::RecordEditor(const RecordEditorDescription& description, QWidget* parent)
    : QDialog(parent), description_(description) {
    setObjectName(description.objectName);
    setWindowTitle(description.caption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(TwipsToPixels(5745), TwipsToPixels(4920));
    buildControls();
    SetBrowseState(true);
    // Key preview: the window hears every key before the focused control does.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

RecordEditor::~RecordEditor() {
    gridBinding_->SetRecordset(nullptr);
    for (FieldBinding* binding : fieldBindings_)
        binding->SetRecordset(nullptr);
}

QPushButton* RecordEditor::button(QWidget* panel, const char* name, const QString& caption, int left, int width) {
    return PlaceButton(panel, QLatin1String(name), caption, TwipsRect(left, 0, width, kPanelHeight));
}

// In the order the controls have always been made: the form's control
// order follows it.
void RecordEditor::buildControls() {
    buildButtonPanel();
    buildStatusPanel();
    buildBoundControls();
    buildCsvButtons();
    buildCalibrationActions();
    connectButtons();
}

void RecordEditor::buildButtonPanel() {
    picButtons_ = new QWidget(this);
    picButtons_->setObjectName(QStringLiteral("picButtons"));
    cmdAdd_ = button(picButtons_, "cmdAdd", QStringLiteral("添加(&A)"), 59, 1095);
    cmdUpdate_ = button(picButtons_, "cmdUpdate", QStringLiteral("更新(&U)"), 59, 1095);
    cmdEdit_ = button(picButtons_, "cmdEdit", QStringLiteral("编辑(&E)"), 1213, 1095);
    cmdCancel_ = button(picButtons_, "cmdCancel", QStringLiteral("取消(&C)"), 1213, 1095);
    cmdDelete_ = button(picButtons_, "cmdDelete", QStringLiteral("删除(&D)"), 2367, 1095);
    cmdRefresh_ = button(picButtons_, "cmdRefresh", QStringLiteral("刷新(&R)"), 3521, 1095);
    cmdClose_ = button(picButtons_, "cmdClose", QStringLiteral("关闭(&C)"), 4675, 1095);
    // Over the hidden key field's row, right of the fields: every other
    // control keeps its place.
    cmdHistory_ =
        PlaceButton(this, QStringLiteral("cmdHistory"), QStringLiteral("历史(&H)"), TwipsRect(4320, 40, 1095, 300));
}

void RecordEditor::buildStatusPanel() {
    picStatBox_ = new QWidget(this);
    picStatBox_->setObjectName(QStringLiteral("picStatBox"));
    cmdFirst_ = button(picStatBox_, "cmdFirst", QString(), 0, 345);
    cmdPrevious_ = button(picStatBox_, "cmdPrevious", QString(), 345, 345);
    lblStatus_ = PlaceControl<QLabel>(picStatBox_, QStringLiteral("lblStatus"), TwipsRect(690, 0, 3360, 285));
    lblStatus_->setFrameShape(QFrame::Box);
    lblStatus_->setAutoFillBackground(true);
    QPalette white = lblStatus_->palette();
    white.setColor(QPalette::Window, Qt::white);
    lblStatus_->setPalette(white);
    cmdNext_ = button(picStatBox_, "cmdNext", QString(), 4200, 345);
    cmdLast_ = button(picStatBox_, "cmdLast", QString(), 4545, 345);
    // While adding or editing the position is not in question: the notice
    // of others' changes takes the status label's place.
    follower_ = new ChangeFollower(picStatBox_,
                                   {{description_.table, Schema::SedimentCategories(), Schema::WaterTempCategories()},
                                    [this] { return busy(); },
                                    [this] { followChange(); },
                                    [this] { return adoPrimaryRS_.get(); }});
    cmdFirst_->setIcon(NavigationPicture(NavigationPictureKind::First));
    cmdPrevious_->setIcon(NavigationPicture(NavigationPictureKind::Previous));
    cmdNext_->setIcon(NavigationPicture(NavigationPictureKind::Next));
    cmdLast_->setIcon(NavigationPicture(NavigationPictureKind::Last));
}

void RecordEditor::buildBoundControls() {
    const BindingErrorHandler report = ShowWindowMsg;
    grdDataGrid_ = new QTableView(this);
    grdDataGrid_->setObjectName(QStringLiteral("grdDataGrid"));
    grdDataGrid_->setFont(InterfaceFont(QStringLiteral("宋体"), 9));
    grdDataGrid_->setGeometry(0, TwipsToPixels(description_.gridTop), width(), TwipsToPixels(description_.gridHeight));
    gridBinding_ = new GridBinding(grdDataGrid_, report, this);

    combo_ = PlaceControl<QComboBox>(this, description_.comboName, TwipsRect(description_.comboPlace));

    for (const RecordEditorDescription::Slot& slot : description_.fieldSlots) {
        auto* label = PlaceControl<QLabel>(this, QStringLiteral("lblLabels(%1)").arg(slot.index),
                                           TwipsRect(120, slot.top, 1815, 255), slot.label);
        auto* field = PlaceControl<QLineEdit>(this, QStringLiteral("txtFields(%1)").arg(slot.index),
                                              TwipsRect(2040, slot.top, slot.width, 285));
        field->raise();  // the category field lies over the drop-down's text part
        fieldBindings_ << new FieldBinding(field, slot.field, report, this);
        if (slot.index == 0) {  // the key: bound, but not shown
            label->hide();
            field->hide();
        }
    }
}

// Made last, so that the controls before keep their order. In the key
// field's row, which is hidden, left of 历史 and spaced as the buttons
// below: no other control moves. 率定 takes the hidden label's place.
void RecordEditor::buildCsvButtons() {
    cmdImport_ =
        PlaceButton(this, QStringLiteral("cmdImport"), QStringLiteral("导入(&I)…"), TwipsRect(2012, 40, 1095, 300));
    cmdExport_ =
        PlaceButton(this, QStringLiteral("cmdExport"), QStringLiteral("导出(&O)…"), TwipsRect(3166, 40, 1095, 300));
    cmdCalibrate_ =
        PlaceButton(this, QStringLiteral("cmdCalibrate"), QStringLiteral("率定(&L)…"), TwipsRect(858, 40, 1095, 300));
}

// Made after the rest, in the free room right of 历史 and of the fields,
// above the grid, which the window's place in the frame makes wide: no
// control the window has always had moves. The state stands beside 历史,
// the actions below it, one to a field's row.
void RecordEditor::buildCalibrationActions() {
    constexpr int kLeft = 5535;
    constexpr int kWidth = 1815;
    lblValidity_ = PlaceControl<QLabel>(this, QStringLiteral("lblValidity"), TwipsRect(kLeft, 40, 3600, 300));
    lblValidity_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int top = 380;
    const auto action = [&](const char* name, const QString& caption, bool placed = true) {
        QPushButton* made = PlaceButton(this, QLatin1String(name), caption, TwipsRect(kLeft, top, kWidth, 300));
        if (placed)
            top += 320;
        return made;
    };
    const bool sediment = description_.table == Schema::SedimentRecords();
    cmdCheck_ = action("cmdCheck", QStringLiteral("率定检查(&K)…"));
    cmdRezero_ = action("cmdRezero", QStringLiteral("重新调零(&Z)…"), sediment);
    cmdExternal_ = action("cmdExternal", QStringLiteral("登记外部率定(&W)…"));
    cmdDrift_ = action("cmdDrift", QStringLiteral("漂移(&T)…"));
}

void RecordEditor::connectButtons() {
    connect(cmdFirst_, &QPushButton::clicked, this, &RecordEditor::cmdFirst_Click);
    connect(cmdPrevious_, &QPushButton::clicked, this, &RecordEditor::cmdPrevious_Click);
    connect(cmdNext_, &QPushButton::clicked, this, &RecordEditor::cmdNext_Click);
    connect(cmdLast_, &QPushButton::clicked, this, &RecordEditor::cmdLast_Click);
    connect(cmdRefresh_, &QPushButton::clicked, this, &RecordEditor::cmdRefresh_Click);
    connect(cmdAdd_, &QPushButton::clicked, this, &RecordEditor::cmdAdd_Click);
    connect(cmdEdit_, &QPushButton::clicked, this, &RecordEditor::cmdEdit_Click);
    connect(cmdUpdate_, &QPushButton::clicked, this, &RecordEditor::cmdUpdate_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &RecordEditor::cmdCancel_Click);
    connect(cmdDelete_, &QPushButton::clicked, this, &RecordEditor::cmdDelete_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &RecordEditor::cmdClose_Click);
    connect(cmdHistory_, &QPushButton::clicked, this, &RecordEditor::cmdHistory_Click);
    connect(cmdImport_, &QPushButton::clicked, this, &RecordEditor::cmdImport_Click);
    connect(cmdExport_, &QPushButton::clicked, this, &RecordEditor::cmdExport_Click);
    connect(cmdCalibrate_, &QPushButton::clicked, this, &RecordEditor::cmdCalibrate_Click);
    connect(cmdCheck_, &QPushButton::clicked, this, &RecordEditor::cmdCheck_Click);
    connect(cmdRezero_, &QPushButton::clicked, this, &RecordEditor::cmdRezero_Click);
    connect(cmdExternal_, &QPushButton::clicked, this, &RecordEditor::cmdExternal_Click);
    connect(cmdDrift_, &QPushButton::clicked, this, &RecordEditor::cmdDrift_Click);
}

bool RecordEditor::Load() {
    if (!Attempt([&] {
            InitChildForm(this);
            adoPrimaryRS_ =
                CurrentDb().OpenRecordset(description_.query, Recordset::adOpenKeyset, Recordset::adLockOptimistic);
        }))
        return false;  // no record set, no window
    connect(adoPrimaryRS_.get(), &Recordset::MoveComplete, this, &RecordEditor::adoPrimaryRS_MoveComplete);
    // The move that wrote a typed change, its answer lost, found it saved.
    connect(adoPrimaryRS_.get(), &Recordset::SavedAfterLostAnswer, this,
            [](const QString& notice) { ShowWindowMsg(notice); });
    // A change typed while browsing is written by the move that leaves it.
    // Looked at once the handler that moved is done: Update and Cancel move
    // on their way, and settle themselves at their end.
    connect(
        adoPrimaryRS_.get(), &Recordset::MoveComplete, follower_,
        [this] {
            if (!busy())
                follower_->Settled();
        },
        Qt::QueuedConnection);
    follower_->Follow(CurrentDb().Conn().Changes());
    // A calibration or a check saved here or elsewhere changes the state
    // shown; a change of the record itself reaches it through the move
    // that reading the records again makes.
    connect(&CurrentDb().Conn().Changes(), &ChangeHub::Changed, this, [this](const DataChanges& changes) {
        if (changes.Touches({Calibrations::Records(), Validity::Checks(), Validity::Rules()}))
            showValidity();
    });
    for (FieldBinding* binding : fieldBindings_)
        binding->SetRecordset(adoPrimaryRS_.get());
    gridBinding_->SetRecordset(adoPrimaryRS_.get());
    // The records are there; a history that cannot be read is only not shown.
    history_.reset();
    FailureOf([&] { history_ = std::make_unique<CoefficientHistory>(CurrentDb().Conn(), description_.table); });
    isEditing_ = false;
    isAdding_ = false;
    savedBookmark_ = 0;
    applyRights();
    // Connected only now: filling the list at opening is not a choice of the user.
    connect(combo_, &QComboBox::activated, this, &RecordEditor::categoryChosen);
    layOut();
    showValidity();  // the status line waits for a move; the state is there at once
    return true;
}

void RecordEditor::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOut();
}

// The panels follow the bottom edge and the width; then the five
// assignments, each on its own: one that cannot be made is skipped.
void RecordEditor::layOut() {
    const int panel = TwipsToPixels(kPanelHeight);
    picStatBox_->setGeometry(0, height() - panel, width(), panel);
    picButtons_->setGeometry(0, height() - 2 * panel, width(), panel);

    grdDataGrid_->resize(width(), grdDataGrid_->height());
    const int gridHeight = PixelsToTwips(height()) - description_.gridTop - 30 - 2 * kPanelHeight;
    if (gridHeight >= 0)
        grdDataGrid_->resize(grdDataGrid_->width(), TwipsToPixels(gridHeight));
    const int statusWidth = PixelsToTwips(OuterSize(this).width()) - 1500;
    if (statusWidth >= 0)
        lblStatus_->resize(TwipsToPixels(statusWidth), lblStatus_->height());
    follower_->Notice()->setGeometry(lblStatus_->geometry());
    const int nextLeft = (statusWidth >= 0 ? statusWidth : PixelsToTwips(lblStatus_->width())) + 700;
    cmdNext_->move(TwipsToPixels(nextLeft), cmdNext_->y());
    cmdLast_->move(TwipsToPixels(nextLeft + 340), cmdLast_->y());
}

bool RecordEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Each key once: a key the focused control passes on reaches the window again.
        if (watched == QApplication::focusWidget() || (watched == this && !QApplication::focusWidget())) {
            const bool navigated = keyDown(KeyCodeOf(key->key()), ShiftMaskOf(key->modifiers()));
            // A key the window moved by must not move the grid's cursor again,
            // nor step the drop-down to another category of the new record.
            if (navigated && (watched == combo_ || watched == grdDataGrid_))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RecordEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // closing by Escape is the key table's business
        return;
    }
    QDialog::keyPressEvent(event);
}

bool RecordEditor::keyDown(int keyCode, int shift) {
    if (isEditing_ || isAdding_)
        return false;
    const bool exactlyCtrl = shift == ShiftMask::Ctrl;
    switch (keyCode) {
    case KeyCode::Escape:
        cmdClose_Click();
        return true;
    case KeyCode::End:
        cmdLast_Click();
        return true;
    case KeyCode::Home:
        cmdFirst_Click();
        return true;
    case KeyCode::Up:
    case KeyCode::PageUp:
        exactlyCtrl ? cmdFirst_Click() : cmdPrevious_Click();
        return true;
    case KeyCode::Down:
    case KeyCode::PageDown:
        exactlyCtrl ? cmdLast_Click() : cmdNext_Click();
        return true;
    default:
        return false;
    }
}

void RecordEditor::cmdFirst_Click() {
    Attempt([&] { adoPrimaryRS_->MoveFirst(); });
}

void RecordEditor::cmdLast_Click() {
    Attempt([&] { adoPrimaryRS_->MoveLast(); });
}

void RecordEditor::cmdNext_Click() {
    Attempt([&] {
        if (!adoPrimaryRS_->IsEOF())
            adoPrimaryRS_->MoveNext();
        if (adoPrimaryRS_->IsEOF() && adoPrimaryRS_->RecordCount() > 0) {
            TheToolkit().Beep();
            adoPrimaryRS_->MoveLast();
        }
    });
}

void RecordEditor::cmdPrevious_Click() {
    Attempt([&] {
        if (!adoPrimaryRS_->IsBOF())
            adoPrimaryRS_->MovePrevious();
        if (adoPrimaryRS_->IsBOF() && adoPrimaryRS_->RecordCount() > 0) {
            TheToolkit().Beep();
            adoPrimaryRS_->MoveFirst();
        }
    });
}

void RecordEditor::adoPrimaryRS_MoveComplete() {
    lblStatus_->setText(QStringLiteral("Record: ") + QString::number(adoPrimaryRS_->AbsolutePosition()));
    showValidity();
}

// Read on every move, never said in a message: a state that cannot be read
// says so in the label, with the reason as its tip.
void RecordEditor::showValidity() {
    lblValidity_->clear();
    lblValidity_->setToolTip(QString());
    lblValidity_->setStyleSheet(QString());
    std::optional<CalibrationValidity> validity;
    const QString failure = FailureOf([&] {
        if (adoPrimaryRS_->CurrentRow() < 0)
            return;
        const QVariant id = adoPrimaryRS_->Collect(Schema::RecordId());
        if (!id.isNull())  // a record being added has no calibration yet
            validity = ValidityOfRecord(CurrentDb().Conn(), description_.table, id.toLongLong(), today_());
    });
    if (!failure.isEmpty()) {
        lblValidity_->setText(QStringLiteral("率定状态无法读取"));
        lblValidity_->setToolTip(failure);
        return;
    }
    if (!validity)
        return;
    lblValidity_->setText(validity->Text());
    if (validity->nextCheck.isValid())
        lblValidity_->setToolTip(QStringLiteral("下次检查 %1").arg(validity->nextCheck.toString(Qt::ISODate)));
    if (!validity->AllowsMeasuring())
        lblValidity_->setStyleSheet(QStringLiteral("color: #c00000"));
    else if (validity->state == ValidityState::DueSoon)
        lblValidity_->setStyleSheet(QStringLiteral("color: #a06000"));
}

void RecordEditor::cmdRefresh_Click() {
    reload();
}

bool RecordEditor::busy() const {
    return isAdding_ || isEditing_ || (adoPrimaryRS_ && adoPrimaryRS_->HasPendingChanges());
}

// The category lists are read again with the records: a category renamed
// elsewhere is offered under its new name.
void RecordEditor::followChange() {
    if (!Attempt([&] { RequeryKeepingPlace(*gridBinding_, grdDataGrid_); }))
        return;
    Attempt([&] { loadCategoryList(); });
}

void RecordEditor::loadCategoryList() {
    description_.table == Schema::SedimentRecords() ? LoadClassCombo(combo_) : LoadSubjectCombo(combo_);
}

bool RecordEditor::reload() {
    gridBinding_->SetRecordset(nullptr);
    if (!Attempt([&] { adoPrimaryRS_->Requery(); }))
        return false;
    gridBinding_->SetRecordset(adoPrimaryRS_.get());
    return true;
}

void RecordEditor::applyRights() {
    rights_ = CurrentDb().Rights();
    setWindowTitle(rights_.editRecords ? description_.caption : description_.caption + QStringLiteral("(只读)"));
    // What is typed while browsing is written at the next move: a reader
    // may select and copy, not type.
    for (QLineEdit* field : findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^txtFields"))))
        field->setReadOnly(!rights_.editRecords);
    combo_->setEnabled(rights_.editRecords);
    for (QPushButton* action : {cmdCheck_, cmdRezero_, cmdExternal_}) {
        action->setEnabled(rights_.editRecords);
        action->setToolTip(rights_.editRecords ? QString() : QStringLiteral("没有修改系数记录的权限,不能保存。"));
    }
    SetBrowseState(true);
}

void RecordEditor::SetBrowseState(bool browse) {
    cmdAdd_->setVisible(browse && rights_.editRecords);
    cmdEdit_->setVisible(browse && rights_.editRecords);
    cmdUpdate_->setVisible(!browse);
    cmdCancel_->setVisible(!browse);
    cmdDelete_->setVisible(browse && rights_.deleteRecords);
    cmdClose_->setVisible(browse);
    cmdRefresh_->setVisible(browse);
    cmdHistory_->setVisible(browse && history_ && history_->Available());
    cmdImport_->setVisible(browse && rights_.editRecords);
    cmdExport_->setVisible(browse);
    cmdCalibrate_->setVisible(browse);
    cmdCheck_->setVisible(browse);
    cmdRezero_->setVisible(browse && description_.table == Schema::SedimentRecords());
    cmdExternal_->setVisible(browse);
    cmdDrift_->setVisible(browse);
    for (QPushButton* navigation : {cmdNext_, cmdFirst_, cmdLast_, cmdPrevious_})
        navigation->setEnabled(browse);
    // Adding or editing keeps the record put; the grid is no way around that.
    gridBinding_->HoldCurrentRow(!browse);
}

void RecordEditor::cmdAdd_Click() {
    if (!Attempt([&] {
            if (!(adoPrimaryRS_->IsBOF() && adoPrimaryRS_->IsEOF()))
                savedBookmark_ = adoPrimaryRS_->Bookmark();
        }))
        return;
    if (!Attempt([&] { adoPrimaryRS_->AddNew(); }))
        return;
    lblStatus_->setText(QStringLiteral("添加记录"));
    isAdding_ = true;
    SetBrowseState(false);
}

void RecordEditor::cmdEdit_Click() {
    lblStatus_->setText(QStringLiteral("编辑记录"));
    isEditing_ = true;
    SetBrowseState(false);
}

namespace {

// A conflict is told with what to press next: while adding or editing 刷新
// is hidden until 取消.
template <typename Step>
void advisingOnConflict(const QString& advice, Step step) {
    try {
        step();
    } catch (const ConflictError& conflict) {
        throw ConflictError(conflict.Description() + advice);
    }
}

// A write whose answer the lost connection swallowed, but that proved to be
// in the database, went through: the user hears what happened. Any other
// outcome was thrown as a failure, its text saying what was found.
void toldWhenAnswerLost(const WriteResult& written) {
    if (written.AnswerLost())
        ShowWindowMsg(written.Notice());
}

}  // namespace

void RecordEditor::cmdUpdate_Click() {
    WriteResult written;
    if (!Attempt([&] {
            advisingOnConflict(QStringLiteral("请按“取消”放弃这次修改,再按“刷新”查看记录的当前内容。"), [&] {
                WithMissingRightNamed(RightfulWrite::ChangeRecord, [&] { written = adoPrimaryRS_->UpdateBatch(3); });
            });
        }))
        return;  // refused: the mode and the changes stay
    toldWhenAnswerLost(written);
    if (isAdding_ && !Attempt([&] { adoPrimaryRS_->MoveLast(); }))
        return;
    isEditing_ = false;
    isAdding_ = false;
    SetBrowseState(true);
    follower_->Settled();
}

void RecordEditor::cmdCancel_Click() {
    SetBrowseState(true);
    isEditing_ = false;
    isAdding_ = false;
    // Every step runs even when an earlier one failed; nothing is reported.
    FailureOf([&] { adoPrimaryRS_->CancelUpdate(); });
    FailureOf([&] {
        if (savedBookmark_ > 0)
            adoPrimaryRS_->SetBookmark(savedBookmark_);
        else
            adoPrimaryRS_->MoveFirst();
    });
    follower_->Settled();
}

void RecordEditor::cmdDelete_Click() {
    WriteResult deleted;
    if (!Attempt([&] {
            advisingOnConflict(QStringLiteral("请按“刷新”查看记录的当前内容。"), [&] {
                WithMissingRightNamed(RightfulWrite::DeleteRecord, [&] { deleted = adoPrimaryRS_->Delete(1); });
            });
        }))
        return;
    toldWhenAnswerLost(deleted);
    if (!Attempt([&] { adoPrimaryRS_->MoveNext(); }))
        return;
    Attempt([&] {
        if (adoPrimaryRS_->IsEOF())
            adoPrimaryRS_->MoveLast();
    });
}

void RecordEditor::categoryChosen() {
    Attempt([&] { adoPrimaryRS_->Fields(Schema::RecordCategory()).SetValue(combo_->currentText()); });
}

void RecordEditor::cmdHistory_Click() {
    const int row = adoPrimaryRS_->CurrentRow();
    std::optional<QVariantList> current;
    std::vector<RecordVersion> versions, deleted;
    if (!Attempt([&] {
            if (row >= 0) {
                QVariantList values;
                for (const QString& column : history_->Columns())
                    values << adoPrimaryRS_->Collect(column);
                current = values;
                versions = history_->VersionsOf(values.first().toLongLong());
            }
            deleted = history_->DeletedRecords();
        }))
        return;
    const QString caption =
        current ? QStringLiteral("%1 - 记录 %2 的历史").arg(description_.caption, current->first().toString())
                : QStringLiteral("%1 - 历史").arg(description_.caption);
    HistoryDialog dialog(caption, history_->Columns(), current, std::move(versions), std::move(deleted), this);
    // The history is there to be read by everyone; a restore is a write.
    dialog.SetRestorable(rights_.editRecords);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.choice() == HistoryDialog::Choice::Version)
        restoreVersion(dialog.chosen());
    else if (dialog.choice() == HistoryDialog::Choice::DeletedRecord)
        restoreDeletedRecord(dialog.chosen());
}

// The old values become a pending edit of the current record: Update writes
// them (keeping the values they replace in the history), Cancel drops them.
void RecordEditor::restoreVersion(const RecordVersion& version) {
    if (Attempt([&] { HistoryRestore(*adoPrimaryRS_, *history_).StageVersion(version); }))
        cmdEdit_Click();
}

void RecordEditor::restoreDeletedRecord(const RecordVersion& record) {
    RestoredRecord restored;
    if (!Attempt([&] {
            WithMissingRightNamed(RightfulWrite::ChangeRecord,
                                  [&] { restored = HistoryRestore(*adoPrimaryRS_, *history_).RestoreDeleted(record); });
        }))
        return;
    toldWhenAnswerLost(restored.written);
    ShowWindowMsg(
        restored.idKept
            ? QStringLiteral("已恢复删除的记录“%1”,ID 仍为 %2。").arg(restored.name, QString::number(restored.newId))
            : QStringLiteral("已恢复删除的记录“%1”。原来的 ID %2 已被其他记录占用,恢复的记录 ID 为 %3。")
                  .arg(restored.name)
                  .arg(restored.oldId)
                  .arg(restored.newId));
}

// The plan is made against the records as the database holds them, with
// what was typed while browsing written first, as 刷新 writes it.
void RecordEditor::cmdImport_Click() {
    const QString path = TheToolkit().OpenFileDialog(QStringLiteral("导入 CSV 文件到%1").arg(description_.caption),
                                                     QString(), QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
    if (path.isEmpty() || !reload())
        return;
    std::optional<CsvImportPlan> plan;
    if (!Attempt([&] { plan = PlanCsvImportFile(CurrentDb().Conn(), description_.table, path); }))
        return;
    CsvImportDialog dialog(QStringLiteral("%1 - 导入 %2").arg(description_.caption, QFileInfo(path).fileName()), *plan,
                           this);
    if (dialog.exec() == QDialog::Accepted)
        applyImport(dialog.Chosen());
}

void RecordEditor::applyImport(const CsvImportPlan& plan) {
    if (!Attempt([&] {
            WithMissingRightNamed(RightfulWrite::ChangeRecord, [&] { ApplyCsvImport(CurrentDb().Conn(), plan); });
        }) ||
        !reload())
        return;
    // The drop-down offers the categories the import added.
    if (!plan.newCategories.isEmpty())
        Attempt([&] { loadCategoryList(); });
}

// The table as export-csv writes it, whatever the grid shows of it.
void RecordEditor::cmdExport_Click() {
    SaveCsvFile(description_.table + QStringLiteral(".csv"),
                [this] { return CoefficientTableCsv(CurrentDb().Conn(), description_.table); });
}

std::optional<qint64> RecordEditor::savedCurrentId() {
    qint64 id = 0;
    WriteResult written;
    if (!Attempt([&] {
            if (adoPrimaryRS_->HasPendingChanges())
                advisingOnConflict(QStringLiteral("请按“刷新”查看记录的当前内容。"), [&] {
                    WithMissingRightNamed(RightfulWrite::ChangeRecord,
                                          [&] { written = adoPrimaryRS_->UpdateBatch(3); });
                });
            if (adoPrimaryRS_->CurrentRow() >= 0)
                id = adoPrimaryRS_->Collect(Schema::RecordId()).toLongLong();
        }))
        return std::nullopt;
    toldWhenAnswerLost(written);
    return id;
}

// On the current record, whose A, P and U the calibration starts from, or
// on the table alone when it has none.
void RecordEditor::cmdCalibrate_Click() {
    FormFrame* frame = TheFormFrame();
    if (!frame)
        return;
    const std::optional<qint64> id = savedCurrentId();
    if (!id)
        return;
    frame->OpenFormOn(QStringLiteral("frmCalibration"), FormRecord{description_.table, *id});
    showValidity();  // a calibration saved there
}

std::optional<EditedRecord> RecordEditor::editedRecord() {
    const std::optional<qint64> id = savedCurrentId();
    if (!id)
        return std::nullopt;
    if (*id == 0) {
        ShowWindowMsg(QStringLiteral("请先选中一条记录。"));
        return std::nullopt;
    }
    const MeasurementKind kind =
        description_.table == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
    QStringList cells;
    QString category;
    QString name;
    if (!Attempt([&] {
            const int row = adoPrimaryRS_->CurrentRow();
            for (int position = 0; position < adoPrimaryRS_->FieldCount(); ++position)
                cells << adoPrimaryRS_->TextAt(row, position);
            category = adoPrimaryRS_->Collect(Schema::RecordCategory()).toString();
            name = adoPrimaryRS_->Collect(Schema::RecordName()).toString();
            CheckCoefficients(kind, [&cells](int position) { return cells.value(position); });
        }))
        return std::nullopt;
    return EditedRecord{description_.table, kind, *id,
                        QStringLiteral("%1 ID %2:%3 / %4").arg(description_.caption).arg(*id).arg(category, name),
                        [cells](int position) { return cells.value(position); }};
}

void RecordEditor::cmdCheck_Click() {
    const std::optional<EditedRecord> record = editedRecord();
    ValidityRule rule;
    if (!record || !Attempt([&] { rule = RuleOf(CurrentDb().Conn(), description_.table); }))
        return;
    StandardCheckDialog dialog(*record, rule, this);
    if (dialog.exec() == QDialog::Accepted)
        showValidity();
}

// The record read again, so that the new A shows in its field and the grid.
void RecordEditor::cmdRezero_Click() {
    const std::optional<EditedRecord> record = editedRecord();
    if (!record)
        return;
    RezeroDialog dialog(*record, this);
    if (dialog.exec() == QDialog::Accepted)
        followChange();
}

void RecordEditor::cmdExternal_Click() {
    const std::optional<EditedRecord> record = editedRecord();
    if (!record)
        return;
    ExternalCalibrationDialog dialog(*record, today_(), this);
    if (dialog.exec() == QDialog::Accepted)
        showValidity();
}

// Only read: open to everyone who may see the records.
void RecordEditor::cmdDrift_Click() {
    const std::optional<qint64> id = savedCurrentId();
    if (!id)
        return;
    if (*id == 0) {
        ShowWindowMsg(QStringLiteral("请先选中一条记录。"));
        return;
    }
    QStringList coefficients;
    for (const RecordEditorDescription::Slot& slot : description_.fieldSlots)
        if (slot.index >= 1 && slot.index <= 6)
            coefficients << slot.field;
    const bool kept = history_ && history_->Available();
    const QStringList columns = kept ? history_->Columns() : coefficients;
    std::optional<DriftSeries> drift;
    if (!Attempt([&] {
            QVariantList current;
            for (const QString& column : columns)
                current << adoPrimaryRS_->Collect(column);
            drift = DriftOf(SavedChecksOf(CurrentDb().Conn(), description_.table, *id), columns,
                            kept ? history_->VersionsOf(*id) : std::vector<RecordVersion>{}, current, coefficients);
        }))
        return;
    DriftDialog dialog(QStringLiteral("%1 ID %2").arg(description_.caption).arg(*id), *drift, this);
    dialog.exec();
}

void RecordEditor::cmdClose_Click() {
    close();
}

void RecordEditor::closeEvent(QCloseEvent* event) {
    // Closing drops what was not saved with Update: nothing half-finished is written.
    // Best effort: a window that cannot drop its changes still closes.
    if (adoPrimaryRS_)
        FailureOf([&] { adoPrimaryRS_->CancelUpdate(); });
    TheToolkit().RestoreDefaultMousePointer();
    QDialog::closeEvent(event);
}
