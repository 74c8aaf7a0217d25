/*
 * Shows a record's versions and the table's deleted records in two grids, and hands the row chosen
 * for restoring back to the caller. A grid row and the entry of versions_ or deleted_ behind it
 * share one index, so the rows must keep their order. The leading columns and the current record's
 * row must be settled before the grids are built, because later steps count from them. choose()
 * stores the choice and accepts; any other way of closing leaves the choice at None.
 */
#include "records/HistoryDialog.h"

#include "recordset/ValueText.h"
#include "schema/Schema.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// grid() fills its cells in this same order; a change here needs the same change there.
const QStringList kStampColumns = {QStringLiteral("时间"), QStringLiteral("操作"), QStringLiteral("用户"),
                                   QStringLiteral("计算机")};
const QStringList kServerStampColumns = {ServerStamp::Role(), ServerStamp::Time()};
const QColor kChangedAfter(255, 226, 140);

// Stored in UTC; shown in the workstation's own time.
QString localTime(const QString& stamp) {
    const QDateTime time = QDateTime::fromString(stamp, Qt::ISODate);
    // A stamp that does not parse is shown as it is stored, and an empty one stays empty. At
    // UTC+8, 02:00:00Z is shown as 10:00:00.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : stamp;
}

bool serverStamped(const std::vector<RecordVersion>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const RecordVersion& row) { return !row.serverTime.isEmpty(); });
}

}  // namespace

HistoryDialog::HistoryDialog(const QString& caption, const QStringList& columns,
                             const std::optional<QVariantList>& current, std::vector<RecordVersion> versions,
                             std::vector<RecordVersion> deleted, QWidget* parent)
    : QDialog(parent), versions_(std::move(versions)), deleted_(std::move(deleted)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(caption);
    setModal(true);
    resize(900, 420);
    // A file's history, or a server's from before it kept them, has no
    // server stamps: no empty columns for them.
    stampColumns_ = kStampColumns;
    // One stamped row in either list is enough, and both grids then get the two columns, so that
    // they share one layout.
    if (serverStamped(versions_) || serverStamped(deleted_))
        stampColumns_ << kServerStampColumns;

    // The record as it is now stands first, so that every version has the
    // next one to be compared with; it is not offered for restoring.
    if (current)
        versions_.insert(versions_.begin(), RecordVersion{0, QStringLiteral("当前"), {}, {}, {}, *current, false});
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabHistory"));
    versionsGrid_ = grid("grdVersions", columns, versions_, false);
    deletedGrid_ = grid("grdDeleted", columns, deleted_, true);
    tabs_->addTab(versionsGrid_,
                  current ? QStringLiteral("此记录的历史") : QStringLiteral("此记录的历史(没有当前记录)"));
    tabs_->addTab(deletedGrid_, QStringLiteral("已删除的记录"));

    markChangedFields(columns);
    // Comes after the grids and tabs, which it connects and reads at once.
    layOutButtons();
}

// A field of a version that the next version no longer holds is marked.
void HistoryDialog::markChangedFields(const QStringList& columns) {
    // Rows run from newest to oldest, so the next version in time is the row above, and row 0 has
    // none to compare with. Values 5, 5, 4 from the top mark only the third row, with 5 in its
    // tip.
    for (std::size_t row = 1; row < versions_.size(); ++row) {
        const QVariantList& next = versions_[row - 1].values;
        for (int c = 0; c < columns.size(); ++c) {
            if (versions_[row].values.value(c) == next.value(c))
                continue;
            // The record's fields start after the stamp columns: field 2 is in column 6 with four
            // of them and in column 8 with six. grid() has put an item in every cell, so there is
            // one to mark.
            QTableWidgetItem* item = versionsGrid_->item(static_cast<int>(row), stampColumns_.size() + c);
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setBackground(kChangedAfter);
            item->setToolTip(QStringLiteral("此版本之后改为“%1”").arg(DisplayText(next.value(c))));
        }
    }
    versionsGrid_->resizeColumnsToContents();  // bold takes more room
}

void HistoryDialog::layOutButtons() {
    cmdRestoreVersion_ = new QPushButton(QStringLiteral("恢复此版本"), this);
    cmdRestoreVersion_->setObjectName(QStringLiteral("cmdRestoreVersion"));
    cmdRestoreRecord_ = new QPushButton(QStringLiteral("恢复此记录"), this);
    cmdRestoreRecord_->setObjectName(QStringLiteral("cmdRestoreRecord"));
    auto* cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    auto* legend = new QLabel(QStringLiteral("标色的字段在下一版本中被修改。时间为本机时间。"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(legend, 1);
    buttons->addWidget(cmdRestoreVersion_);
    buttons->addWidget(cmdRestoreRecord_);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);

    connect(tabs_, &QTabWidget::currentChanged, this, &HistoryDialog::offerRestore);
    connect(versionsGrid_, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::offerRestore);
    connect(deletedGrid_, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::offerRestore);
    // The first tab became current when it was added, before these connections, so the buttons'
    // first state is set by hand.
    offerRestore();
    connect(cmdRestoreVersion_, &QPushButton::clicked, this,
            [this] { choose(Choice::Version, versionsGrid_, versions_); });
    // Each button passes the grid together with the list it was filled from; choose() uses the
    // grid's row number as an index into that list.
    connect(cmdRestoreRecord_, &QPushButton::clicked, this,
            [this] { choose(Choice::DeletedRecord, deletedGrid_, deleted_); });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Each tab restores its own kind, and only with a row chosen.
void HistoryDialog::offerRestore() {
    const bool onVersions = tabs_->currentWidget() == versionsGrid_;
    cmdRestoreVersion_->setVisible(onVersions);
    cmdRestoreRecord_->setVisible(!onVersions);
    // Whole rows are selected, one at a time, so every item here has the same row and the first is
    // enough.
    const QList<QTableWidgetItem*> version = versionsGrid_->selectedItems();
    // historyId 0 marks the row of the record as it is now, which is no version to go back to.
    cmdRestoreVersion_->setEnabled(restorable_ && !version.isEmpty() &&
                                   versions_.at(version.first()->row()).historyId != 0);
    const QList<QTableWidgetItem*> record = deletedGrid_->selectedItems();
    // Only a record already restored is held back. One whose ID is in use is still offered.
    cmdRestoreRecord_->setEnabled(restorable_ && !record.isEmpty() && !deleted_.at(record.first()->row()).restored);
}

void HistoryDialog::SetRestorable(bool restorable) {
    restorable_ = restorable;
    const QString why = restorable ? QString() : QStringLiteral("没有修改系数记录的权限,只能查看历史,不能恢复。");
    cmdRestoreVersion_->setToolTip(why);
    cmdRestoreRecord_->setToolTip(why);
    // The buttons take up the new right only through this call, whatever row is selected.
    offerRestore();
}

QTableWidget* HistoryDialog::grid(const char* name, const QStringList& columns, const std::vector<RecordVersion>& rows,
                                  bool withIdState) {
    // The ID state goes last, so it shifts neither the stamps nor the fields, and
    // markChangedFields() can count from the left.
    const QStringList headers =
        stampColumns_ + columns + (withIdState ? QStringList{QStringLiteral("ID 现状")} : QStringList());
    auto* grid = new QTableWidget(static_cast<int>(rows.size()), headers.size(), this);
    grid->setObjectName(QLatin1String(name));
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const RecordVersion& version = rows[row];
        // Restored is tested first: a row with both flags set reads 已恢复, not that its ID is in
        // use.
        if (withIdState)
            grid->setItem(row, grid->columnCount() - 1,
                          new QTableWidgetItem(version.restored  ? QStringLiteral("已恢复")
                                               : version.idInUse ? QStringLiteral("已有记录使用此 ID")
                                                                 : QStringLiteral("空闲")));
        QStringList stamp = {localTime(version.time), version.operation, version.user, version.host};
        // Decided by the layout, not by the row: a row without server stamps gets two empty cells,
        // and its fields still start at column 6.
        if (stampColumns_.size() > kStampColumns.size())
            stamp << version.serverRole << localTime(version.serverTime);
        for (int c = 0; c < stamp.size(); ++c)
            grid->setItem(row, c, new QTableWidgetItem(stamp[c]));
        // The cell shows local time; the tip keeps the stamp as stored.
        grid->item(row, 0)->setToolTip(version.time);
        // The role is in column 4, straight after the four common stamps, and the server's time in
        // column 5, hence the + 1.
        if (stamp.size() > kStampColumns.size())
            grid->item(row, kStampColumns.size() + 1)->setToolTip(version.serverTime);
        // value(c) gives an empty value when a version holds fewer values than there are columns,
        // so the row is still filled to its end.
        for (int c = 0; c < columns.size(); ++c)
            grid->setItem(row, stamp.size() + c, new QTableWidgetItem(DisplayText(version.values.value(c))));
    }
    grid->resizeColumnsToContents();
    return grid;
}

void HistoryDialog::choose(Choice choice, QTableWidget* grid, const std::vector<RecordVersion>& rows) {
    const QList<QTableWidgetItem*> selected = grid->selectedItems();
    // Checked again here for both grids, apart from the buttons' state: the current record's row
    // and a record already restored are never handed on.
    if (selected.isEmpty() || rows.at(selected.first()->row()).historyId == 0 ||
        rows.at(selected.first()->row()).restored)
        return;
    // Choice and row are stored before accept(), so that they are in place when the caller's
    // exec() returns. The row is copied.
    choice_ = choice;
    chosen_ = rows.at(selected.first()->row());
    accept();
}

// Its size is chosen for an ordinary screen; a small one, or a large scale,
// gets it no larger than its free area, whole on the screen, 关闭 included.
void HistoryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QScreen* shown = screen();
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    // resize() sets the size without the frame, while the free area must hold the frame too. With
    // a frame adding 16 x 39, a free area of 800 x 400 leaves 784 x 361 for the window itself.
    const QSize decoration = frameGeometry().size() - size();
    resize(size().boundedTo(available.size() - decoration));
    // Read again, because the resize may have changed it.
    QRect outer = frameGeometry();
    if (!available.contains(outer)) {
        outer.moveCenter(available.center());
        // Where centring would put the left or top edge outside the free area, that edge is moved
        // to the area's border, which keeps the title bar in reach.
        move(outer.topLeft().x() < available.left() ? available.left() : outer.left(),
             outer.top() < available.top() ? available.top() : outer.top());
    }
}
