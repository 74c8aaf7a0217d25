/*
 * Runs the 泥沙 and 水温 record editors as a user would and compares three places: the fields, the
 * status label and the rows in the database. For each test init() makes a scripted toolkit and a
 * program folder, a helper then creates, loads and shows the editor, and cleanup() takes all three
 * down. Message boxes are answered from the toolkit's queue, so answers are queued before the
 * click that needs them. The history window is a real modal one and is handled by a callback armed
 * before it opens. SQL run through program_ serves both to check what was written and to play
 * another program changing the data.
 */
#include "app/FormCatalog.h"
#include "app/mdiFrm.h"
#include "base/forms/Twips.h"
#include "records/RecordEditors.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "tests/support/TypeText.h"
#include "tests/support/WhenModal.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

// The coefficient editors on a temporary prepared database, driven through
// their buttons, keys and fields.
class TestRecordEditor : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<ProgramFolder> program_;
    // Declared last, so that it is destroyed first even if cleanup() has not run.
    std::unique_ptr<RecordEditor> editor_;

    template <typename T>
    T* control(const QString& name) {
        return NamedChild<T>(editor_.get(), name);
    }
    // The slot is the number in the control's name. In the 泥沙 editor the tests use 0 for the ID, 1
    // for A, 2 for B, 6 for U, 7 for 类别 and 8 for 名称.
    QLineEdit* field(int slot) { return control<QLineEdit>(QString("txtFields(%1)").arg(slot)); }
    QString status() { return control<QLabel>("lblStatus")->text(); }
    void click(const char* name) { control<QPushButton>(name)->click(); }
    // Takes ownership of the editor. Load comes before showing because the tests expect the first
    // record to be in the fields as soon as the window is up.
    void open(RecordEditor* editor) {
        editor_.reset(editor);
        QVERIFY(editor_->Load());
        QVERIFY(ShowActive(editor_.get()));
    }
    void openSediment() { open(new frm泥沙); }
    // Selecting everything first makes the typed text replace the old content; otherwise 2411
    // would be added to the 2400 already there.
    void type(int slot, const QString& text) {
        field(slot)->setFocus();
        field(slot)->selectAll();
        TypeText(field(slot), text);
    }
    // The expected lists in the tests follow the order given here. cmdHistory and cmdCalibrate are
    // left out and have tests of their own.
    QStringList visibleButtons() {
        return VisibleOf(editor_.get(),
                         {"cmdAdd", "cmdUpdate", "cmdEdit", "cmdCancel", "cmdDelete", "cmdRefresh", "cmdClose"});
    }

    // Edit, Update; Edit, Update: two earlier versions of record 1.
    void editATwice() {
        // Must start on record 1, as it is after opening. A goes from 2400 to 2411 to 2422, so the
        // history keeps 2400 and 2411 while the table holds 2422.
        for (const char* value : {"2411", "2422"}) {
            click("cmdEdit");
            type(1, value);
            click("cmdUpdate");
        }
    }
    // Opens 历史, lets check look at the window, then presses the button named.
    void inHistory(const std::function<void(QWidget*)>& check, const char* press) {
        // Stays false if no window came up. Without it a history button that does nothing would
        // skip every check in the callback and still pass.
        bool seen = false;
        // Armed before the click, because the click does not return until the modal window has
        // closed.
        AnswerModal(check, press, seen);
        click("cmdHistory");
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());
    }
    // Every cell of the row needs an item: QTableWidget::item returns null for a cell never
    // filled.
    static QStringList rowTexts(QTableWidget* grid, int row) {
        QStringList texts;
        for (int c = 0; c < grid->columnCount(); ++c)
            texts << grid->item(row, c)->text();
        return texts;
    }

private slots:
    // Qt Test calls this before each test and each data row, so no row sees records changed by
    // another.
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
    }
    // The editor goes first, so that it never outlives the folder whose database it has open or
    // the toolkit that takes its calls.
    void cleanup() {
        editor_.reset();
        program_.reset();
        toolkit_.reset();
    }

    void controlsAtOpening() {
        openSediment();
        QCOMPARE(editor_->windowTitle(), QString("泥沙"));
        QCOMPARE(editor_->objectName(), QString("frm泥沙"));
        QCOMPARE(visibleButtons(), QStringList({"cmdAdd", "cmdEdit", "cmdDelete", "cmdRefresh", "cmdClose"}));
        // The ID box is hidden but filled, and other tests read the current record's ID from it.
        QVERIFY(!field(0)->isVisibleTo(editor_.get()));
        QCOMPARE(field(0)->text(), QString("1"));
        QCOMPARE(field(5)->text(), QString("0.8"));
        QCOMPARE(field(7)->text(), QString("黄河"));
        QCOMPARE(control<QLabel>("lblLabels(7)")->text(), QString("类别:"));
        QCOMPARE(field(7)->geometry(), TwipsRect(2040, 2300, 3135, 285));
        auto* combo = control<QComboBox>("comSubject");
        QCOMPARE(combo->count(), 2);
        // The drop-down lies over the category's text box: it covers the box's top left corner and
        // reaches beyond its right edge.
        QVERIFY(combo->geometry().contains(field(7)->geometry().topLeft()));
        QVERIFY(combo->geometry().right() > field(7)->geometry().right());  // the arrow stays visible
        auto* grid = control<QTableView>("grdDataGrid");
        // Three prepared records; the nine columns are ID, 类别, 名称 and the six coefficients.
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->model()->columnCount(), 9);
        QCOMPARE(grid->y(), TwipsToPixels(2940));
        // Cells cannot be edited in place, so a change has to go through the fields and their
        // buttons.
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(status(), QString());  // no move requested yet
    }

    void waterTemperatureEditor() {
        open(new frm水温);
        QCOMPARE(editor_->windowTitle(), QString("水温"));
        QCOMPARE(control<QComboBox>("ComClass")->count(), 2);
        QCOMPARE(field(1)->text(), QString("5"));
        QCOMPARE(field(2)->text(), QString("100"));
        // This editor has only two coefficients. findChild is used because it plainly returns null
        // for a control that is not there.
        QVERIFY(!editor_->findChild<QLineEdit*>("txtFields(3)"));
        QCOMPARE(field(7)->geometry(), TwipsRect(2040, 1095, 3255, 285));
    }

    void emptyTable() {
        // Emptied before the editor opens, so that Load itself has to cope with a table without
        // rows.
        program_->exec("DELETE FROM 泥沙");
        openSediment();
        QCOMPARE(field(1)->text(), QString());
        // Next and Previous keep quiet on an empty table, while First and Last each show a
        // message; hence two queued answers below.
        click("cmdNext");
        click("cmdPrevious");
        QCOMPARE(toolkit_->calls.size(), 0);  // silent, no beep
        toolkit_->msgBoxAnswers << Toolkit::Ok << Toolkit::Ok;
        click("cmdFirst");
        click("cmdLast");
        QCOMPARE(toolkit_->count("MsgBox"), 2);
        // mid(1) leaves out the message text, which is checked by itself on the next line.
        QCOMPARE(toolkit_->callsOf("MsgBox")[0].args.mid(1), QStringList({"0", "Veradun"}));
        QVERIFY(toolkit_->messages()[0].contains("没有记录"));
    }

    void navigationBeepsAtBothEnds() {
        openSediment();
        // From 1 to 2, then to the last, 3. Next on 3 beeps and stays, and so does Previous on 1,
        // which makes two beeps in all.
        click("cmdNext");
        QCOMPARE(status(), QString("Record: 2"));
        click("cmdLast");
        click("cmdNext");
        QCOMPARE(toolkit_->count("Beep"), 1);
        QCOMPARE(status(), QString("Record: 3"));
        QCOMPARE(field(8)->text(), QString("3号传感器"));
        click("cmdFirst");
        click("cmdPrevious");
        QCOMPARE(toolkit_->count("Beep"), 2);
        QCOMPARE(status(), QString("Record: 1"));
        // A click in the grid is a move as well.
        auto* grid = control<QTableView>("grdDataGrid");
        // Grid rows count from 0 and record positions from 1, so row 1 is Record: 2.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QCOMPARE(status(), QString("Record: 2"));
    }

    void keyTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("startAt");
        QTest::addColumn<QString>("statusAfter");
        // Only Ctrl by itself turns a single step into a jump to the first or last record. Shift
        // or Alt changes nothing, and Ctrl together with Shift is a single step again.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
        QTest::newRow("End") << int(Qt::Key_End) << 0 << 1 << "Record: 3";
        QTest::newRow("Home with Alt") << int(Qt::Key_Home) << alt << 3 << "Record: 1";
        QTest::newRow("Ctrl+Up first") << int(Qt::Key_Up) << ctrl << 3 << "Record: 1";
        QTest::newRow("Ctrl+PageUp first") << int(Qt::Key_PageUp) << ctrl << 3 << "Record: 1";
        QTest::newRow("Up previous") << int(Qt::Key_Up) << 0 << 3 << "Record: 2";
        QTest::newRow("Shift+Up previous") << int(Qt::Key_Up) << shift << 3 << "Record: 2";
        QTest::newRow("Alt+Up previous") << int(Qt::Key_Up) << alt << 3 << "Record: 2";
        // From 3 this goes to 2; taken as plain Ctrl+Up it would have gone to 1.
        QTest::newRow("Ctrl+Shift+Up previous") << int(Qt::Key_Up) << (ctrl | shift) << 3 << "Record: 2";
        QTest::newRow("Ctrl+Down last") << int(Qt::Key_Down) << ctrl << 1 << "Record: 3";
        QTest::newRow("Ctrl+PageDown last") << int(Qt::Key_PageDown) << ctrl << 1 << "Record: 3";
        QTest::newRow("PageDown next") << int(Qt::Key_PageDown) << 0 << 1 << "Record: 2";
        // A key the window does not use leaves the record alone. Record: 2 is already shown by the
        // move to the start position.
        QTest::newRow("other key") << int(Qt::Key_F5) << 0 << 2 << "Record: 2";
    }
    void keyTable() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, startAt);
        QFETCH(QString, statusAfter);
        openSediment();
        // The start is set on the record set, not with keys, so the key under test is the only one
        // pressed.
        editor_->adoPrimaryRS()->SetAbsolutePosition(startAt);
        field(8)->setFocus();
        QTest::keyClick(field(8), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(status(), statusAfter);
    }

    void navigationKeyMovesOnceWhereverTheFocusIs_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("startAt");
        QTest::addColumn<QString>("statusAfter");
        // The grid and the drop-down have arrow key behaviour of their own. Down from 1 must give
        // 2: a result of 3 would mean that both the control and the window had moved the record.
        const QList<int> down{Qt::Key_Down}, downUp{Qt::Key_Down, Qt::Key_Up};
        QTest::newRow("grid Down") << "grdDataGrid" << down << 1 << "Record: 2";
        QTest::newRow("grid Up") << "grdDataGrid" << QList<int>{Qt::Key_Up} << 3 << "Record: 2";
        QTest::newRow("grid End") << "grdDataGrid" << QList<int>{Qt::Key_End} << 1 << "Record: 3";
        QTest::newRow("drop-down Down") << "comSubject" << down << 1 << "Record: 2";
        // Down and Up must cancel out; a key swallowed by the drop-down on the way would leave the
        // record elsewhere.
        QTest::newRow("drop-down Down, Up") << "comSubject" << downUp << 1 << "Record: 1";
        QTest::newRow("drop-down PageDown") << "comSubject" << QList<int>{Qt::Key_PageDown} << 1 << "Record: 2";
    }
    void navigationKeyMovesOnceWhereverTheFocusIs() {
        QFETCH(QString, focused);
        QFETCH(QList<int>, keys);
        QFETCH(int, startAt);
        QFETCH(QString, statusAfter);
        openSediment();
        // All categories in one string, so that an unwanted change in any record shows up in a
        // single comparison at the end.
        const QString categoriesBefore = program_->scalar("SELECT group_concat(类别, ',') FROM 泥沙");
        editor_->adoPrimaryRS()->SetAbsolutePosition(startAt);
        auto* grid = control<QTableView>("grdDataGrid");
        control<QComboBox>("comSubject")->setCurrentIndex(0);  // as after a pick of the first entry
        QWidget* target = control<QWidget>(focused);
        target->setFocus();
        for (const int key : keys)
            QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(status(), statusAfter);
        // Takes the number out of the status, 2 from "Record: 2". It serves as grid row plus one
        // and also as the ID, since the prepared records have the IDs 1 to 3.
        const int position = statusAfter.section(' ', 1).toInt();
        QCOMPARE(grid->currentIndex().row(), position - 1);
        QCOMPARE(field(7)->text(), program_->scalar(QString("SELECT 类别 FROM 泥沙 WHERE ID = %1").arg(position)));
        // Leaving a record writes what is pending in it, so moving to both ends would bring a
        // category changed by the key into the table. The second click also leaves the last
        // record, where one of the rows already stands.
        click("cmdLast");  // whatever became pending is written now
        click("cmdFirst");
        QCOMPARE(program_->scalar("SELECT group_concat(类别, ',') FROM 泥沙"), categoriesBefore);
    }

    void aKeyTheWindowDoesNotUseStillChoosesACategory() {
        openSediment();
        // While editing the window leaves the navigation keys alone, so Down reaches the drop-down
        // and moves it from entry 0 to entry 1, 长江.
        click("cmdEdit");
        auto* combo = control<QComboBox>("comSubject");
        combo->setCurrentIndex(0);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(field(7)->text(), QString("长江"));
        click("cmdUpdate");
        QCOMPARE(program_->scalar("SELECT 类别 FROM 泥沙 WHERE ID = 1"), QString("长江"));
    }

    void gridKeepsTheRecordWhileAddingOrEditing_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("slot");
        QTest::newRow("adding") << "cmdAdd" << 8;
        QTest::newRow("editing") << "cmdEdit" << 8;
    }
    void gridKeepsTheRecordWhileAddingOrEditing() {
        QFETCH(QString, mode);
        QFETCH(int, slot);
        openSediment();
        // ID, name and A of all rows in one string, compared both before and after Cancel.
        const QString fileBefore = program_->scalar("SELECT group_concat(ID || 名称 || A, ',') FROM 泥沙");
        click(qPrintable(mode));
        // The local name hides the method, which is why the calls below are written
        // this->status().
        const QString status = this->status();
        type(slot, "半途");
        auto* grid = control<QTableView>("grdDataGrid");
        const int rowBefore = grid->currentIndex().row();
        // Tries both ways of leaving the row, a click on the third record and then an arrow key in
        // the grid.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 1)).center());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Up);
        // Retries while events are processed, because the grid may be put back on its row only
        // after the key has been handled.
        QTRY_COMPARE(grid->currentIndex().row(), rowBefore);
        // The selection is separate from the current cell; without this a wrong row could stay
        // highlighted while the current one is right.
        for (const QModelIndex& selected : grid->selectionModel()->selectedIndexes())
            QCOMPARE(selected.row(), rowBefore);
        QCOMPARE(this->status(), status);
        QCOMPARE(field(slot)->text(), QString("半途"));
        QCOMPARE(program_->scalar("SELECT group_concat(ID || 名称 || A, ',') FROM 泥沙"), fileBefore);
        click("cmdCancel");
        QCOMPARE(program_->scalar("SELECT group_concat(ID || 名称 || A, ',') FROM 泥沙"), fileBefore);
        // Back in browse mode the grid moves the record again.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 1)).center());
        QCOMPARE(this->status(), QString("Record: 3"));
    }

    void browseTypingIsWrittenWhenTheGridMoves() {
        openSediment();
        type(8, "直接改");
        auto* grid = control<QTableView>("grdDataGrid");
        // Clicking another row moves the record as the buttons do, and so writes what was typed
        // without Edit or Update.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 1)).center());
        QCOMPARE(status(), QString("Record: 2"));
        QCOMPARE(program_->scalar("SELECT 名称 FROM 泥沙 WHERE ID = 1"), QString("直接改"));
    }

    void keysReachTheFocusedControlAndAreIgnoredWhileEditing() {
        openSediment();
        field(8)->setFocus();
        // The cursor starts at 0, so that End has something to do in the text box as well.
        field(8)->setCursorPosition(0);
        QTest::keyClick(field(8), Qt::Key_End);
        QCOMPARE(status(), QString("Record: 3"));
        QCOMPARE(field(8)->cursorPosition(), field(8)->text().size());  // the box got End too
        click("cmdEdit");
        field(8)->setFocus();
        // While editing, these keys neither move the record nor, in the case of Escape, close the
        // window. After Cancel the same Escape closes it.
        for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Escape})
            QTest::keyClick(field(8), key);
        QCOMPARE(status(), QString("编辑记录"));
        QVERIFY(editor_->isVisible());
        click("cmdCancel");
        QTest::keyClick(field(8), Qt::Key_Escape);
        QVERIFY(!editor_->isVisible());
    }

    void addTypeUpdate() {
        openSediment();
        click("cmdAdd");
        QCOMPARE(status(), QString("添加记录"));
        QVERIFY(editor_->isAdding());
        // Add leaves only Update and Cancel to press, and the move buttons are disabled with it,
        // so the unfinished record cannot be left by accident.
        QCOMPARE(visibleButtons(), QStringList({"cmdUpdate", "cmdCancel"}));
        QVERIFY(!control<QPushButton>("cmdNext")->isEnabled());
        QCOMPARE(field(1)->text(), QString());
        type(1, "2450.5");
        type(6, "0.95");
        type(8, "新传感器");
        control<QComboBox>("comSubject")->setCurrentIndex(1);
        // setCurrentIndex called from code does not emit activated, which Qt keeps for a choice
        // made by the user, so the test emits it itself.
        emit control<QComboBox>("comSubject")->activated(1);
        QCOMPARE(field(7)->text(), QString("长江"));
        click("cmdUpdate");
        QCOMPARE(status(), QString("Record: 4"));
        QCOMPARE(visibleButtons(), QStringList({"cmdAdd", "cmdEdit", "cmdDelete", "cmdRefresh", "cmdClose"}));
        // Nobody typed an ID; after Update the box holds the one the new row was given, and the
        // query below finds the row by it.
        QVERIFY(!field(0)->text().isEmpty());
        QCOMPARE(program_->scalar("SELECT A || '|' || U || '|' || 名称 || '|' || 类别 FROM 泥沙 WHERE ID = " +
                                  field(0)->text()),
                 QString("2450.5|0.95|新传感器|长江"));
    }

    void addThenCancel() {
        openSediment();
        // Starts from record 2, so that a return to the record left by Add can be told from a jump
        // to the first.
        click("cmdNext");
        click("cmdAdd");
        type(8, "丢弃");
        click("cmdCancel");
        QCOMPARE(status(), QString("Record: 2"));
        QCOMPARE(field(8)->text(), QString("2号传感器"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙"), QString("3"));
        QVERIFY(!editor_->isAdding());
    }

    void editThenCancel() {
        // Without an earlier Add: back to the first record, changes gone.
        openSediment();
        click("cmdLast");
        click("cmdEdit");
        type(8, "改动");
        click("cmdCancel");
        QCOMPARE(status(), QString("Record: 1"));
        // Comes back to the edited record, to show that its old name is in the record set too and
        // not only in the table.
        editor_->adoPrimaryRS()->MoveLast();
        QCOMPARE(field(8)->text(), QString("3号传感器"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙 WHERE 名称 = '改动'"), QString("0"));

        // After an Add and Update: back to the record current before that Add.
        click("cmdFirst");
        click("cmdNext");
        click("cmdAdd");
        type(8, "新");
        click("cmdUpdate");
        // The Add was pressed on 2 and Update ended on the new record, 4. Edit and Cancel on 4
        // then lead back to 2, not to 4 and not to 1.
        click("cmdLast");
        click("cmdEdit");
        click("cmdCancel");
        QCOMPARE(status(), QString("Record: 2"));
    }

    void editThenUpdateKeepsTheStatus() {
        openSediment();
        click("cmdEdit");
        type(8, "改名");
        click("cmdUpdate");
        // The text still speaks of editing although the mode has ended, so isEditing and not the
        // label tells which mode the editor is in.
        QCOMPARE(status(), QString("编辑记录"));
        QVERIFY(!editor_->isEditing());
        QCOMPARE(program_->scalar("SELECT 名称 FROM 泥沙 WHERE ID = 1"), QString("改名"));
    }

    void textInACoefficientIsRefusedAndTheModeKept() {
        openSediment();
        click("cmdEdit");
        // Refused at Update and not while typing: the text stays in the field, the message names
        // it, and after the correction to 301 the same edit is saved.
        type(2, "abc");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        click("cmdUpdate");
        QVERIFY(toolkit_->messages().value(0).contains("abc"));
        QVERIFY(editor_->isEditing());
        QCOMPARE(visibleButtons(), QStringList({"cmdUpdate", "cmdCancel"}));
        QCOMPARE(field(2)->text(), QString("abc"));
        type(2, "301");
        click("cmdUpdate");
        QVERIFY(!editor_->isEditing());
        QCOMPARE(program_->scalar("SELECT B FROM 泥沙 WHERE ID = 1"), QString("301"));
    }

    void deleteRows_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("middle shows the following") << 2 << "3号传感器";
        QTest::newRow("last shows the new last") << 3 << "2号传感器";
    }
    void deleteRows() {
        QFETCH(int, position);
        QFETCH(QString, shownAfter);
        openSediment();
        editor_->adoPrimaryRS()->SetAbsolutePosition(position);
        // Read before deleting, because afterwards the box holds the ID of the record shown
        // instead.
        const QString id = field(0)->text();
        click("cmdDelete");
        QCOMPARE(field(8)->text(), shownAfter);
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙 WHERE ID = " + id), QString("0"));
        // The editor deletes at once, without a question.
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void deleteTheOnlyRecord() {
        // Leaves only record 1. Its deletion goes through, and the message that follows is the one
        // about having no records.
        program_->exec("DELETE FROM 泥沙 WHERE ID > 1");
        openSediment();
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        click("cmdDelete");
        QCOMPARE(toolkit_->count("MsgBox"), 1);
        QVERIFY(toolkit_->messages()[0].contains("没有记录"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙"), QString("0"));
    }

    void pickingACategoryWhileBrowsing() {
        openSediment();
        auto* combo = control<QComboBox>("comSubject");
        combo->setCurrentIndex(1);
        // As with a real pick, the signal puts the entry into field 7. The table keeps 黄河 until
        // the record is left.
        emit combo->activated(1);
        QCOMPARE(field(7)->text(), QString("长江"));
        QCOMPARE(program_->scalar("SELECT 类别 FROM 泥沙 WHERE ID = 1"), QString("黄河"));
        click("cmdNext");  // leaving the record writes it
        QCOMPARE(program_->scalar("SELECT 类别 FROM 泥沙 WHERE ID = 1"), QString("长江"));
    }

    void refreshShowsAnotherProgramsChange() {
        openSediment();
        // Written past the open editor, which goes on showing its old data until Refresh.
        program_->exec("UPDATE 泥沙 SET 名称 = '别处改的' WHERE ID = 1");
        program_->exec("INSERT INTO 泥沙 (类别, 名称) VALUES ('黄河', '新来的')");
        click("cmdRefresh");
        QCOMPARE(field(8)->text(), QString("别处改的"));
        QCOMPARE(control<QTableView>("grdDataGrid")->model()->rowCount(), 4);
        // Refresh brings in the fourth row but keeps the position, so record 1 is shown again with
        // its new name.
        QCOMPARE(status(), QString("Record: 1"));
    }

    void resizeFigures() {
        openSediment();
        // The controls are placed by the window's outer width, so the frame's share is taken off
        // the size asked for to make that width 6000 twips.
        const int outerExtra = editor_->frameGeometry().width() - editor_->width();
        editor_->resize(TwipsToPixels(6000) - outerExtra, TwipsToPixels(4920));
        // From an outer width of 6000 the label loses 1500, which leaves 4500. Next starts 800
        // before the right edge at 5200, and Last 460 before it at 5540.
        QCOMPARE(control<QLabel>("lblStatus")->width(), TwipsToPixels(4500));
        QCOMPARE(control<QPushButton>("cmdNext")->x(), TwipsToPixels(5200));
        QCOMPARE(control<QPushButton>("cmdLast")->x(), TwipsToPixels(5540));
        auto* grid = control<QTableView>("grdDataGrid");
        // The grid, unlike the label and the buttons, goes by the inner width.
        QCOMPARE(grid->width(), editor_->width());
        const int heightBefore = grid->height();
        editor_->resize(TwipsToPixels(3000), TwipsToPixels(2000));  // too small for the grid
        // When too little height is left the grid keeps the height it had; the label and the
        // status box still follow the window.
        QCOMPARE(grid->height(), heightBefore);
        QCOMPARE(control<QLabel>("lblStatus")->width(), TwipsToPixels(3000) + outerExtra - TwipsToPixels(1500));
        // QRect::bottom is the last pixel row inside the rectangle, hence the minus one for a box
        // that ends at the window's lower edge.
        QCOMPARE(control<QWidget>("picStatBox")->geometry().bottom(), editor_->height() - 1);
    }

    // Qt Test cannot drive mnemonics here (its key events bypass the shortcut
    // map), so this checks what decides Alt+C: both buttons carry it, and
    // only one of them is visible in each mode.
    void altCBelongsToTheVisibleButton() {
        openSediment();
        auto* close = control<QPushButton>("cmdClose");
        auto* cancel = control<QPushButton>("cmdCancel");
        QCOMPARE(close->shortcut(), QKeySequence("Alt+C"));
        QCOMPARE(cancel->shortcut(), QKeySequence("Alt+C"));
        QVERIFY(close->isVisible() && !cancel->isVisible());
        click("cmdAdd");
        QVERIFY(!close->isVisible() && cancel->isVisible());
        click("cmdCancel");
        QVERIFY(close->isVisible() && !cancel->isVisible());
    }

    void closingWhileAddingWritesNothing() {
        openSediment();
        click("cmdAdd");
        type(8, "未完成");
        // Closing drops the unfinished record without a message, and the mouse pointer is given
        // back once.
        editor_->close();
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙"), QString("3"));
        QCOMPARE(toolkit_->count("RestoreDefaultMousePointer"), 1);
    }

    void openedModalFromTheMenu() {
        mdiFrm frame;
        RegisterForms(frame);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QString seen;
        // Set up before the menu entry is triggered, since trigger returns only after the dialog
        // has closed. The callback therefore has to press Close itself.
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<RecordEditor*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->pos(), QPoint(0, 0));
            // Carried out of the callback and compared after trigger, so the test also fails if no
            // dialog ever appeared and the string stayed empty.
            seen = dialog->windowTitle() + ":" + QString::number(dialog->adoPrimaryRS()->RecordCount());
            QCOMPARE(dialog->size(), frame.InnerSize());
            dialog->findChild<QPushButton*>("cmdClose")->click();
        });
        frame.findChild<QAction*>("fmjcsj")->trigger();
        QCOMPARE(seen, QString("水温:3"));
    }

    void historyShowsTheVersionsAndRestoresOne() {
        openSediment();
        editATwice();
        click("cmdNext");
        click("cmdDelete");  // record 2
        // Back to record 1, because the window lists the versions of the current record, while its
        // other table shows deleted ones: here record 2.
        click("cmdFirst");
        inHistory(
            [&](QWidget* dialog) {
                auto* versions = dialog->findChild<QTableWidget*>("grdVersions");
                // The present state and the two earlier versions, newest first: 2422, 2411, 2400.
                QCOMPARE(versions->rowCount(), 3);
                QCOMPARE(rowTexts(versions, 0).mid(1, 1), QStringList({"当前"}));
                // Four columns, from the time to the computer, come before the record's own, so ID
                // is column 4 and A is column 7.
                QCOMPARE(versions->item(0, 7)->text(), QString("2422"));
                // The account depends on the machine the test runs on, so it is read back from the
                // history and only required not to be empty.
                const QString user = program_->scalar("SELECT 用户 FROM 泥沙历史 WHERE 历史ID = 1");
                QVERIFY(!user.isEmpty());
                // mid(1) skips the time, which differs from run to run.
                QCOMPARE(rowTexts(versions, 1).mid(1),
                         QStringList({"修改", user, QSysInfo::machineHostName(), "1", "黄河", "1号传感器", "2411",
                                      "300", "250", "5", "0.8", "1"}));
                QCOMPARE(versions->item(2, 7)->text(), QString("2400"));
                // A is what changed, each time; nothing else is marked.
                for (int row = 0; row < 3; ++row)
                    for (int c = 4; c < versions->columnCount(); ++c)
                        QCOMPARE(versions->item(row, c)->font().bold(), row > 0 && c == 7);
                // The record as it is now is no version to restore.
                versions->selectRow(0);
                QVERIFY(!dialog->findChild<QPushButton*>("cmdRestoreVersion")->isEnabled());
                auto* deleted = dialog->findChild<QTableWidget*>("grdDeleted");
                QCOMPARE(deleted->rowCount(), 1);
                QCOMPARE(rowTexts(deleted, 0)[1], QString("删除"));
                QCOMPARE(rowTexts(deleted, 0)[6], QString("2号传感器"));
                // Selected last, as the restore button is pressed as soon as the callback returns.
                versions->selectRow(2);
            },
            "cmdRestoreVersion");
        // A pending edit: shown, not yet written.
        QVERIFY(editor_->isEditing());
        QCOMPARE(field(1)->text(), QString("2400"));
        QCOMPARE(program_->scalar("SELECT A FROM 泥沙 WHERE ID = 1"), QString("2422"));
        // Saving a restored version is an ordinary edit: the 2422 it replaces goes into the
        // history as a third entry and nothing already there is removed.
        click("cmdUpdate");
        QCOMPARE(program_->scalar("SELECT A FROM 泥沙 WHERE ID = 1"), QString("2400"));
        QCOMPARE(program_->scalar("SELECT group_concat(操作 || A, ',') FROM 泥沙历史 WHERE ID = 1 ORDER BY 历史ID"),
                 QString("修改2400.0,修改2411.0,修改2422.0"));
    }

    void aRestoredVersionIsDroppedByCancel() {
        openSediment();
        editATwice();
        inHistory([](QWidget* dialog) { dialog->findChild<QTableWidget*>("grdVersions")->selectRow(2); },
                  "cmdRestoreVersion");
        click("cmdCancel");
        // The fields go back to 2422. Since nothing was written, the history still has just the
        // two entries made by editATwice.
        QCOMPARE(field(1)->text(), QString("2422"));
        QCOMPARE(program_->scalar("SELECT A FROM 泥沙 WHERE ID = 1"), QString("2422"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙历史"), QString("2"));
    }

    void restoringADeletedRecord_data() {
        QTest::addColumn<bool>("idTakenMeanwhile");
        QTest::addColumn<QString>("message");
        QTest::newRow("its ID is free") << false << "已恢复删除的记录“2号传感器”,ID 仍为 2。";
        QTest::newRow("its ID is taken")
            << true << "已恢复删除的记录“2号传感器”。原来的 ID 2 已被其他记录占用,恢复的记录 ID 为 5。";
    }
    void restoringADeletedRecord() {
        QFETCH(bool, idTakenMeanwhile);
        QFETCH(QString, message);
        openSediment();
        click("cmdNext");
        click("cmdDelete");
        // The records were 1, 2 and 3. With 2 deleted, a stranger takes that ID and the next new
        // row gets 4, so the restored record can only become 5.
        if (idTakenMeanwhile) {
            program_->exec("INSERT INTO 泥沙 (ID, 类别, 名称) VALUES (2, '长江', '别处加的')");
            program_->exec("INSERT INTO 泥沙 (类别, 名称) VALUES ('长江', '又一个')");  // ID 4
        }
        // Queued now, because the message appears after the history window has closed and before
        // inHistory returns.
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        inHistory(
            [&](QWidget* dialog) {
                auto* tabs = dialog->findChild<QTabWidget*>("tabHistory");
                tabs->setCurrentIndex(1);
                auto* deleted = dialog->findChild<QTableWidget*>("grdDeleted");
                // The last column tells before the restore whether the old ID can be used again.
                QCOMPARE(deleted->item(0, deleted->columnCount() - 1)->text(),
                         idTakenMeanwhile ? QString("已有记录使用此 ID") : QString("空闲"));
                deleted->selectRow(0);
            },
            "cmdRestoreRecord");
        QCOMPARE(toolkit_->messages(), QStringList({message}));
        QCOMPARE(field(8)->text(), QString("2号传感器"));
        QCOMPARE(field(2)->text(), QString("280"));
        const QString id = idTakenMeanwhile ? "5" : "2";
        QCOMPARE(field(0)->text(), id);
        // Looks the record up by the ID it ended with; its values must be the deleted ones in both
        // cases.
        QCOMPARE(program_->scalar("SELECT 名称 || '|' || A || '|' || B FROM 泥沙 WHERE ID = " + id),
                 QString("2号传感器|2300.0|280.0"));
        // The row now holding ID 2 must not be overwritten: it is the stranger in one case and the
        // restored record in the other.
        QCOMPARE(program_->scalar("SELECT 名称 FROM 泥沙 WHERE ID = 2"),
                 idTakenMeanwhile ? QString("别处加的") : QString("2号传感器"));
    }

    void historyButtonOnlyWhereAHistoryIsKept() {
        openSediment();
        auto* history = control<QPushButton>("cmdHistory");
        QVERIFY(history->isVisibleTo(editor_.get()));
        QCOMPARE(history->geometry(), TwipsRect(4320, 40, 1095, 300));
        click("cmdEdit");
        QVERIFY(!history->isVisibleTo(editor_.get()));
        click("cmdCancel");
        QVERIFY(history->isVisibleTo(editor_.get()));
        // The editor is destroyed before its history table is dropped and the current database
        // released. The editor opened next then has to find no history and hide the button.
        editor_.reset();
        program_->exec("DROP TABLE 泥沙历史");
        ReleaseCurrentDb();
        openSediment();
        QVERIFY(!control<QPushButton>("cmdHistory")->isVisibleTo(editor_.get()));
    }

    // 率定 takes room no control had: in both editors it lies over no other
    // control the window shows, and only while browsing is it offered.
    void calibrateInRoomOfItsOwn_data() {
        QTest::addColumn<bool>("sediment");
        QTest::newRow("泥沙") << true;
        QTest::newRow("水温") << false;
    }
    void calibrateInRoomOfItsOwn() {
        QFETCH(bool, sediment);
        sediment ? openSediment() : open(new frm水温);
        auto* calibrate = control<QPushButton>("cmdCalibrate");
        QCOMPARE(calibrate->geometry(), TwipsRect(858, 40, 1095, 300));
        // Only direct children are compared: geometry is relative to the parent, so rectangles of
        // deeper controls would lie in another coordinate system.
        for (QWidget* other : editor_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != calibrate && other->isVisibleTo(editor_.get()))
                QVERIFY2(!other->geometry().intersects(calibrate->geometry()), qPrintable(other->objectName()));
        QVERIFY(calibrate->isVisibleTo(editor_.get()));
        click("cmdEdit");
        QVERIFY(!calibrate->isVisibleTo(editor_.get()));
        click("cmdCancel");
        QVERIFY(calibrate->isVisibleTo(editor_.get()));
    }

    void openingWithoutItsTableShowsWhyAndCloses() {
        program_->exec("DROP TABLE 泥沙");
        // Created without open(), whose check would fail the test when Load returns false, which
        // is the expected result here.
        editor_.reset(new frm泥沙);
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        QVERIFY(!editor_->Load());
        QVERIFY(
            toolkit_->messages().value(0).startsWith("数据库中缺少表“泥沙”。请用 veradun-dbtool check 检查数据库。"));
        QCOMPARE(toolkit_->count("MsgBox"), 1);
    }

    // A record another program changed meanwhile: the refusal says what to
    // press next, 取消 and 刷新 while editing (刷新 is hidden then), 刷新 when
    // browsing; nothing of the change is written.
    void aConflictSaysWhatToPressNext_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("advice");
        QTest::newRow("while editing") << true << "请按“取消”放弃这次修改,再按“刷新”查看记录的当前内容。";
        QTest::newRow("deleting while browsing") << false << "请按“刷新”查看记录的当前内容。";
    }
    void aConflictSaysWhatToPressNext() {
        QFETCH(bool, editing);
        QFETCH(QString, advice);
        openSediment();
        if (editing) {
            click("cmdEdit");
            type(1, "2499");
        }
        // Changed after the editor has read the record, so what it holds no longer matches the
        // table.
        program_->exec("UPDATE 泥沙 SET A = 1111 WHERE ID = 1");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        click(editing ? "cmdUpdate" : "cmdDelete");  // the editor deletes without asking
        QCOMPARE(toolkit_->messages(), QStringList{"记录已被其他用户或程序修改或删除,本次更改没有保存。" + advice});
        // 1111 rules out both mistakes: 2499 would mean that the edit was written over the other
        // change, and no value that the record was deleted.
        QCOMPARE(program_->scalar("SELECT A FROM 泥沙 WHERE ID = 1"), QString("1111"));
    }

    // Ctrl+Up and Ctrl+Down in the grid go to the first and the last record,
    // with only that one highlighted.
    void ctrlArrowsLeaveOneRowHighlighted_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << 0;
        QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << 2;
    }
    void ctrlArrowsLeaveOneRowHighlighted() {
        QFETCH(int, key);
        QFETCH(int, row);
        openSediment();
        auto* grid = control<QTableView>("grdDataGrid");
        grid->setFocus();
        // Moves to the middle row first, so that both Ctrl+Up and Ctrl+Down have a row to cross
        // and an old highlight to clear.
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, static_cast<Qt::Key>(key), Qt::ControlModifier);
        QCOMPARE(editor_->adoPrimaryRS()->AbsolutePosition(), row + 1);
        // selectedIndexes has one entry for each selected cell; the set reduces them to rows, and
        // exactly one must remain.
        QSet<int> highlighted;
        for (const QModelIndex& index : grid->selectionModel()->selectedIndexes())
            highlighted << index.row();
        QCOMPARE(highlighted, QSet<int>{row});
    }
};

// Supplies main() with the QApplication that widgets need before they can be created.
QTEST_MAIN(TestRecordEditor)
#include "tst_recordeditor.moc"
