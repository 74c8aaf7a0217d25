/*
 * Puts the toolbar into a shown host window, clicks its buttons by object name and compares three
 * things: the signals raised, the state number and which buttons are enabled. Host logs each
 * signal with the state at that moment and answers Save from a queue, so a test fills the queue
 * before it clicks. Message boxes go to a scripted toolkit, which takes queued answers and records
 * the calls. The toolkit and the user right are set anew before each test function and data row,
 * since both outlive a single Host.
 */
#include "base/forms/Twips.h"
#include "base/toolkit/UserRight.h"
#include "tests/support/ScriptedToolkit.h"
#include "ui/usrBar.h"

#include <QPushButton>
#include <QTest>

namespace {

// A host that records the toolbar's events and, for Save, the state it sees
// and the outcome it reports.
struct Host {
    // Must stay declared before bar, whose initializer takes its address.
    QWidget window;
    usrBar* bar = new usrBar(&window);
    QStringList events;
    QList<bool> outcomes;  // answers to successive Save events; none: SaveStatic is not called
    Host() {
        // std::pair turns the literals into const char*, so names of different lengths still give
        // one pair type, as the list needs. The signals must share one signature for the same
        // reason.
        for (auto [signal, name] : {std::pair{&usrBar::AddNew, "AddNew"}, std::pair{&usrBar::Cancel, "Cancel"},
                                    std::pair{&usrBar::DelData, "DelData"}, std::pair{&usrBar::Edit, "Edit"},
                                    std::pair{&usrBar::CloseForm, "CloseForm"}})
            QObject::connect(bar, signal, [this, name = QString(name)] {
                // The state is read during the emission: "AddNew0" means that the bar still stood
                // at 0 when it told the host.
                events << name + QString::number(static_cast<int>(bar->CurrentSate()));
            });
        QObject::connect(bar, &usrBar::Save, [this] {
            events << "Save" + QString::number(static_cast<int>(bar->CurrentSate()));
            if (!outcomes.isEmpty()) {
                // The answer is taken off the queue and given inside the Save signal, before click
                // returns. With {false, true} the first Save is refused and the second accepted.
                bool outcome = outcomes.takeFirst();
                bar->SaveStatic(outcome);
            }
        });
        // closeTellsTheHostFirst needs a visible window to see it disappear.
        window.show();
    }
    // The name must be the button's objectName, not its caption; findChild gives null for one that
    // matches no child.
    QPushButton* button(const char* name) { return bar->findChild<QPushButton*>(name); }
    // QPushButton::click does nothing on a disabled button, so such a click leaves no event.
    void click(const char* name) { button(name)->click(); }
    // Enabled buttons as a string of six flags: 新增 编辑 删除 保存 取消 关闭.
    QString layout() {
        QString flags;
        for (const char* name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"})
            flags += button(name)->isEnabled() ? '1' : '0';
        return flags;
    }
};

// Only the fourth flag, Save, is off.
const QString kBrowse = "111011";
// Save, Cancel and Close are on; a new add, edit or delete has to wait.
const QString kEditing = "000111";

}  // namespace

class TestUsrBar : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        // deleteRight assigns this shared value, so without the reset its last right would reach
        // the tests after it.
        UserRight() = "1";
    }
    void cleanup() { toolkit_.reset(); }

    void buttonsAndSize() {
        Host host;
        QStringList captions;
        for (const char* name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"})
            captions << host.button(name)->text();
        QCOMPARE(captions, QStringList({"新增", "编辑", "删除", "保存", "取消", "关闭"}));
        QCOMPARE(host.button("IsBSave")->geometry(), TwipsRect(2520, 0, 735, 300));
        QCOMPARE(host.layout(), kBrowse);
        // The bar keeps its own size: asked for 8000 by 2000 twips, it stays at 4935 by 305.
        host.bar->resize(TwipsToPixels(8000), TwipsToPixels(2000));
        QCOMPARE(host.bar->size(), QSize(TwipsToPixels(4935), TwipsToPixels(305)));
    }

    // The final state is 0 when browsing, 1 when adding and 2 when editing. The digit in an event
    // is the state before the click took effect, so a single "AddNew0" ends in state 1.
    void stateTable_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<bool>>("outcomes");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("layout");
        QTest::newRow("add") << QStringList{"IsBAddNew"} << QList<bool>{} << QStringList{"AddNew0"} << 1 << kEditing;
        QTest::newRow("edit") << QStringList{"IsBEdit"} << QList<bool>{} << QStringList{"Edit0"} << 2 << kEditing;
        QTest::newRow("add then saved") << QStringList{"IsBAddNew", "IsBSave"} << QList<bool>{true}
                                        << QStringList{"AddNew0", "Save1"} << 0 << kBrowse;
        // The refusal leaves the state at 1, so the second click logs "Save1" again, and only then
        // does true bring it to 0.
        QTest::newRow("refused then saved, the second save still adding")
            << QStringList{"IsBAddNew", "IsBSave", "IsBSave"} << QList<bool>{false, true}
            << QStringList{"AddNew0", "Save1", "Save1"} << 0 << kBrowse;
        QTest::newRow("edit refused keeps editing") << QStringList{"IsBEdit", "IsBSave"} << QList<bool>{false}
                                                    << QStringList{"Edit0", "Save2"} << 2 << kEditing;
        QTest::newRow("no SaveStatic before the first success keeps adding")
            << QStringList{"IsBAddNew", "IsBSave"} << QList<bool>{} << QStringList{"AddNew0", "Save1"} << 1 << kEditing;
        QTest::newRow("cancel returns to browse")
            << QStringList{"IsBEdit", "IsBCancel"} << QList<bool>{} << QStringList{"Edit0", "Cancel2"} << 0 << kBrowse;
    }
    void stateTable() {
        QFETCH(QStringList, clicks);
        QFETCH(QList<bool>, outcomes);
        QFETCH(QStringList, events);
        QFETCH(int, state);
        QFETCH(QString, layout);
        Host host;
        host.outcomes = outcomes;
        for (const QString& name : clicks)
            host.click(qPrintable(name));
        QCOMPARE(host.events, events);
        QCOMPARE(static_cast<int>(host.bar->CurrentSate()), state);
        QCOMPARE(host.layout(), layout);
    }

    // The only answer is used up by the first Save. The second finds the queue empty, yet the bar
    // goes from 2 back to 0, unlike the table's row where no outcome was ever given.
    void earlierOutcomeStaysInForce() {
        Host host;
        host.outcomes = {true};
        host.click("IsBAddNew");
        host.click("IsBSave");
        host.click("IsBEdit");
        host.click("IsBSave");  // no SaveStatic now: the earlier True still holds
        QCOMPARE(static_cast<int>(host.bar->CurrentSate()), 0);
        QCOMPARE(host.layout(), kBrowse);
    }

    // After AddNewEnable an add does not enter state 1: it only switches its own button off, the
    // first flag, until Cancel brings it back.
    void addOnceMode() {
        Host host;
        host.bar->AddNewEnable();
        host.click("IsBAddNew");
        QCOMPARE(host.events, QStringList{"AddNew0"});
        QCOMPARE(static_cast<int>(host.bar->CurrentSate()), 0);
        QCOMPARE(host.layout(), "011011");
        host.click("IsBCancel");
        QCOMPARE(host.layout(), kBrowse);
    }

    // The right counts as a number, so "1.0" is as good as "1", while text that is no number is
    // refused.
    void deleteRight_data() {
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("1.0") << "1.0" << true;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("empty") << "" << false;
    }
    void deleteRight() {
        QFETCH(QString, right);
        QFETCH(bool, allowed);
        UserRight() = right;
        Host host;
        // Only a refusal shows a message box, so only then is an answer queued.
        if (!allowed)
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        host.click("IsBDelData");
        QCOMPARE(host.events, allowed ? QStringList{"DelData0"} : QStringList{});
        if (!allowed)
            QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({"你没有权限删除", "64", "-"}));
        QCOMPARE(host.layout(), kBrowse);
    }

    // An empty name is agreed to without a question. Otherwise the queued No and Yes are used in
    // order, so the same name is first refused and then accepted.
    void deleteQuestion() {
        Host host;
        QString empty;
        QVERIFY(host.bar->DelInfo(empty));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QString name = "名称:黄河";
        toolkit_->msgBoxAnswers << Toolkit::No << Toolkit::Yes;
        QVERIFY(!host.bar->DelInfo(name));
        QVERIFY(host.bar->DelInfo(name));
        QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({"您确定要删除 名称:黄河 的信息?", "36", "-"}));
    }

    void closeTellsTheHostFirst() {
        Host host;
        // Starts false, so the test also fails if CloseForm is never raised.
        bool visibleAtCloseForm = false;
        QObject::connect(host.bar, &usrBar::CloseForm, [&] { visibleAtCloseForm = host.window.isVisible(); });
        host.click("IsBClose");
        QVERIFY(visibleAtCloseForm);
        QVERIFY(!host.window.isVisible());
    }
};

// Widgets need the application object that QTEST_MAIN creates. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUsrBar)
#include "tst_usrbar.moc"
