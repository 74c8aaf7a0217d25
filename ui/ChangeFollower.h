#pragma once

#include "db/ChangeHub.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class GridBinding;
class QLabel;
class QTableView;
class QWidget;

// What a window shows when another window or workstation has changed its
// data while it could not be read again.
QString DataChangedNotice();

// A hidden label that stands out from the window when shown, for what the
// user must know before going on.
QLabel* NoticeLabel(QWidget* window, const QString& objectName, const QString& text = QString());

// Keeps a window in step with what others write to the tables it shows.
// In browse mode with nothing pending it reads them again at once, in its
// own way (keeping its place); while the user adds or edits, or a change is
// pending, nothing is read under the user's hands: the notice is shown
// instead, and the reading happens once the window has settled (Update,
// Cancel, or the pending change written). Nobody asked for the reading, so
// a failure of it (the server gone while the workstation sits idle) is
// said on the notice, never in a box: the next action meets it itself.
class ChangeFollower : public QObject {
    Q_OBJECT
public:
    struct Host {
        QStringList tables;                                // the tables the window shows
        std::function<bool()> busy;                        // adding, editing or a change pending
        std::function<void()> reload;                      // reads again, keeping the window's place
        std::function<const QObject*()> writer = nullptr;  // the record set the window writes through, if any
    };
    // The notice, made hidden here, is placed by the window.
    ChangeFollower(QWidget* window, Host host);
    void Follow(ChangeHub& hub);
    QLabel* Notice() const { return notice_; }
    // The window can be read again: what was held back is read now.
    void Settled();

private:
    void changed(const DataChanges& changes);
    void readAgain();
    void showNotice(const QString& text, const QString& details);

    Host host_;
    QLabel* notice_;
    bool stale_ = false;
    QMetaObject::Connection followed_;
};

// Reads a grid's record set again, keeping the current record (by its key,
// the first column of every table) and the grid's scroll position; a
// record gone meanwhile leaves the one now in its place current. Throws
// DbError, the grid then showing what the record set still holds.
void RequeryKeepingPlace(GridBinding& binding, QTableView* view);
