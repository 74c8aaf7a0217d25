#include "category/CategoryWindow.h"

#include "base/forms/Controls.h"
#include "base/forms/FormTag.h"
#include "base/forms/Twips.h"
#include "base/forms/modFrmConfig.h"
#include "base/toolkit/Toolkit.h"
#include "categories/CategoryWrites.h"
#include "currentdb/clsCurrentDb.h"
#include "rights/ServerRights.h"
#include "schema/Schema.h"
#include "ui/Attempt.h"
#include "ui/ChangeFollower.h"
#include "ui/modFunction.h"
#include "ui/usrBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

namespace {

// ImageList1's one picture: a small folder-like tab in two greys.
QIcon categoryIcon() {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(QColor(0xF0, 0xC8, 0x50));
    painter.drawRect(1, 4, 13, 9);
    painter.setBrush(QColor(0xD8, 0xA8, 0x30));
    painter.drawRect(1, 2, 6, 2);
    return QIcon(picture);
}

}  // namespace

CategoryWindow::CategoryWindow(const CategoryDescription& description, QWidget* parent)
    : QWidget(parent), description_(description) {
    setObjectName(description.objectName);
    setWindowTitle(description.caption);
    SetTag(this, QString());

    // Positions are in twips, 1440 to the inch, so 120 is a twelfth of an inch.
    Label1_ =
        PlaceControl<QLabel>(this, QStringLiteral("Label1"), TwipsRect(120, 120, 735, 255), description.labelCaption);
    txtClassName_ = PlaceControl<QLineEdit>(this, QStringLiteral("txtClassName"), TwipsRect(1200, 120, 1815, 270),
                                            QStringLiteral("ClassName"));
    SetTag(txtClassName_, QStringLiteral("1"));

    usrBar1_ = PlaceControl<usrBar>(this, QStringLiteral("usrBar1"), TwipsRect(3120, 120, 4935, 300));
    lvw_ = PlaceControl<QListWidget>(this, QStringLiteral("lvw"), TwipsRect(240, 960, 4695, 3135));
    lvw_->setViewMode(QListView::ListMode);
    lvw_->setIconSize(QSize(16, 16));

    // Between the toolbar and the list, where the window has room.
    follower_ = new ChangeFollower(this, {{description.tables.categories},
                                          [this] { return usrBar1_->CurrentSate() != EditState::Browse; },
                                          [this] { reloadKeepingPlace(); },
                                          [this] { return records_.get(); }});
    follower_->Notice()->setGeometry(TwipsRect(240, 540, 4695, 300));

    connect(lvw_, &QListWidget::itemClicked, this, &CategoryWindow::itemClicked);
    // A cancelled edit settles the follower just as a successful save does, since both end the
    // state in which its first callback reports the window as busy.
    connect(usrBar1_, &usrBar::Cancel, follower_, &ChangeFollower::Settled);
    connect(usrBar1_, &usrBar::AddNew, this, &CategoryWindow::addNew);
    connect(usrBar1_, &usrBar::DelData, this, &CategoryWindow::delData);
    connect(usrBar1_, &usrBar::Save, this, &CategoryWindow::save);
}

bool CategoryWindow::Load() {
    PlaceChildForm(this);
    // The right is read once per load. Without it the window still lists the categories, but the
    // title, the name box and the toolbar all turn read-only.
    const bool writable = CurrentDb().Rights().writeCategories;
    setWindowTitle(writable ? description_.caption : description_.caption + QStringLiteral("(只读)"));
    txtClassName_->setReadOnly(!writable);
    usrBar1_->SetWritable(writable);
    ListViewLoadData();
    // The failure text is dropped on purpose: a window that cannot follow changes still opens and
    // works with the list just read.
    FailureOf([&] { follower_->Follow(CurrentDb().Conn().Changes()); });
    return true;
}

void CategoryWindow::reloadKeepingPlace() {
    // List keys are the id with an "a" in front, so a tag of 7 looks for a7. Key and scroll
    // position are taken before the reload, which empties the list.
    const QString chosen = QStringLiteral("a") + Tag(this);
    const int down = lvw_->verticalScrollBar()->value();
    ListViewLoadData();
    QListWidgetItem* found = nullptr;
    for (int i = 0; i < lvw_->count() && !found; ++i)
        if (lvw_->item(i)->data(Qt::UserRole).toString() == chosen)
            found = lvw_->item(i);
    if (found) {
        lvw_->setCurrentItem(found);
        // Takes the name from the list again, as the category may have been renamed elsewhere
        // while its id stayed the same.
        txtClassName_->setText(found->text());
    } else if (!Tag(this).isEmpty()) {
        // Deleted elsewhere: nothing is chosen any more.
        txtClassName_->clear();
        SetTag(this, QString());
    }
    // Restored last, because setCurrentItem may scroll the list to the chosen item.
    lvw_->verticalScrollBar()->setValue(down);
}

bool CategoryWindow::addItem(const QString& key, const QString& text) {
    if (keys_.contains(key))
        return false;
    // Constructing the item with lvw_ as its parent also appends it to the list, which then owns
    // it; the duplicate check therefore has to come first.
    auto* item = new QListWidgetItem(categoryIcon(), text, lvw_);
    item->setData(Qt::UserRole, key);
    keys_.insert(key);
    return true;
}

// Emptied only once the categories are read: a list that cannot be read
// again (the server gone for a moment) keeps showing them.
void CategoryWindow::ListViewLoadData() {
    std::unique_ptr<Recordset> read;
    if (!Attempt([&] { read = CurrentDb().OpenXMl(description_.tables.categories); }))
        return;
    records_ = std::move(read);
    lvw_->clear();
    keys_.clear();
    Attempt([&] {
        const int idColumn = records_->FieldIndex(Schema::CategoryId());
        const int nameColumn = records_->FieldIndex(description_.tables.nameField);
        ForEachRecord(*records_, [&] {
            const int row = records_->CurrentRow();
            // A record whose id another one already has is left out of the list.
            addItem(QStringLiteral("a") + records_->TextAt(row, idColumn), records_->TextAt(row, nameColumn));
            return true;
        });
    });
}

void CategoryWindow::itemClicked(QListWidgetItem* item) {
    txtClassName_->setText(item->text());
    // Undoes the key's prefix: a7 leaves 7 in the tag, the id that rename and delData work on.
    SetTag(this, item->data(Qt::UserRole).toString().remove(QLatin1Char('a')));
}

void CategoryWindow::addNew() {
    // The tag keeps the earlier id, which does no harm: in the adding state save passes on the
    // name alone.
    txtClassName_->clear();
}

// Made anew for each use, since a reload may have put another recordset into records_. That
// pointer is null until a load has succeeded; the DbError then reaches the Attempt or FailureOf
// around each call.
CategoryWrites CategoryWindow::writes() {
    if (!records_)
        throw DbError(QStringLiteral("类别表没有打开。"));
    return CategoryWrites(CurrentDb().Conn(), *records_, description_.tables);
}

void CategoryWindow::delData() {
    const QString name = txtClassName_->text();
    if (!deleteConfirmed(name)) {
        if (description_.reloadWhenDeleteDeclined)
            ListViewLoadData();
        return;
    }
    WriteResult deleted;
    if (Attempt([&] {
            WithMissingRightNamed(RightfulWrite::ManageCategories, [&] { deleted = writes().Delete(Tag(this), name); });
        }) &&
        deleted.AnswerLost())
        ShowWindowMsg(deleted.Notice());
    ListViewLoadData();
}

// Records filed under a deleted category stay; the user hears beforehand
// that no list will offer them under that name any more.
bool CategoryWindow::deleteConfirmed(const QString& name) {
    int records = 0;
    if (!Attempt([&] { records = writes().RecordsLeftWithout(name); }))
        return false;
    // With no records affected the toolbar's ordinary question is enough; otherwise the question
    // states how many records would keep the deleted name.
    if (records == 0) {
        QString question = QStringLiteral("名称:") + name;
        return usrBar1_->DelInfo(question);
    }
    // Both values go into one arg call, which fills the places in a single pass, so a category
    // name that itself contains %1 is shown as typed.
    const QString question = QStringLiteral(
                                 "有 %1 条记录属于类别“%2”。删除类别不会删除这些记录,它们的类别仍写着“%2”,"
                                 "但不能再按这个类别选到它们。是否删除?")
                                 .arg(QString::number(records), name);
    return ShowMsg(question, Toolkit::YesNoQuestion) == Toolkit::Yes;
}

// Asked before the write, not while it holds the database's lock, which
// would keep every other workstation waiting on the answer; the write then
// checks the name once more.
std::optional<WriteResult> CategoryWindow::rename(CategoryWrites& categoryWrites, const QString& name) {
    const QString id = Tag(this);
    const std::optional<QString> old = categoryWrites.NameOf(id);
    if (!old)
        return WriteResult();  // nothing chosen: nothing to rename
    if (categoryWrites.NameTaken(name, *old))
        return std::nullopt;
    const int records = *old == name ? 0 : categoryWrites.RecordsOf(*old);
    const QString question =
        QStringLiteral("有 %1 条记录属于类别“%2”,是否同时改为“%3”?").arg(QString::number(records), *old, name);
    const bool carry = records > 0 && ShowMsg(question, Toolkit::YesNoQuestion) == Toolkit::Yes;
    return categoryWrites.Rename(id, name, carry);
}

void CategoryWindow::save() {
    bool outcome = false;
    if (!CheckRequired(this)) {
        usrBar1_->SaveStatic(outcome);
        return;
    }
    const QString name = txtClassName_->text();
    std::optional<WriteResult> stored = WriteResult();
    // The failure is shown only once what it left pending is dropped.
    const QString failure = FailureOf([&] {
        WithMissingRightNamed(RightfulWrite::ManageCategories, [&] {
            CategoryWrites categoryWrites = writes();
            if (usrBar1_->CurrentSate() == EditState::Editing)
                stored = rename(categoryWrites, name);
            else if (usrBar1_->CurrentSate() == EditState::Adding)
                stored = categoryWrites.Add(name);
            if (!stored)
                ShowMsg(description_.duplicateMessage, Toolkit::OkInformation);
        });
        outcome = true;
    });
    if (stored && stored->AnswerLost())
        ShowWindowMsg(stored->Notice());
    if (!outcome) {
        // Not saved: the toolbar stays in its add or edit state for another try.
        // Dropping the leftovers is best effort; its own failure is not news.
        if (records_)
            FailureOf([&] { records_->CancelUpdate(); });
        ShowWindowMsg(failure);
        usrBar1_->SaveStatic(outcome);
        return;
    }
    usrBar1_->SaveStatic(outcome);
    ListViewLoadData();
    follower_->Settled();
}

void CategoryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize outer = OuterSize(this);
    const int outerWidth = PixelsToTwips(outer.width());
    const int outerHeight = PixelsToTwips(outer.height());
    const int barTop = PixelsToTwips(usrBar1_->y());
    // Each assignment on its own; one that cannot be made is passed over.
    lvw_->move(lvw_->x(), usrBar1_->y() + usrBar1_->height());
    // Width and height are set separately, and each keeps its old value when the window is too
    // small. An outer width of 6000 twips gives a list of 5500; below 500 the width stays as it
    // is.
    if (outerWidth - 500 >= 0)
        lvw_->resize(TwipsToPixels(outerWidth - 500), lvw_->height());
    if (outerHeight - barTop - 1000 >= 0)
        lvw_->resize(lvw_->width(), TwipsToPixels(outerHeight - barTop - 1000));
}
