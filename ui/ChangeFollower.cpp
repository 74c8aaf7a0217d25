#include "ui/ChangeFollower.h"

#include "recordset/Recordset.h"
#include "ui/HeldMessages.h"
#include "ui/RecordsetBindings.h"

#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include <exception>

QString DataChangedNotice() {
    return QStringLiteral("其他窗口或工作站修改了数据,保存或取消后将刷新。");
}

QLabel* NoticeLabel(QWidget* window, const QString& objectName, const QString& text) {
    auto* notice = new QLabel(text, window);
    notice->setObjectName(objectName);
    notice->setAutoFillBackground(true);
    QPalette noticeable = notice->palette();
    noticeable.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC0));
    noticeable.setColor(QPalette::WindowText, Qt::black);
    notice->setPalette(noticeable);
    notice->hide();
    return notice;
}

ChangeFollower::ChangeFollower(QWidget* window, Host host)
    : QObject(window),
      host_(std::move(host)),
      notice_(NoticeLabel(window, QStringLiteral("lblDataChanged"), DataChangedNotice())) {}

void ChangeFollower::Follow(ChangeHub& hub) {
    // Drops the earlier connection, so that following a hub again does not handle each change
    // twice.
    disconnect(followed_);
    followed_ = connect(&hub, &ChangeHub::Changed, this, &ChangeFollower::changed);
}

void ChangeFollower::changed(const DataChanges& changes) {
    if (!changes.Touches(host_.tables))
        return;
    if (host_.writer && changes.OnlyBy(host_.writer()))
        return;  // the window's own write: it holds what it wrote
    if (host_.busy()) {
        stale_ = true;
        showNotice(DataChangedNotice(), QString());
        return;
    }
    readAgain();
}

void ChangeFollower::Settled() {
    if (!stale_)
        return;
    stale_ = false;
    readAgain();
}

void ChangeFollower::readAgain() {
    HeldMessages held;
    host_.reload();
    if (held.Texts().isEmpty()) {
        notice_->hide();
        return;
    }
    // The cause's first line; the whole of it, the engine's text too, at hand.
    showNotice(QStringLiteral("没有读到其他窗口或工作站的修改:") + held.Texts().first().section(u'\n', 0, 0),
               held.Texts().join(QStringLiteral("\n\n")));
}

void ChangeFollower::showNotice(const QString& text, const QString& details) {
    notice_->setText(text);
    notice_->setToolTip(details);
    notice_->show();
    notice_->raise();
}

void RequeryKeepingPlace(GridBinding& binding, QTableView* view) {
    Recordset* rows = binding.Source();
    if (!rows)
        return;
    // A grid freshly bound shows no current cell until the user picks one:
    // reading it again picks none either.
    const int row = view->currentIndex().isValid() ? rows->CurrentRow() : -1;
    const QString key = row >= 0 ? rows->TextAt(row, 0) : QString();
    const int across = view->horizontalScrollBar()->value();
    const int down = view->verticalScrollBar()->value();
    binding.SetRecordset(nullptr);
    // A database out of reach leaves the rows as they were, shown meanwhile
    // in their place; a reading that failed midway has dropped them.
    std::exception_ptr failed;
    try {
        rows->Requery();
    } catch (...) {
        failed = std::current_exception();
    }
    binding.SetRecordset(rows);
    if (row >= 0 && rows->RowCount() > 0) {
        // Mostly the record stands where it stood: no search then.
        int found = qMin(row, rows->RowCount() - 1);
        if (rows->TextAt(found, 0) != key)
            for (int r = 0; r < rows->RowCount(); ++r)
                if (rows->TextAt(r, 0) == key) {
                    found = r;
                    break;
                }
        rows->SetAbsolutePosition(found + 1);
    }
    view->horizontalScrollBar()->setValue(across);
    view->verticalScrollBar()->setValue(down);
    if (failed)
        std::rethrow_exception(failed);
}
