/*
 * Keeps a table of named window factories and opens a window from it when a menu entry or another
 * window asks for that name. Requests with and without a record meet in openNamed, which picks the
 * child path or the modal path. Children live in area_ and are remembered in openChildren_, so a
 * second request raises the first window; a modal dialog lives only as long as the call that
 * opened it. Registration has to come before the request, as an unknown name is silently passed
 * over.
 */
#include "app/mdiFrm.h"

#include "base/forms/Twips.h"
#include "base/toolkit/Toolkit.h"
#include "currentdb/clsCurrentDb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

namespace {
// The size meant for the inner area, not for the whole window: the constructor uses it as a first
// guess, and showEvent adds what the menu bar and the frame take.
constexpr int kInnerWidthTwips = 12165;
constexpr int kInnerHeightTwips = 7800;

// Focus also changes while no database is open, so its existence is asked first.
void lookForChanges() {
    if (CurrentDbExists())
        CurrentDb().Conn().CheckForChanges();
}
}  // namespace

mdiFrm::mdiFrm(QWidget* parent) : QMainWindow(parent), area_(new QMdiArea(this)) {
    SetFormFrame(this);
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(ApplicationTitle());
    area_->setObjectName(QStringLiteral("mdiArea"));
    area_->setBackground(QColor(0xEF, 0xEF, 0xEF));
    setCentralWidget(area_);
    buildMenu();
    resize(TwipsToPixels(kInnerWidthTwips), TwipsToPixels(kInnerHeightTwips));
    // A file says nothing when another program writes it: the program
    // looks whenever the user turns to one of its windows.
    // (Not a member: the area still activates windows while the frame is
    // being destroyed.)
    connect(qApp, &QGuiApplication::focusWindowChanged, this, lookForChanges);
    connect(area_, &QMdiArea::subWindowActivated, area_, lookForChanges);
}

mdiFrm::~mdiFrm() {
    // Withdraws only its own registration; a frame that has put itself in place since then stays
    // known.
    if (TheFormFrame() == this)
        SetFormFrame(nullptr);
}

void mdiFrm::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setFont(InterfaceFont(QStringLiteral("Tahoma"), 8.25));
    // The lambda keeps the bare pointer to the name, so callers must pass string literals, which
    // live as long as the program.
    auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, [this, name] { OpenForm(QLatin1String(name)); });
    };
    QMenu* browse = bar->addMenu(QStringLiteral("基础信息(&B)"));
    browse->setObjectName(QStringLiteral("mnubrowse"));
    item(browse, "nxjcsj", QStringLiteral("泥沙基础数据"));
    item(browse, "fmjcsj", QStringLiteral("水温基础数据"));
    QMenu* categories = bar->addMenu(QStringLiteral("类别信息"));
    categories->setObjectName(QStringLiteral("mnuLbxx"));
    item(categories, "mnuClass", QStringLiteral("泥沙类别管理"));
    item(categories, "mnuSubject", QStringLiteral("水温类别管理"));
    // Top-level entries that act themselves.
    for (const auto& [name, caption] :
         {std::pair{"mnusj", QStringLiteral("计算")}, std::pair{"mnu_About", QStringLiteral("关于")}}) {
        QAction* action = bar->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, [this, name = name] { OpenForm(QLatin1String(name)); });
    }
}

void mdiFrm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (sizedOnce_)
        return;
    // Set before resizing, so that hiding and showing the frame again keeps the size the user gave
    // it.
    sizedOnce_ = true;
    // Without this the area may not have its laid-out size yet, and the difference measured next
    // would be wrong.
    if (layout())
        layout()->activate();
    const QSize frameExtra = size() - area_->size();
    QSize wanted = QSize(TwipsToPixels(kInnerWidthTwips), TwipsToPixels(kInnerHeightTwips)) + frameExtra;
    // A small or high-density screen gets a frame no larger than itself,
    // title bar and borders included, and all of it on the screen.
    if (const QScreen* shown = screen()) {
        const QRect available = shown->availableGeometry();
        const QSize decoration = frameGeometry().size() - size();
        // resize() counts without title bar and borders, so these come off first: 1366x768
        // available with a decoration of 2x30 leaves at most 1364x738.
        wanted = wanted.boundedTo(available.size() - decoration);
        resize(wanted);
        // Computed from the wanted size rather than read back, as a window manager may carry out
        // the resize later.
        const QRect outer(frameGeometry().topLeft(), wanted + decoration);
        if (!available.contains(outer))
            move(available.topLeft());
        return;
    }
    resize(wanted);
}

QSize mdiFrm::InnerSize() const {
    return area_->size();
}

void mdiFrm::RegisterForm(const QString& menuItem, FormMode mode, Factory create) {
    // The wrapper drops the record, so both kinds of factory fit one Entry type. Registering a
    // name again replaces its earlier entry.
    entries_.insert(menuItem, Entry{mode, [create = std::move(create)](const FormRecord&) { return create(); }, false});
}

void mdiFrm::RegisterRecordForm(const QString& name, FormMode mode, RecordFactory create) {
    entries_.insert(name, Entry{mode, std::move(create), true});
}

QWidget* mdiFrm::OpenChild(const QString& menuItem) const {
    // The QPointer turns null when its window is destroyed, so a closed window and a name never
    // opened both give nullptr.
    return openChildren_.value(menuItem).data();
}

void mdiFrm::OpenForm(const QString& menuItem) {
    openNamed(menuItem, false, {});
}

void mdiFrm::OpenFormOn(const QString& name, const FormRecord& record) {
    openNamed(name, true, record);
}

void mdiFrm::openNamed(const QString& name, bool onRecord, const FormRecord& record) {
    const auto found = entries_.constFind(name);
    if (found == entries_.constEnd() || found->onRecord != onRecord)
        return;  // a window not built yet, or not one that takes what it was given
    if (found->mode == FormMode::Child)
        openChild(name, *found, record);
    else
        openModal(*found, record);
}

void mdiFrm::openChild(const QString& menuItem, const Entry& entry, const FormRecord& record) {
    if (QWidget* open = OpenChild(menuItem)) {
        auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget());
        if (sub) {
            area_->setActiveSubWindow(sub);
            sub->raise();
        }
        open->setFocus();
        return;
    }
    QWidget* form = entry.create(record);
    // Either side may be closed first: closing the form deletes it, and its destroyed signal then
    // closes the subwindow around it. With sub as the context, the connection ends when sub goes.
    form->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = area_->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &QObject::destroyed, sub, [sub] { sub->close(); });
    // Entered before Load, so that a request for the same name made while loading finds this
    // window instead of building a second one.
    openChildren_.insert(menuItem, form);
    auto* loadable = dynamic_cast<LoadableForm*>(form);
    if (loadable && !loadable->Load()) {
        sub->close();
        return;
    }
    sub->show();
    area_->setActiveSubWindow(sub);
    form->setFocus();
}

void mdiFrm::openModal(const Entry& entry, const FormRecord& record) {
    // Modal windows are dialogs: exec() blocks the frame until they close.
    std::unique_ptr<QDialog> dialog(qobject_cast<QDialog*>(entry.create(record)));
    if (!dialog)
        return;
    // Opened from a modal window, it stays above that one.
    QWidget* over = QApplication::activeModalWidget();
    // setParent() without flags would turn the dialog into an embedded widget; passing its own
    // flags plus Qt::Window keeps it a top-level window.
    dialog->setParent(over ? over : this, dialog->windowFlags() | Qt::Window);
    // The unique_ptr owns the dialog; deletion on close as well would destroy it twice.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* loadable = dynamic_cast<LoadableForm*>(dialog.get());
    if (!loadable || loadable->Load())
        dialog->exec();
}

void mdiFrm::closeEvent(QCloseEvent* event) {
    if (QApplication::activeModalWidget()) {
        event->ignore();  // a modal window still waits for its answer
        return;
    }
    area_->closeAllSubWindows();
    // A child that refuses to close is still in the list, and the frame then stays open too. The
    // database is released only after the last child has gone.
    if (!area_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    ReleaseCurrentDb();
    event->accept();
}
