#include "app/AppIdentity.h"
#include "app/FormCatalog.h"
#include "app/RegistryReader.h"
#include "app/frmAbout.h"
#include "app/mdiFrm.h"
#include "base/forms/PathInputDialog.h"
#include "base/forms/Twips.h"
#include "base/forms/modFrmConfig.h"
#include "base/settings/modIni.h"
#include "currentdb/clsCurrentDb.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Stand-ins for the data windows: they count their loads and place themselves.
struct CountingChild : QWidget, LoadableForm {
    // Static, so that it counts over all instances: a window opened, closed and opened again adds
    // two, while bringing an open one forward adds nothing.
    static inline int loads = 0;
    bool Load() override {
        ++loads;
        PlaceChildForm(this);
        return true;
    }
};

struct CountingDialog : QDialog, LoadableForm {
    static inline int loads = 0;
    // Runs while the dialog is open. A test needs it because the menu trigger does not return
    // until the dialog has closed.
    static inline std::function<void(QDialog*)> whileOpen;
    bool Load() override {
        ++loads;
        PlaceChildForm(this);
        // The zero timer fires only once control is back in an event loop, so after Load has
        // returned and the modal loop has started. The close() at its end is what lets that loop
        // finish; without it the test would hang in the trigger.
        QTimer::singleShot(0, this, [this] {
            if (whileOpen)
                whileOpen(this);
            close();
        });
        return true;
    }
};

class MemoryRegistry final : public RegistryReader {
public:
    QMap<QString, QString> values;  // "key|value" -> text
    // The root is ignored, so the same values answer for every root. A missing entry returns false
    // and leaves both outputs untouched; a found one is reported as text.
    bool ReadValue(Root, const QString& key, const QString& name, QString* value, bool* isText) const override {
        const auto found = values.constFind(key + '|' + name);
        if (found == values.constEnd())
            return false;
        *value = *found;
        *isText = true;
        return true;
    }
};

// Pairs each action's object name with its text, so one comparison checks names, captions and
// order. An action without an object name gives an entry that starts with "=", as the first two
// menu bar entries do.
QStringList texts(const QList<QAction*>& actions) {
    QStringList list;
    for (QAction* action : actions)
        list << action->objectName() + "=" + action->text();
    return list;
}

}  // namespace

class TestShell : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // Outlives cleanup: the folder is deleted when the next init replaces it or the test object
    // goes, by which time cleanup has released the database in it.
    std::unique_ptr<QTemporaryDir> programFolder_;

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        programFolder_ = std::make_unique<QTemporaryDir>();
        // Points the program at the empty temporary folder, so each test decides whether a
        // Data.mdb is there and finds no settings left by an earlier one.
        SetAppPathOverride(programFolder_->path());
        CountingChild::loads = 0;
        CountingDialog::loads = 0;
        CountingDialog::whileOpen = nullptr;
    }
    void cleanup() {
        // The database goes first, while the path override still names the folder it was opened
        // from.
        ReleaseCurrentDb();
        SetAppPathOverride(QString());
        toolkit_.reset();
    }

    void frameAndMenu() {
        mdiFrm frame;
        RegisterForms(frame);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.windowTitle(), QString("Veradun"));
        // The designed size, unless the screen is smaller (offscreen's is 800 x 600): then as large as it allows.
        const QSize designed(TwipsToPixels(12165), TwipsToPixels(7800));
        const QRect available = frame.screen()->availableGeometry();
        const QRect outer = frame.frameGeometry();
        QVERIFY2(available.contains(outer), qPrintable(QString("%1x%2").arg(outer.width()).arg(outer.height())));
        // Width and height are judged separately, as the screen may limit just one. At 15 twips to
        // the pixel, 12165 twips are 811 pixels: on an 800-pixel screen the width passes by
        // filling the available area, while the height of 520 can still be the designed one.
        QVERIFY(frame.InnerSize().width() == designed.width() || outer.width() == available.width());
        QVERIFY(frame.InnerSize().height() == designed.height() || outer.height() == available.height());
        QVERIFY(frame.InnerSize().width() <= designed.width() && frame.InnerSize().height() <= designed.height());
        QCOMPARE(frame.InnerArea()->background().color(), QColor(0xEF, 0xEF, 0xEF));
        QCOMPARE(texts(frame.menuBar()->actions()),
                 QStringList({"=基础信息(&B)", "=类别信息", "mnusj=计算", "mnu_About=关于"}));
        auto* browse = frame.findChild<QMenu*>("mnubrowse");
        auto* categories = frame.findChild<QMenu*>("mnuLbxx");
        QVERIFY(browse && categories);
        QCOMPARE(texts(browse->actions()), QStringList({"nxjcsj=泥沙基础数据", "fmjcsj=水温基础数据"}));
        QCOMPARE(texts(categories->actions()), QStringList({"mnuClass=泥沙类别管理", "mnuSubject=水温类别管理"}));
        // Starting touches neither the settings file nor the database.
        QVERIFY(!QFile::exists(programFolder_->filePath("UserDefault.ini")));
        QVERIFY(!CurrentDbExists());
        QCOMPARE(toolkit_->calls.size(), 0);
    }

    void everyWindowShowsTheApplicationIcon() {
        ApplyApplicationIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QString("org.veradun.Veradun"));
        // Counts the sizes to show that the icon's images were really loaded: a QIcon without
        // images would list none and still compare equal below.
        QCOMPARE(QApplication::windowIcon().availableSizes().size(), 8);
        TestDatabase database;
        QVERIFY(QFile::copy(database.path(), programFolder_->filePath("Data.mdb")));
        mdiFrm frame;
        RegisterForms(frame);
        frame.show();
        frame.findChild<QAction*>("mnuClass")->trigger();
        QWidget* child = frame.OpenChild("mnuClass");
        QVERIFY(child);
        // The child is tested through its parent, the MDI subwindow, which carries the title bar.
        // Equal cache keys mean that the windows share the application's icon, not merely one that
        // looks like it.
        for (QWidget* window : {static_cast<QWidget*>(&frame), child->parentWidget()})
            QCOMPARE(window->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    }

    void browseButtonPutsTheChosenFileInTheBox() {
        QTemporaryDir folder;
        const QString filter = "数据库文件 (*.mdb);;所有文件 (*)";
        PathInputDialog dialog("请输入数据位置!", "-", folder.filePath("Data.mdb"), filter);
        dialog.show();
        auto* browse = dialog.findChild<QPushButton*>("cmdBrowse");
        QVERIFY(browse);
        QCOMPARE(browse->text(), QString("浏览…"));
        // One answer for each of the two clicks below, used in order: the first chooses a file,
        // the second stands for a cancelled chooser.
        toolkit_->openAnswers << "/srv/lab/Data.mdb"
                              << "";
        browse->click();
        QCOMPARE(dialog.Text(), QString("/srv/lab/Data.mdb"));
        // The chooser started in the folder the typed path names.
        QCOMPARE(toolkit_->callsOf("OpenFileDialog").value(0).args,
                 QStringList({"选择数据库文件", folder.path(), filter}));
        browse->click();  // cancelled: the box keeps its text
        QCOMPARE(dialog.Text(), QString("/srv/lab/Data.mdb"));
        // /srv/lab does not exist: the user's own files are in the home folder.
        QCOMPARE(toolkit_->callsOf("OpenFileDialog").value(1).args.value(1), QDir::homePath());
    }

    void childWindowsOpenOnceAndComeForward() {
        mdiFrm frame;
        frame.RegisterForm("mnuClass", FormMode::Child, [] { return new CountingChild; });
        frame.RegisterForm("mnusj", FormMode::Child, [] { return new CountingChild; });
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.findChild<QAction*>("mnuClass")->trigger();
        frame.findChild<QAction*>("mnusj")->trigger();
        frame.findChild<QAction*>("mnusj")->trigger();
        // Three triggers but two loads: the second trigger of mnusj finds its window open and only
        // activates it.
        QCOMPARE(CountingChild::loads, 2);
        QCOMPARE(frame.InnerArea()->subWindowList().size(), 2);
        QWidget* calc = frame.OpenChild("mnusj");
        QCOMPARE(frame.InnerArea()->activeSubWindow()->widget(), calc);

        frame.findChild<QAction*>("mnuClass")->trigger();
        QCOMPARE(CountingChild::loads, 2);
        QCOMPARE(frame.InnerArea()->activeSubWindow()->widget(), frame.OpenChild("mnuClass"));

        // Placed over the whole inner area, as it was when the window loaded.
        auto* sub = qobject_cast<QMdiSubWindow*>(calc->parentWidget());
        QCOMPARE(sub->geometry(), QRect(QPoint(0, 0), frame.InnerSize()));
        // Growing the frame must not resize a child already open. If the inner area goes from 800
        // x 500 to 900 x 560, the child stays 800 x 500, which is the new inner size less the 100
        // x 60 added.
        frame.resize(frame.size() + QSize(100, 60));
        QTest::qWait(1);
        QCOMPARE(sub->geometry().size(), QSize(frame.InnerSize() - QSize(100, 60)));
        CloseForm(calc);
        // OpenChild only looks a window up and gives null when none is open. The check is retried
        // because the closed window goes away only as events are processed.
        QTRY_VERIFY(!frame.OpenChild("mnusj"));
        frame.findChild<QAction*>("mnusj")->trigger();
        auto* reopened = qobject_cast<QMdiSubWindow*>(frame.OpenChild("mnusj")->parentWidget());
        // The new window takes the enlarged inner area, so placement is worked out at each load
        // and not remembered from the first.
        QCOMPARE(reopened->geometry(), QRect(QPoint(0, 0), frame.InnerSize()));
        QCOMPARE(CountingChild::loads, 3);

        // A menu item whose window is not registered does nothing.
        frame.findChild<QAction*>("mnuSubject")->trigger();
        QCOMPARE(frame.InnerArea()->subWindowList().size(), 2);
    }

    void modalWindowsBlockTheFrame() {
        mdiFrm frame;
        frame.RegisterForm("nxjcsj", FormMode::Modal, [] { return new CountingDialog; });
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        bool frameStayed = false;
        QRect placed;
        // A failing check in this lambda leaves only the lambda, so the dialog still closes. What
        // must be compared after the trigger is kept in locals, since the dialog is gone by then.
        CountingDialog::whileOpen = [&](QDialog* dialog) {
            QVERIFY(dialog->isModal());
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            // The close request must be refused while the modal dialog is open; the visibility is
            // read at once, before the dialog closes itself.
            frame.close();
            frameStayed = frame.isVisible();
            placed = QRect(dialog->pos(), dialog->size());
        };
        frame.findChild<QAction*>("nxjcsj")->trigger();
        QCOMPARE(CountingDialog::loads, 1);
        QVERIFY(frameStayed);
        QCOMPARE(placed, QRect(QPoint(0, 0), frame.InnerSize()));
        frame.findChild<QAction*>("nxjcsj")->trigger();  // a modal window opens anew each time
        QCOMPARE(CountingDialog::loads, 2);
    }

    void closingTheFrameClosesWindowsAndTheConnection() {
        TestDatabase db;
        QVERIFY(QFile::copy(db.path(), programFolder_->filePath("Data.mdb")));
        auto frame = std::make_unique<mdiFrm>();
        frame->RegisterForm("mnusj", FormMode::Child, [] { return new CountingChild; });
        frame->show();
        frame->findChild<QAction*>("mnusj")->trigger();
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Opened));
        // QPointer turns null when the widget is destroyed. The frame object itself is still alive
        // when this is checked, so it is the closing that removes the child and not the frame's
        // destructor.
        QPointer<QWidget> child = frame->OpenChild("mnusj");
        QVERIFY(frame->close());
        QTRY_VERIFY(!child);
        QVERIFY(!CurrentDbExists());
    }

    void aboutBox() {
        frmAbout about;
        QVERIFY(about.Load());
        QCOMPARE(about.windowTitle(), QString("关于 Veradun"));
        QCOMPARE(about.findChild<QLabel*>("lblTitle")->text(), QString("Veradun"));
        QCOMPARE(about.findChild<QLabel*>("lblVersion")->text(), QString("版本 1.0.0"));
        QCOMPARE(about.size(), QSize(TwipsToPixels(5460), TwipsToPixels(3420)));
        QCOMPARE(about.findChild<QPushButton*>("cmdOK")->geometry(), TwipsRect(3960, 1320, 1500, 345));
        QVERIFY(about.findChild<QLabel*>("lblDisclaimer")->text().startsWith("警告: ...\n\t系统出问题"));
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            // The focus makes OK the button that Return presses, though the key is sent to the
            // dialog itself. Each pass shows the same box again, so closing it must hide it and
            // not destroy it.
            about.findChild<QPushButton*>("cmdOK")->setFocus();
            QTest::keyClick(&about, key);
            QVERIFY2(!about.isVisible(), qPrintable(QString("key %1").arg(key)));
        }
    }

    void systemInformation_data() {
        QTest::addColumn<QString>("pathValue");
        QTest::addColumn<QString>("locationValue");
        QTest::addColumn<bool>("toolInFolder");
        // FOLDER stands for the temporary program folder, whose path is known only at run time.
        // The tool path row creates no file at /opt/msinfo and still expects it to be started,
        // whereas the folder rows differ only in whether the tool's file exists.
        QTest::addColumn<QString>("started");  // "" when the message is expected
        QTest::newRow("neither value") << ""
                                       << "" << false << "";
        QTest::newRow("tool path") << "/opt/msinfo"
                                   << "" << false << "/opt/msinfo";
        QTest::newRow("folder without the tool") << ""
                                                 << "FOLDER" << false << "";
        QTest::newRow("folder with the tool") << ""
                                              << "FOLDER" << true << "FOLDER/MSINFO32.EXE";
    }
    void systemInformation() {
        QFETCH(QString, pathValue);
        QFETCH(QString, locationValue);
        QFETCH(bool, toolInFolder);
        QFETCH(QString, started);
        const QString folder = programFolder_->path();
        MemoryRegistry registry;
        if (!pathValue.isEmpty())
            registry.values["SOFTWARE\\Microsoft\\Shared Tools\\MSINFO|PATH"] = pathValue;
        // The column only says whether the value exists; what is stored is the real folder path.
        // An empty column leaves the entry out altogether, so the lookup fails instead of finding
        // an empty text.
        if (!locationValue.isEmpty())
            registry.values["SOFTWARE\\Microsoft\\Shared Tools Location|MSINFO"] = folder;
        if (toolInFolder)
            QVERIFY(WriteFile(folder + "/MSINFO32.EXE", {}));
        InstallRegistry(&registry);
        frmAbout about;
        about.Load();
        about.show();
        if (started.isEmpty())
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        about.findChild<QPushButton*>("cmdSysInfo")->click();
        // The registry is a local that the program holds by pointer. It is taken out right after
        // the click, before any comparison below can end the test early and leave the pointer to a
        // destroyed object.
        InstallRegistry(nullptr);
        if (started.isEmpty()) {
            QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({"此时系统信息不可用", "0", "Veradun"}));
            QCOMPARE(toolkit_->count("StartProgram"), 0);
            QVERIFY(about.isVisible());
        } else {
            // The replacement turns FOLDER/MSINFO32.EXE into the full path in the temporary folder
            // and leaves /opt/msinfo as it is.
            QCOMPARE(toolkit_->callsOf("StartProgram").value(0).args.value(0), started.replace("FOLDER", folder));
            QCOMPARE(toolkit_->count("MsgBox"), 0);
        }
    }

    void platformRegistryFindsNothingHere() {
        // Starts with a text so that the last check can tell a cleared value from an untouched
        // one: a failed GetKeyValue must empty it.
        QString value = "unchanged";
        QVERIFY(!GetKeyValue(RegistryReader::LocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", value));
        QCOMPARE(value, QString());
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The moc include
// below is required because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
