#include "category/CategoryWindow.h"

#include "base/forms/Controls.h"
#include "base/forms/FormTag.h"
#include "base/forms/Twips.h"
#include "base/forms/modFrmConfig.h"
#include "base/toolkit/Toolkit.h"
#include "data/clsCurrentDb.h"
#include "ui/modFunction.h"
#include "ui/usrBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>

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

    Label1_ =
        PlaceControl<QLabel>(this, QStringLiteral("Label1"), TwipsRect(120, 120, 735, 255), description.labelCaption);
    txtClassName_ = PlaceControl<QLineEdit>(this, QStringLiteral("txtClassName"), TwipsRect(1200, 120, 1815, 270),
                                            QStringLiteral("ClassName"));
    SetTag(txtClassName_, QStringLiteral("1"));

    usrBar1_ = PlaceControl<usrBar>(this, QStringLiteral("usrBar1"), TwipsRect(3120, 120, 4935, 300));
    lvw_ = PlaceControl<QListWidget>(this, QStringLiteral("lvw"), TwipsRect(240, 960, 4695, 3135));
    lvw_->setViewMode(QListView::ListMode);
    lvw_->setIconSize(QSize(16, 16));

    connect(lvw_, &QListWidget::itemClicked, this, &CategoryWindow::itemClicked);
    connect(usrBar1_, &usrBar::AddNew, this, &CategoryWindow::addNew);
    connect(usrBar1_, &usrBar::DelData, this, &CategoryWindow::delData);
    connect(usrBar1_, &usrBar::Save, this, &CategoryWindow::save);
}

bool CategoryWindow::Load() {
    PlaceChildForm(this);
    ListViewLoadData();
    return true;
}

bool CategoryWindow::addItem(const QString& key, const QString& text) {
    if (keys_.contains(key))
        return false;
    auto* item = new QListWidgetItem(categoryIcon(), text, lvw_);
    item->setData(Qt::UserRole, key);
    keys_.insert(key);
    return true;
}

void CategoryWindow::ListViewLoadData() {
    lvw_->clear();
    keys_.clear();
    try {
        records_ = CurrentDb().OpenXMl(description_.table);
        const int idColumn = records_->FieldIndex(QStringLiteral("id"));
        const int nameColumn = records_->FieldIndex(description_.nameField);
        ForEachRecord(*records_, [&] {
            const int row = records_->CurrentRow();
            // A record whose id another one already has is left out of the list.
            addItem(QStringLiteral("a") + records_->TextAt(row, idColumn), records_->TextAt(row, nameColumn));
            return true;
        });
    } catch (const DbError& error) {
        ShowWindowMsg(error.Description());
    }
}

void CategoryWindow::itemClicked(QListWidgetItem* item) {
    txtClassName_->setText(item->text());
    SetTag(this, item->data(Qt::UserRole).toString().remove(QLatin1Char('a')));
}

void CategoryWindow::addNew() {
    txtClassName_->clear();
}

void CategoryWindow::delData() {
    QString question = QStringLiteral("名称:") + txtClassName_->text();
    if (!usrBar1_->DelInfo(question)) {
        if (description_.reloadWhenDeleteDeclined)
            ListViewLoadData();
        return;
    }
    try {
        if (records_)
            DelByValue(*records_, description_.nameField, txtClassName_->text());
    } catch (const DbError& error) {
        ShowWindowMsg(error.Description());
    }
    ListViewLoadData();
}

// The id of the last record the table delivered, plus one. That id may
// already be held by another record (ids delivered as 5, 2 give 3, then 4,
// then 5 again): then the highest id plus one, so the new category is never
// hidden behind a duplicate key.
qint64 CategoryWindow::newId() {
    qint64 last = 0;
    qint64 highest = 0;
    QSet<qint64> held;
    ForEachRecord(*records_, [&] {
        last = records_->Fields(QStringLiteral("id")).Value().toLongLong();
        highest = qMax(highest, last);
        held.insert(last);
        return true;
    });
    const qint64 candidate = last + 1;
    return held.contains(candidate) ? highest + 1 : candidate;
}

// Renames the record the user chose: the one the list shows under the
// remembered key, which is the first record delivered with that id. Another
// record that shares the id (left out of the list) keeps its name.
void CategoryWindow::rename(const QString& name) {
    const QString rememberedId = Tag(this);
    ForEachRecord(*records_, [&] {
        if (records_->Fields(QStringLiteral("id")).Text() != rememberedId)
            return true;
        records_->Fields(description_.nameField).SetValue(name);
        return false;
    });
    records_->UpdateBatch();
}

// The duplicate check and the new id read the table as it is in the file
// while the write lock is held, not the list as it was loaded: another
// workstation may have added a category since. False when the name exists.
bool CategoryWindow::addCategory(const QString& name) {
    WriteTransaction write = records_->BeginWrite();
    records_->Requery();
    bool duplicate = false;
    ForEachRecord(*records_, [&] {
        duplicate = records_->Fields(description_.nameField).Text() == name;
        return !duplicate;
    });
    if (duplicate)
        return false;  // nothing written; the lock goes before the message is shown
    const qint64 id = newId();
    records_->AddNew();
    records_->Fields(QStringLiteral("id")).SetValue(id);
    records_->Fields(description_.nameField).SetValue(name);
    records_->UpdateBatch();
    write.Commit();
    return true;
}

void CategoryWindow::save() {
    bool outcome = false;
    if (!CheckRequired(this)) {
        usrBar1_->SaveStatic(outcome);
        return;
    }
    const QString name = txtClassName_->text();
    try {
        if (!records_)
            throw DbError(QStringLiteral("类别表没有打开。"));
        if (usrBar1_->CurrentSate() == EditState::Editing) {
            rename(name);
        } else if (usrBar1_->CurrentSate() == EditState::Adding) {
            if (!addCategory(name))
                ShowMsg(description_.duplicateMessage, Toolkit::OkInformation);
        }
    } catch (const DbError& error) {
        // Not saved: the toolbar stays in its add or edit state for another try.
        try {
            if (records_)
                records_->CancelUpdate();
        } catch (const DbError&) {
        }
        ShowWindowMsg(error.Description());
        usrBar1_->SaveStatic(outcome);
        return;
    }
    outcome = true;
    usrBar1_->SaveStatic(outcome);
    ListViewLoadData();
}

void CategoryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize outer = OuterSize(this);
    const int outerWidth = PixelsToTwips(outer.width());
    const int outerHeight = PixelsToTwips(outer.height());
    const int barTop = PixelsToTwips(usrBar1_->y());
    // Each assignment on its own; one that cannot be made is passed over.
    lvw_->move(lvw_->x(), usrBar1_->y() + usrBar1_->height());
    if (outerWidth - 500 >= 0)
        lvw_->resize(TwipsToPixels(outerWidth - 500), lvw_->height());
    if (outerHeight - barTop - 1000 >= 0)
        lvw_->resize(lvw_->width(), TwipsToPixels(outerHeight - barTop - 1000));
}
