#include "tests/support/ScriptedToolkit.h"
#include "ui/ChangeFollower.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

// A window's following of changes, on a hub of its own: what it reads
// again nobody asked for, so what that reading would say in a box is said
// on the notice instead, and the notice goes once a reading succeeds.
class TestChangeFollower : public QObject {
    Q_OBJECT

private slots:
    void aReadingNobodyAskedForShowsNoBox_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("said");  // what the reading would say, in order
        QTest::addColumn<QString>("notice");    // "" for none shown
        QTest::addColumn<QString>("details");
        QTest::newRow("read again") << false << QStringList{} << ""
                                    << "";
        QTest::newRow("a reading that fails")
            << false << QStringList{"与数据库服务器的连接已断开。\nserver closed the connection", "第二个原因"}
            << "没有读到其他窗口或工作站的修改:与数据库服务器的连接已断开。"
            << "与数据库服务器的连接已断开。\nserver closed the connection\n\n第二个原因";
        QTest::newRow("held back while editing") << true << QStringList{"not read"} << DataChangedNotice() << "";
    }
    void aReadingNobodyAskedForShowsNoBox() {
        QFETCH(bool, busy);
        QFETCH(QStringList, said);
        QFETCH(QString, notice);
        QFETCH(QString, details);
        ScriptedToolkit toolkit;
        QWidget window;
        ChangeHub hub;
        int readings = 0;
        ChangeFollower follower(&window, {{"泥沙"},
                                          [&] { return busy; },
                                          [&] {
                                              ++readings;
                                              for (const QString& text : said)
                                                  ShowWindowMsg(text);
                                          }});
        follower.Follow(hub);
        int heard = 0;  // told after the follower
        connect(&hub, &ChangeHub::Changed, this, [&] { ++heard; });
        hub.ChangedElsewhere("泥沙", 1);
        QTRY_COMPARE(heard, 1);
        QCOMPARE(readings, busy ? 0 : 1);
        QCOMPARE(toolkit.count("MsgBox"), 0);
        QCOMPARE(follower.Notice()->isVisibleTo(&window), !notice.isEmpty());
        if (!notice.isEmpty()) {
            QCOMPARE(follower.Notice()->text(), notice);
            QCOMPARE(follower.Notice()->toolTip(), details);
        }

        // The next reading that goes through takes the notice away; outside
        // a reading a window's message is a box again.
        said.clear();
        busy = false;
        follower.Settled();
        hub.ChangedElsewhere("泥沙", 1);
        QTRY_COMPARE(heard, 2);
        QVERIFY(!follower.Notice()->isVisibleTo(&window));
        toolkit.msgBoxAnswers << Toolkit::Ok;
        ShowWindowMsg("asked for");
        QCOMPARE(toolkit.messages(), QStringList{"asked for"});
    }
};

QTEST_MAIN(TestChangeFollower)
#include "tst_changefollower.moc"
