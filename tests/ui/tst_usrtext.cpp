/*
 * Drives a UsrText control with real Qt events and checks the outcome: which keys get through,
 * which signals come and in what order, when a message is shown, and how focus, size and stored
 * settings behave. The tests build a Host, which puts the control in an active window between two
 * line edits so that focus has somewhere to go. A fresh ScriptedToolkit records the message boxes
 * and Tab keys the control asks for. A test that expects a message queues its answer before the
 * box is due, then compares the recorded calls with the text left in the control.
 */
#include "base/forms/Twips.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

namespace {

// A host window with the control between two plain boxes.
struct Host {
    // Declared first because the three boxes take its address as their parent. The window owns and
    // deletes them, so the raw pointers need no cleanup. Their creation order is also Qt's default
    // tab order: before, box, after.
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    UsrText* box = new UsrText(&window);
    QLineEdit* after = new QLineEdit(&window);
    Host() {
        before->setGeometry(0, 0, 100, 20);
        box->move(0, 30);
        after->setGeometry(0, 100, 100, 20);
        window.resize(300, 200);
        // Keyboard focus is only given inside the active window, so the focus tests depend on
        // this.
        QVERIFY(ShowActive(&window));
    }
    // Reads the colour from the inner line edit's palette, which is what gets painted, and not
    // from the control's BackColor property.
    QColor base() const { return box->Inner()->palette().color(QPalette::Base); }
};

}  // namespace

class TestUsrText : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;

private slots:
    // Qt Test calls this before every test function and every data row, so call counts and queued
    // answers start from nothing each time.
    void init() { toolkit_ = std::make_unique<ScriptedToolkit>(); }
    // Runs after the test function has returned. A Host local to the test is gone by then, so the
    // control does not outlive the toolkit.
    void cleanup() { toolkit_.reset(); }

    // Each row sends one key to an empty box. The first four columns after the row name set up the
    // box and the key, typed is the text the key event carries, and the rest is the expected
    // outcome.
    void keyTable_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("tabsPosted");
        QTest::addColumn<int>("enterClicks");
        QTest::addColumn<int>("keyPress");  // KeyAscii the host saw; -1 none
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("textAfter");
        const int none = Qt::NoModifier;
        // Return posts one Tab in styles 0 and 2 and none in styles 1 and 5. EnterClick and a
        // KeyPress of 13 are expected in all of them.
        QTest::newRow("enter style 2") << 2 << false << int(Qt::Key_Return) << none << "" << 1 << 1 << 13 << false
                                       << "";
        QTest::newRow("enter style 0") << 0 << false << int(Qt::Key_Return) << none << "" << 1 << 1 << 13 << false
                                       << "";
        QTest::newRow("enter style 1 stays")
            << 1 << false << int(Qt::Key_Return) << none << "" << 0 << 1 << 13 << false << "";
        QTest::newRow("enter other style")
            << 5 << false << int(Qt::Key_Return) << none << "" << 0 << 1 << 13 << false << "";
        // 13 is no digit, yet the numeric check must let it through without a message.
        QTest::newRow("enter in numeric box")
            << 2 << true << int(Qt::Key_Return) << none << "" << 1 << 1 << 13 << false << "";
        // KeyPress carries the character code, not the Qt key: "5" is 53, "." is 46 and "a" is 97.
        QTest::newRow("digit") << 2 << true << int(Qt::Key_5) << none << "5" << 0 << 0 << 53 << false << "5";
        QTest::newRow("point") << 2 << true << int(Qt::Key_Period) << none << "." << 0 << 0 << 46 << false << ".";
        // Code 8 has to pass the numeric check, or a wrong digit could not be deleted. The box is
        // empty here, so the text stays empty.
        QTest::newRow("backspace") << 2 << true << int(Qt::Key_Backspace) << none << "" << 0 << 0 << 8 << false << "";
        // The minus sign is refused like a letter, so a negative number cannot be typed into a
        // numeric box.
        QTest::newRow("minus refused") << 2 << true << int(Qt::Key_Minus) << none << "-" << 0 << 0 << 45 << true << "";
        QTest::newRow("letter refused") << 2 << true << int(Qt::Key_A) << none << "a" << 0 << 0 << 97 << true << "";
        QTest::newRow("letter in plain box")
            << 2 << false << int(Qt::Key_A) << none << "a" << 0 << 0 << 97 << false << "a";
        // Ctrl with a letter counts as the letter's place in the alphabet: C gives 3 and V gives
        // 22. Neither is an accepted code, so the shortcuts bring up the message in a numeric box.
        QTest::newRow("ctrl+c refused") << 2 << true << int(Qt::Key_C) << int(Qt::ControlModifier) << "" << 0 << 0 << 3
                                        << true << "";
        QTest::newRow("ctrl+v refused") << 2 << true << int(Qt::Key_V) << int(Qt::ControlModifier) << "" << 0 << 0 << 22
                                        << true << "";
        QTest::newRow("escape refused") << 2 << true << int(Qt::Key_Escape) << none << "" << 0 << 0 << 27 << true << "";
        // An arrow key raises no KeyPress at all, so the numeric check never sees it and no
        // message follows.
        QTest::newRow("arrow is no character")
            << 2 << true << int(Qt::Key_Left) << none << "" << 0 << 0 << -1 << false << "";
    }
    void keyTable() {
        QFETCH(int, style);
        QFETCH(bool, numeric);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        QFETCH(int, tabsPosted);
        QFETCH(int, enterClicks);
        QFETCH(int, keyPress);
        QFETCH(bool, refused);
        QFETCH(QString, textAfter);
        Host host;
        host.box->SetisStyle(style);
        host.box->SetisNumber(numeric);
        // Starts from empty text, so that textAfter shows only what the key itself added.
        host.box->SetText("");
        // No character code is negative, so seen stays at -1 exactly when KeyPress was not raised.
        int clicks = 0, seen = -1;
        // Both handlers append to this one list, which makes their relative order visible. Two
        // separate counters could not show it.
        QStringList order;
        connect(host.box, &UsrText::EnterClick, [&] {
            ++clicks;
            order << "EnterClick";
        });
        connect(host.box, &UsrText::KeyPress, [&](int& k) {
            seen = k;
            order << "KeyPress";
        });
        if (refused)
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        QTest::sendKeyEvent(QTest::Click, host.box->Inner(), Qt::Key(key), typed, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(toolkit_->count("PostTabKey"), tabsPosted);
        QCOMPARE(clicks, enterClicks);
        QCOMPARE(seen, keyPress);
        if (enterClicks)
            QCOMPARE(order, QStringList({"EnterClick", "KeyPress"}));
        QCOMPARE(toolkit_->messages(), refused ? QStringList{"该控件只能允许输入数字"} : QStringList{});
        if (refused)
            QCOMPARE(toolkit_->callsOf("MsgBox").first().args, QStringList({"该控件只能允许输入数字", "0", "Veradun"}));
        QCOMPARE(host.box->Text(), textAfter);
    }

    // The numeric check looks at one key at a time and not at the resulting text. A second point
    // is therefore accepted, and "1.2.3" stays although it is not a number.
    void typingASequenceInANumericBox() {
        Host host;
        host.box->SetisNumber(true);
        host.box->SetText("");
        QTest::keyClicks(host.box->Inner(), "1.2.3");
        QCOMPARE(host.box->Text(), QString("1.2.3"));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // KeyPress hands its code over by reference, and the control goes on with whatever the handler
    // leaves there. Typing "a" with a handler that writes 'b' enters "b", and writing 0 enters
    // nothing.
    void hostChangesTheKey() {
        Host host;
        host.box->SetText("");
        int replaceWith = 'b';
        // Captures the variable by reference, so the later assignment of 0 changes the handler
        // without a second connect.
        connect(host.box, &UsrText::KeyPress, [&](int& k) { k = replaceWith; });
        QTest::keyClick(host.box->Inner(), Qt::Key_A);
        QCOMPARE(host.box->Text(), QString("b"));
        replaceWith = 0;  // a host cancelling the key
        QTest::keyClick(host.box->Inner(), Qt::Key_A);
        QCOMPARE(host.box->Text(), QString("b"));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        // In a numeric box a zeroed key still gets the message: 0 is no accepted key.
        host.box->SetisNumber(true);
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        // The digit 5 alone would be accepted. The message shows that the check runs on the
        // handler's value and not on the key that was pressed.
        QTest::keyClick(host.box->Inner(), Qt::Key_5);
        QCOMPARE(toolkit_->messages(), QStringList{"该控件只能允许输入数字"});
        QCOMPARE(host.box->Text(), QString("b"));
    }

    // Setting the code to 0 in KeyDown stops the key earlier than KeyPress does: no KeyPress
    // follows, no text is entered, and Return posts no Tab.
    void hostCancelsTheKeyByItsCode() {
        Host host;
        host.box->SetText("");
        int pressed = 0;
        connect(host.box, &UsrText::KeyDown, [](int& keyCode, int&) { keyCode = 0; });
        connect(host.box, &UsrText::KeyPress, [&](int&) { ++pressed; });
        QTest::keyClicks(host.box->Inner(), "ab");
        QTest::keyClick(host.box->Inner(), Qt::Key_Return);
        QCOMPARE(host.box->Text(), QString());
        QCOMPARE(pressed, 0);
        QCOMPARE(toolkit_->count("PostTabKey"), 0);
    }

    // Covers text that arrives without key presses. "way" selects the branch in the test, "before"
    // is set by the program, and "entered" is added at the end of it.
    void textFromOutsideTheKeyboard_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("after");
        QTest::newRow("paste of digits") << "paste" << true << "1"
                                         << "3.5"
                                         << "13.5";
        // The entry is refused as a whole. Pasting "2a" after "1" leaves "1" and not "12".
        QTest::newRow("paste with a letter") << "paste" << true << "1"
                                             << "2a"
                                             << "1";
        QTest::newRow("paste into a plain box") << "paste" << false << "1"
                                                << "2a"
                                                << "12a";
        // Only the entered text is judged, not what the box already holds, so "9" may follow
        // "Text1".
        QTest::newRow("paste beside letters the program set") << "paste" << true << "Text1"
                                                              << "9"
                                                              << "Text19";
        QTest::newRow("input method") << "input method" << true << "7"
                                      << "水"
                                      << "7";
        QTest::newRow("input method digits") << "input method" << true << "7"
                                             << "8"
                                             << "78";
        QTest::newRow("drop") << "drop" << true << ""
                              << "x1"
                              << "";
        QTest::newRow("drop of digits") << "drop" << true << ""
                                        << "42"
                                        << "42";
    }
    void textFromOutsideTheKeyboard() {
        QFETCH(QString, way);
        QFETCH(bool, numeric);
        QFETCH(QString, before);
        QFETCH(QString, entered);
        QFETCH(QString, after);
        Host host;
        host.box->SetisNumber(numeric);
        host.box->SetText(before);
        QLineEdit* inner = host.box->Inner();
        inner->setFocus();
        // Taking focus can select the whole text, as focusTintAndSelection shows. Placing the
        // cursor drops that selection, so the entry is appended instead of replacing the old text.
        inner->setCursorPosition(static_cast<int>(before.size()));
        if (way == "paste") {
            QApplication::clipboard()->setText(entered);
            inner->paste();
        } else if (way == "input method") {
            QInputMethodEvent event;
            event.setCommitString(entered);
            QApplication::sendEvent(inner, &event);
        } else {
            QMimeData data;
            data.setText(entered);
            const QPoint at(inner->width() - 2, inner->height() / 2);
            // A drop is preceded by a drag entering the widget, so both events are sent in that
            // order.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(inner, &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(inner, &drop);
        }
        QCOMPARE(host.box->Text(), after);
        // No row enters an empty text, so an unchanged text in a numeric row means that the entry
        // was refused.
        const bool refused = numeric && after == before;
        if (refused)
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        // Lets pending events run, which is when the message is expected. The text was compared
        // before this, so a refused entry must be gone without waiting for the message, and the
        // answer queued above is still in time.
        QTest::qWait(0);
        QCOMPARE(toolkit_->messages(), refused ? QStringList{"该控件只能允许输入数字"} : QStringList{});
    }

    void enterMovesTheFocusAfterTheHandler() {
        Host host;
        // Turns the recorded request into a real Tab key. The event is posted, not sent, so it is
        // delivered only when control is back in the event loop; Qt then deletes it.
        toolkit_->onPostTab = [] {
            QWidget* focused = QApplication::focusWidget();
            QCoreApplication::postEvent(focused, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
        };
        host.box->setFocus();
        // Focus given to the control has to land on its inner line edit, where the keys are sent.
        QVERIFY(host.box->Inner()->hasFocus());
        // Starts as false, so the test also fails if EnterClick is never raised.
        bool focusStillHereInHandler = false;
        connect(host.box, &UsrText::EnterClick, [&] { focusStillHereInHandler = host.box->Inner()->hasFocus(); });
        QTest::keyClick(host.box->Inner(), Qt::Key_Return);
        QVERIFY(focusStillHereInHandler);
        // Keeps processing events until the posted Tab has moved the focus to the next box in tab
        // order.
        QTRY_VERIFY(host.after->hasFocus());
    }

    // With the tint on, gaining focus shows the focus colour and losing it sets the system window
    // background, in the property as well as on screen. With the tint off, BackColor stays through
    // both steps.
    void focusTintAndSelection() {
        Host host;
        const QColor systemBackground = ColorFromValue(SystemWindowBackground);
        host.box->SetText("abc");
        host.box->SetBackColor(0x000000FF);
        host.box->setFocus();
        QCOMPARE(host.base(), ColorFromValue(UsrText::DefaultFocusColor));
        QCOMPARE(host.box->Inner()->selectedText(), QString("abc"));
        host.after->setFocus();
        QCOMPARE(host.base(), systemBackground);  // the earlier BackColor is not restored
        QCOMPARE(host.box->BackColor(), SystemWindowBackground);

        // Style 0 leaves the text unselected on focus, while the default style used above selects
        // all of it.
        host.box->SetisStyle(0);
        host.box->setFocus();
        QCOMPARE(host.box->Inner()->selectedText(), QString());
        host.after->setFocus();

        host.box->SetisChangeColorGetFocus(false);
        host.box->SetBackColor(0x0000FF00);
        host.box->setFocus();
        QCOMPARE(host.base(), QColor(0, 0xFF, 0));
        host.after->setFocus();
        QCOMPARE(host.base(), QColor(0, 0xFF, 0));
    }

    // A height of 120 twips is raised to 300 while the width of 2000 is kept. A height of 900 is
    // above the minimum and is taken as asked. The inner line edit fills the control in both
    // cases.
    void heightHasAMinimum() {
        Host host;
        host.box->resize(TwipsToPixels(2000), TwipsToPixels(120));
        QCOMPARE(host.box->height(), TwipsToPixels(300));
        QCOMPARE(host.box->Inner()->geometry(), QRect(0, 0, TwipsToPixels(2000), TwipsToPixels(300)));
        host.box->resize(TwipsToPixels(1000), TwipsToPixels(900));
        QCOMPARE(host.box->Inner()->geometry(), QRect(0, 0, TwipsToPixels(1000), TwipsToPixels(900)));
    }

    void persistedSettings() {
        Host host;
        PropertyBag defaults;
        host.box->WriteProperties(defaults);
        // Settings still at their defaults are not written, so an untouched control leaves the bag
        // empty.
        QCOMPARE(defaults.Names(), QStringList());

        QStringList notified;
        connect(host.box, &UsrText::PropertyChanged, [&](const QString& name) { notified << name; });
        host.box->SetisNumber(true);
        host.box->SetText("12");
        host.box->SetAlignment(1);
        host.box->SetisStyle(0);
        host.box->SetBackColor(0x00112233);
        // SetisNumber was called first but raises no PropertyChanged; the other four setters do,
        // in call order.
        QCOMPARE(notified, QStringList({"Text", "Alignment", "isStyle", "BackColor"}));

        PropertyBag saved;
        host.box->WriteProperties(saved);
        // The names follow the order in which WriteProperties stores them, not the order of the
        // setter calls: BackColor was set last and comes first.
        QCOMPARE(saved.Names(), QStringList({"BackColor", "Alignment", "Text", "isStyle", "IsNumber"}));

        // Has a parent but lives on the stack. Being declared after host, it is destroyed first
        // and leaves the parent's child list, so it is not deleted twice.
        UsrText restored(&host.window);
        restored.ReadProperties(saved);
        QCOMPARE(restored.Text(), QString("12"));
        QCOMPARE(restored.Alignment(), 1);
        QCOMPARE(restored.isStyle(), 0);
        QVERIFY(restored.isNumber());
        QCOMPARE(restored.BackColor(), 0x00112233u);
        // The focus colour, the tint switch and the font were not in the bag, so reading has to
        // fall back to the defaults, with the font taken from the parent window.
        QCOMPARE(restored.isColorGetFocus(), UsrText::DefaultFocusColor);
        QVERIFY(restored.isChangeColorGetFocus());
        QCOMPARE(restored.Font(), host.window.font());
    }

    void otherEventsReachTheHost() {
        Host host;
        QStringList events;
        connect(host.box, &UsrText::Click, [&] { events << "Click"; });
        connect(host.box, &UsrText::DblClick, [&] { events << "DblClick"; });
        connect(host.box, &UsrText::MouseDown,
                [&](int b, int, float, float) { events << QString("MouseDown %1").arg(b); });
        connect(host.box, &UsrText::MouseUp, [&](int b, int, float, float) { events << QString("MouseUp %1").arg(b); });
        connect(host.box, &UsrText::KeyDown, [&](int& k, int& s) { events << QString("KeyDown %1 %2").arg(k).arg(s); });
        connect(host.box, &UsrText::KeyUp, [&](int& k, int& s) { events << QString("KeyUp %1 %2").arg(k).arg(s); });
        QTest::mouseClick(host.box->Inner(), Qt::LeftButton);
        QTest::mouseDClick(host.box->Inner(), Qt::LeftButton);
        // Expected at the host as key code 36 for Home with 1 for Shift, not as Qt's own key and
        // modifier values.
        QTest::keyClick(host.box->Inner(), Qt::Key_Home, Qt::ShiftModifier);
        // Only the single click is checked in exact order. The double click adds mouse events of
        // its own, so the later entries are only looked up.
        QCOMPARE(events.mid(0, 3), QStringList({"MouseDown 1", "MouseUp 1", "Click"}));
        QVERIFY(events.contains("DblClick"));
        QVERIFY(events.contains("KeyDown 36 1"));
        QVERIFY(events.contains("KeyUp 36 1"));
    }
};

// The test class is defined in a source file, so its moc output has to be included below for the
// slots to be found.
QTEST_MAIN(TestUsrText)
#include "tst_usrtext.moc"
