/*
 * Drives the category windows through the main frame as a user would: a menu action opens the
 * window, list items and buttons are clicked, and the table, the list, the messages and the
 * toolbar's state are compared afterwards. ScriptedToolkit answers the message boxes from a queue,
 * so a test puts its answers in before the click that raises them. ProgramFolder holds the
 * database, and writes through it after the window is open stand for another workstation. A test's
 * first rows must be written before open, since the list is loaded then.
 */
#include "app/FormCatalog.h"
#include "app/mdiFrm.h"
#include "base/forms/FormTag.h"
#include "base/forms/Twips.h"
#include "tests/categories/RecordRows.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedToolkit.h"
#include "ui/usrBar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

// The category windows in the real frame, opened from the menu.
class TestCategoryWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // Shared by the frame and the test: the windows work on its database, while the test reads and
    // writes the same tables through exec and scalar.
    std::unique_ptr<ProgramFolder> program_;
    std::unique_ptr<mdiFrm> frame_;
    // Belongs to frame_ and dies with it, so it must not be used once the frame is replaced or
    // reset.
    QWidget* window_ = nullptr;

    // A second call within a test replaces the frame, and with it the earlier window, so the list
    // is loaded afresh. A failed QVERIFY in here leaves only this helper; the calling test goes
    // on.
    void open(const char* menuItem) {
        frame_ = std::make_unique<mdiFrm>();
        RegisterForms(*frame_);
        frame_->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
        frame_->findChild<QAction*>(menuItem)->trigger();
        window_ = frame_->OpenChild(menuItem);
        QVERIFY(window_);
    }
    QLineEdit* nameBox() { return window_->findChild<QLineEdit*>("txtClassName"); }
    QListWidget* list() { return window_->findChild<QListWidget*>("lvw"); }
    // Goes through QPushButton::click, which does nothing on a disabled button, so the button must
    // be enabled in the window's present state.
    void click(const char* button) { window_->findChild<QPushButton*>(button)->click(); }
    // Each item as key=name. The key comes from the item's user data and is the id with an a
    // before it, so category 1 reads a1=黄河.
    QStringList items() {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->data(Qt::UserRole).toString() + "=" + list()->item(i)->text();
        return texts;
    }
    // Takes the first item with exactly this text. Where two categories share a name, use clickRow
    // to reach the second.
    void clickItem(const QString& text) {
        const auto found = list()->findItems(text, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        clickRow(list()->row(found.first()));
    }
    void clickRow(int row) {
        list()->setCurrentRow(row);
        // Setting the current row does not emit itemClicked, which Qt sends for mouse clicks, so
        // the signal is emitted by hand.
        emit list()->itemClicked(list()->item(row));
    }
    // The save may raise message boxes before it returns, so their answers must already be queued
    // when this is called.
    void rename(const QString& from, const QString& to) {
        clickItem(from);
        click("IsBEdit");
        nameBox()->setText(to);
        click("IsBSave");
    }
    void add(const QString& name) {
        click("IsBAddNew");
        nameBox()->setText(name);
        click("IsBSave");
    }
    QString table(const QString& name = "tblClass") {
        // The records come in the order the table delivers them, unsorted, and a NULL name shows
        // as empty instead of dropping its record from the text.
        return program_->scalar("SELECT group_concat(id || ':' || coalesce(" + TablesOf(name).nameField +
                                ", ''), ' ') FROM " + name);
    }
    // The tables of the window a menu item opens.
    static CategoryTables tablesOf(const QString& menuItem) {
        return TablesOf(menuItem == "mnuClass" ? "tblClass" : "tblSubject");
    }
    // As the tests below use it, 0 is browsing, 1 adding and 2 editing.
    int state() { return static_cast<int>(window_->findChild<usrBar*>("usrBar1")->CurrentSate()); }

private slots:
    // The frame is not built here, so that a test can still change the tables before open loads
    // them.
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
    }
    void cleanup() {
        // The frame goes first, so its windows are destroyed while the program folder and the
        // toolkit they work with still exist.
        frame_.reset();
        window_ = nullptr;
        program_.reset();
        toolkit_.reset();
    }

    void listsTheCategories() {
        open("mnuClass");
        QCOMPARE(window_->windowTitle(), QString("泥沙信息管理"));
        QCOMPARE(window_->findChild<QLabel*>("Label1")->text(), QString("泥沙名称"));
        // Until an item is clicked the box shows this text and not the name of a category.
        QCOMPARE(nameBox()->text(), QString("ClassName"));
        QCOMPARE(Tag(nameBox()), QString("1"));
        QCOMPARE(items(), QStringList({"a1=黄河", "a2=长江"}));
        QVERIFY(!list()->item(0)->icon().isNull());
        clickItem("长江");
        QCOMPARE(nameBox()->text(), QString("长江"));
        // A click stores the id of the chosen category in the window's tag.
        QCOMPARE(Tag(window_), QString("2"));
        // Chosen again from the menu: the same window, brought forward.
        frame_->findChild<QAction*>("mnusj")->trigger();
        frame_->findChild<QAction*>("mnuClass")->trigger();
        QCOMPARE(frame_->InnerArea()->activeSubWindow()->widget(), window_);

        open("mnuSubject");
        QCOMPARE(window_->windowTitle(), QString("水温信息管理"));
        QCOMPARE(window_->findChild<QLabel*>("Label1")->text(), QString("水温名称"));
        QCOMPARE(items(), QStringList({"a1=河道", "a2=水库"}));
    }

    void recordsSharingAnIdShowOnce() {
        // Adds a second record with id 2. The list shows the first one delivered, 长江, and passes
        // over this one.
        program_->exec("INSERT INTO tblClass VALUES (2, '重复的')");
        open("mnuClass");
        QCOMPARE(items(), QStringList({"a1=黄河", "a2=长江"}));
    }

    void newIds_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty table") << "" << QStringList{"甲"} << "1:甲";
        QTest::newRow("last id plus one after a delete") << "(1,'a'),(2,'b')" << QStringList{"c"} << "1:a 2:b 3:c";
        QTest::newRow("delivered as 5, 2") << "(5,'a'),(2,'b')" << QStringList{"c"} << "5:a 2:b 3:c";
        // 3 and 4 follow from the last id, 2. The next would be 5, which the first record holds,
        // so e gets 6.
        QTest::newRow("5, 2 and later adds never repeat an id")
            << "(5,'a'),(2,'b')" << QStringList{"c", "d", "e"} << "5:a 2:b 3:c 4:d 6:e";
    }
    void newIds() {
        QFETCH(QString, rows);
        QFETCH(QStringList, added);
        QFETCH(QString, expected);
        program_->exec("DELETE FROM tblClass");
        if (!rows.isEmpty())
            program_->exec("INSERT INTO tblClass VALUES " + rows);
        open("mnuClass");
        for (const QString& name : added)
            add(name);
        QCOMPARE(table(), expected);
        // The number of records is found by splitting at blanks, which works as long as no name in
        // these rows contains one.
        QCOMPARE(list()->count(), expected.split(' ').size());
        QCOMPARE(state(), 0);
    }

    void addingAfterAnotherWorkstationWrote_data() {
        QTest::addColumn<QString>("otherWrites");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("messages");
        QTest::newRow("a new category there") << "INSERT INTO tblClass VALUES (3, '珠江')"
                                              << "1:黄河 2:长江 3:珠江 4:淮河" << 0;
        QTest::newRow("the same name there") << "INSERT INTO tblClass VALUES (3, '淮河')"
                                             << "1:黄河 2:长江 3:淮河" << 1;
        QTest::newRow("the last one gone") << "DELETE FROM tblClass WHERE id = 2"
                                           << "1:黄河 2:淮河" << 0;
    }
    void addingAfterAnotherWorkstationWrote() {
        QFETCH(QString, otherWrites);
        QFETCH(QString, expected);
        QFETCH(int, messages);
        open("mnuClass");
        program_->exec(otherWrites);  // after the list was loaded
        // An answer is queued just for the row that expects the duplicate message.
        if (messages)
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        add("淮河");
        QCOMPARE(table(), expected);
        QCOMPARE(toolkit_->count("MsgBox"), messages);
        // The list has to match the table after the save, so it also shows what the other
        // workstation added or removed: four items in the first case.
        QCOMPARE(items().size(), expected.split(' ').size());
        QCOMPARE(state(), 0);
    }

    void renameChangesOnlyTheChosenRecord() {
        program_->exec("INSERT INTO tblClass VALUES (2, '重复的')");
        open("mnuClass");
        // A record is filed under 长江, so the rename asks whether it should follow. No leaves the
        // record and still renames the category.
        toolkit_->msgBoxAnswers << Toolkit::No;
        rename("长江", "汉江");
        QCOMPARE(table(), QString("1:黄河 2:汉江 2:重复的"));
        QCOMPARE(items(), QStringList({"a1=黄河", "a2=汉江"}));
    }

    void refusedRenameIsShownAndDropped() {
        open("mnuClass");
        program_->exec("UPDATE tblClass SET 泥沙名称 = '扬子江' WHERE id = 2");  // after the list was loaded
        // Yes answers the question about the records, Ok closes the error message that follows it.
        toolkit_->msgBoxAnswers << Toolkit::Yes << Toolkit::Ok;
        rename("长江", "汉江");
        QCOMPARE(toolkit_->count("MsgBox"), 2);
        QVERIFY2(toolkit_->messages().value(1).contains("其他用户或程序"), qPrintable(toolkit_->messages().value(1)));
        QCOMPARE(state(), 2);  // still editing, for another try
        QCOMPARE(table(), QString("1:黄河 2:扬子江"));
        // The records it would have carried are as they were, without history.
        QCOMPARE(RecordCategories(*program_, "泥沙"), QString("黄河 黄河 长江"));
        QCOMPARE(HistoryRows(*program_, "泥沙"), QString());
        // The refused rename was dropped: the next write does not carry it along.
        click("IsBCancel");
        clickItem("黄河");
        // The delete asks its own question, the third message of this test.
        toolkit_->msgBoxAnswers << Toolkit::Yes;
        click("IsBDelData");
        QCOMPARE(toolkit_->count("MsgBox"), 3);
        // Had the refused rename stayed pending, record 2 could now read 汉江.
        QCOMPARE(table(), QString("2:扬子江"));
    }

    // Renaming a category that records name asks once whether they follow;
    // Yes changes their 类别 with the rename, each change in the history.
    void renameAsksWhetherTheRecordsFollow_data() {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("categories");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("history");
        QTest::newRow("sediment, yes") << "mnuClass"
                                       << "黄河"
                                       << "黄河干流" << int(Toolkit::Yes)
                                       << "有 2 条记录属于类别“黄河”,是否同时改为“黄河干流”?"
                                       << "1:黄河干流 2:长江 3:珠江"
                                       << "黄河干流 黄河干流 长江"
                                       << "修改:1:黄河 修改:2:黄河";
        QTest::newRow("sediment, no") << "mnuClass"
                                      << "黄河"
                                      << "黄河干流" << int(Toolkit::No)
                                      << "有 2 条记录属于类别“黄河”,是否同时改为“黄河干流”?"
                                      << "1:黄河干流 2:长江 3:珠江"
                                      << "黄河 黄河 长江"
                                      << "";
        QTest::newRow("water temperature, yes")
            << "mnuSubject"
            << "水库"
            << "湖泊" << int(Toolkit::Yes) << "有 1 条记录属于类别“水库”,是否同时改为“湖泊”?"
            << "1:河道 2:湖泊"
            << "河道 河道 湖泊"
            << "修改:3:水库";
        // The 0 stands for no question: no answer is queued and no message is expected.
        QTest::newRow("no record names it: no question") << "mnuClass"
                                                         << "珠江"
                                                         << "西江" << 0 << ""
                                                         << "1:黄河 2:长江 3:西江"
                                                         << "黄河 黄河 长江"
                                                         << "";
    }
    void renameAsksWhetherTheRecordsFollow() {
        QFETCH(QString, menuItem);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QString, categories);
        QFETCH(QString, records);
        QFETCH(QString, history);
        program_->exec("INSERT INTO tblClass VALUES (3, '珠江')");
        // The pointer from qPrintable lives until the end of this statement, which is long enough
        // because open does not keep it.
        open(qPrintable(menuItem));
        if (answer)
            toolkit_->msgBoxAnswers << answer;
        // The answer has to be in the queue by now, since the question comes up during the save.
        rename(from, to);
        QCOMPARE(toolkit_->count("MsgBox"), answer ? 1 : 0);
        if (answer)
            QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({question, "36", "-"}));
        const QString recordTable = tablesOf(menuItem).records;
        QCOMPARE(table(tablesOf(menuItem).categories), categories);
        QCOMPARE(RecordCategories(*program_, recordTable), records);
        QCOMPARE(HistoryRows(*program_, recordTable), history);
        QCOMPARE(state(), 0);
    }

    // A rename to a name another category holds gets the addition's
    // message, asks nothing about records and writes nothing.
    void renameToAnExistingNameIsRefused_data() {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("sediment") << "mnuClass"
                                  << "长江"
                                  << "黄河"
                                  << "您选择的泥沙信息重复";
        QTest::newRow("water temperature") << "mnuSubject"
                                           << "水库"
                                           << "河道"
                                           << "您选择的水温信息重复";
    }
    void renameToAnExistingNameIsRefused() {
        QFETCH(QString, menuItem);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        open(qPrintable(menuItem));
        const QString tableName = tablesOf(menuItem).categories;
        const QString before = table(tableName);
        const QString recordTable = tablesOf(menuItem).records;
        const QString recordsBefore = RecordCategories(*program_, recordTable);
        // One answer for one message. The category renamed here has a record, so a question about
        // it would come up as well if the taken name were not found first.
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        rename(from, to);
        QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({message, "64", "-"}));
        QCOMPARE(toolkit_->count("MsgBox"), 1);
        // Unlike a rename that fails in the database, which stays in editing, a duplicate name
        // ends the edit.
        QCOMPARE(state(), 0);  // back to browse, nothing stored
        QCOMPARE(table(tableName), before);
        QCOMPARE(RecordCategories(*program_, recordTable), recordsBefore);
        QCOMPARE(HistoryRows(*program_, recordTable), QString());
    }

    // Deleting a category that records name says how many and what becomes
    // of them; No deletes nothing, Yes the category alone.
    void deleteAsksWithTheRecordCount_data() {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected");
        // Shared by the Yes and the No row, as the question must not depend on the answer. Records
        // 1 and 2 give the count.
        const QString huanghe =
            "有 2 条记录属于类别“黄河”。删除类别不会删除这些记录,它们的类别仍写着“黄河”,"
            "但不能再按这个类别选到它们。是否删除?";
        QTest::newRow("sediment, yes") << "mnuClass"
                                       << "黄河" << int(Toolkit::Yes) << huanghe << "2:长江";
        QTest::newRow("sediment, no") << "mnuClass"
                                      << "黄河" << int(Toolkit::No) << huanghe << "1:黄河 2:长江";
        QTest::newRow("water temperature, yes")
            << "mnuSubject"
            << "水库" << int(Toolkit::Yes)
            << "有 1 条记录属于类别“水库”。删除类别不会删除这些记录,它们的类别仍写着“水库”,"
               "但不能再按这个类别选到它们。是否删除?"
            << "1:河道";
    }
    void deleteAsksWithTheRecordCount() {
        QFETCH(QString, menuItem);
        QFETCH(QString, name);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QString, expected);
        open(qPrintable(menuItem));
        const QString recordTable = tablesOf(menuItem).records;
        const QString recordsBefore = RecordCategories(*program_, recordTable);
        clickItem(name);
        toolkit_->msgBoxAnswers << answer;
        click("IsBDelData");
        QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({question, "36", "-"}));
        QCOMPARE(toolkit_->count("MsgBox"), 1);
        QCOMPARE(table(tablesOf(menuItem).categories), expected);
        // Holds for both answers: even after Yes the records keep the name of the deleted
        // category.
        QCOMPARE(RecordCategories(*program_, recordTable), recordsBefore);
        QCOMPARE(HistoryRows(*program_, recordTable), QString());
    }

    // Two categories of one name, as an older program could leave them: the
    // chosen one goes, the other keeps the records, so the plain question.
    void deleteRemovesOnlyTheChosenOfTwoOfOneName() {
        program_->exec("INSERT INTO tblClass VALUES (3, '黄河')");
        open("mnuClass");
        QCOMPARE(items(), QStringList({"a1=黄河", "a2=长江", "a3=黄河"}));
        // Chosen by row, since looking for the text 黄河 would find the first item, which is id 1.
        clickRow(2);
        toolkit_->msgBoxAnswers << Toolkit::Yes;
        click("IsBDelData");
        // No count appears although two records are filed under 黄河: category 1 keeps the name, so
        // none of them is left without a category.
        QCOMPARE(toolkit_->messages(), QStringList{"您确定要删除 名称:黄河 的信息?"});
        QCOMPARE(table(), QString("1:黄河 2:长江"));
        QCOMPARE(items(), QStringList({"a1=黄河", "a2=长江"}));
    }

    void deletingTheLastAndAddingReusesItsId() {
        program_->exec("INSERT INTO tblClass VALUES (3, '丙')");
        open("mnuClass");
        clickItem("丙");
        toolkit_->msgBoxAnswers << Toolkit::Yes;
        click("IsBDelData");
        QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({"您确定要删除 名称:丙 的信息?", "36", "-"}));
        // With 3 deleted the last id is 2, so the new category gets 3 again.
        add("丁");
        QCOMPARE(table(), QString("1:黄河 2:长江 3:丁"));
    }

    void duplicatesByExactTextOnly() {
        open("mnuClass");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        add("黄河");
        QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({"您选择的泥沙信息重复", "64", "-"}));
        QCOMPARE(state(), 0);  // back to browse, nothing stored
        QCOMPARE(table(), QString("1:黄河 2:长江"));
        // The trailing blank is kept and makes this a new name, stored under id 3 without a
        // message.
        add("黄河 ");
        program_->exec("INSERT INTO tblClass VALUES (9, 'abc')");
        // Opens a new frame, whose list includes the row just inserted. The last id is now 9, so
        // ABC gets 10.
        open("mnuClass");
        add("ABC");
        QCOMPARE(table(), QString("1:黄河 2:长江 3:黄河  9:abc 10:ABC"));
        // The toolkit outlives both frames, so this counts the whole test: the first 黄河 was
        // refused, the other two names were not.
        QCOMPARE(toolkit_->count("MsgBox"), 1);
    }

    void waterTemperatureDuplicateMessage() {
        open("mnuSubject");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        add("水库");
        QCOMPARE(toolkit_->messages(), QStringList{"您选择的水温信息重复"});
    }

    void editAndSaveWithoutAClickChangesNothing() {
        open("mnuClass");
        // No item was clicked, so no category is chosen for the edit. The save writes nothing,
        // raises no message and goes back to browsing.
        click("IsBEdit");
        nameBox()->setText("新名字");
        click("IsBSave");
        QCOMPARE(table(), QString("1:黄河 2:长江"));
        QCOMPARE(state(), 0);
        QCOMPARE(list()->count(), 2);
    }

    void emptyNameIsRequired() {
        open("mnuClass");
        click("IsBAddNew");
        QCOMPARE(nameBox()->text(), QString());
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        click("IsBSave");
        QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args, QStringList({"必填项,不允许为空!", "64", "-"}));
        // The refused save stays in adding, so the name can be filled in and saved without
        // pressing the add button again.
        QCOMPARE(state(), 1);
        nameBox()->setText("新的");
        click("IsBSave");
        QCOMPARE(state(), 0);
        QCOMPARE(table(), QString("1:黄河 2:长江 3:新的"));
    }

    // The two windows differ after No: the sediment list keeps its current item, while the water
    // temperature list is loaded again and has none.
    void declinedDelete_data() {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<bool>("selectionKept");
        QTest::newRow("sediment does nothing") << "mnuClass" << true;
        QTest::newRow("water temperature reloads") << "mnuSubject" << false;
    }
    void declinedDelete() {
        QFETCH(QString, menuItem);
        QFETCH(bool, selectionKept);
        open(qPrintable(menuItem));
        clickItem(list()->item(1)->text());
        toolkit_->msgBoxAnswers << Toolkit::No;
        click("IsBDelData");
        QCOMPARE(list()->count(), 2);
        QCOMPARE(list()->currentItem() != nullptr, selectionKept);
    }

    void deleteANameNoRecordHas() {
        open("mnuClass");
        toolkit_->msgBoxAnswers << Toolkit::Yes;
        // Nothing was clicked, so the question quotes the box's initial text. Even after Yes
        // nothing is deleted.
        click("IsBDelData");  // the box still says ClassName
        QCOMPARE(toolkit_->messages(), QStringList{"您确定要删除 名称:ClassName 的信息?"});
        QCOMPARE(table(), QString("1:黄河 2:长江"));
        QCOMPARE(list()->count(), 2);
    }

    void resizeRule() {
        open("mnuClass");
        // QMdiArea wraps the window in a QMdiSubWindow. The sizes below are set on that wrapper,
        // frame included, and not on the window itself.
        auto* sub = qobject_cast<QMdiSubWindow*>(window_->parentWidget());
        sub->resize(TwipsToPixels(8235), TwipsToPixels(5355));
        // The list is 500 twips narrower and 1120 lower than the subwindow: 8235 - 500 = 7735 and
        // 5355 - 1120 = 4235.
        QCOMPARE(list()->width(), TwipsToPixels(7735));
        QCOMPARE(list()->height(), TwipsToPixels(4235));
        QCOMPARE(list()->x(), TwipsToPixels(240));
        auto* bar = window_->findChild<usrBar*>("usrBar1");
        QCOMPARE(list()->y(), bar->y() + bar->height());
        QCOMPARE(bar->size(), QSize(TwipsToPixels(4935), TwipsToPixels(305)));
        const QSize before = list()->size();
        // By the same rule the list would get -200 by -520 twips, so it keeps its former size.
        sub->resize(TwipsToPixels(300), TwipsToPixels(600));  // too small: passed over
        QCOMPARE(list()->size(), before);
    }

    void windowsOpenedLaterOfferTheNewList() {
        open("mnuClass");
        add("珠江");
        // Opened after the category was added, since its combo box is expected to list 珠江 too.
        frame_->findChild<QAction*>("mnusj")->trigger();
        auto* combo = frame_->OpenChild("mnusj")->findChild<QComboBox*>("comSubject");
        QStringList names;
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        QCOMPARE(names, QStringList({"黄河", "长江", "珠江"}));
    }

    void closeButtonClosesTheWindow() {
        open("mnuSubject");
        click("IsBClose");
        // The window may be gone only after events have been processed, so the check is repeated
        // while the event loop runs, until OpenChild returns null or the time is up.
        QTRY_VERIFY(!frame_->OpenChild("mnuSubject"));
    }
};

// The tests show real widgets, so they need the full QApplication this macro creates.
QTEST_MAIN(TestCategoryWindow)
#include "tst_categorywindow.moc"
