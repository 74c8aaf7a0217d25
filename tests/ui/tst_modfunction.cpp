/*
 * Exercises the helper functions the forms share: message boxes, failed steps, the check of
 * required fields, deletion by value and the filling of drop-down lists. A ScriptedToolkit stands
 * in for the real message boxes; it records every call and gives the answers queued beforehand, so
 * a test that expects a box queues its answer first. The database tests work on a ProgramFolder of
 * their own and reach it through CurrentDb, as the helpers do.
 */
#include "base/forms/FormTag.h"
#include "calc/MeasurementRun.h"
#include "db/DbError.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "ui/Attempt.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>

namespace {

// Keeps the list's order and its duplicates, since the tests compare both.
QStringList itemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The parent owns the box, so callers never delete it. The default tag 1 marks a required field;
// the object name is what a test later finds by focus.
QLineEdit* tagged(QWidget* parent, const QString& name, const QString& text, const QString& tag = "1") {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    SetTag(box, tag);
    return box;
}

}  // namespace

class TestModFunction : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;

private slots:
    // Qt Test calls init and cleanup around every test and every data row, so queued answers and
    // recorded calls never carry over.
    void init() { toolkit_ = std::make_unique<ScriptedToolkit>(); }
    void cleanup() { toolkit_.reset(); }

    void messagesCarryTheSharedTitle() {
        QCOMPARE(GetMsgTitle(), QString("-"));
        toolkit_->msgBoxAnswers << Toolkit::No;
        QCOMPARE(ShowMsg("问题?", 36), int(Toolkit::No));
        QCOMPARE(toolkit_->callsOf("MsgBox").first().args, QStringList({"问题?", "36", "-"}));
    }

    // A handler's step that fails, for the user's reasons or for want of
    // memory, is shown in Chinese with the application's title and stops
    // the handler; nothing escapes to end the program.
    void aFailedStepIsShownAndStopsTheHandler_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("database") << 0 << "记录已被修改";
        QTest::newRow("measurement") << 1 << "系数不是数字";
        QTest::newRow("out of memory") << 2 << "内存不足,这一步没有完成。请关闭其他窗口或程序后再试。";
    }
    void aFailedStepIsShownAndStopsTheHandler() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        // One step that fails in three ways, picked by the row. Attempt must catch each of them,
        // show its text and return false, while FailureOf returns the same text without a box.
        const auto fail = [kind] {
            if (kind == 0)
                throw DbError("记录已被修改");
            if (kind == 1)
                throw MeasurementError("系数不是数字");
            throw std::bad_alloc();
        };
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        QVERIFY(!Attempt(fail));
        QCOMPARE(toolkit_->callsOf("MsgBox").first().args, QStringList({shown, "0", "Veradun"}));
        QCOMPARE(FailureOf(fail), shown);
        QCOMPARE(toolkit_->count("MsgBox"), 1);  // handed back, not shown
        QVERIFY(Attempt([] {}));
        QCOMPARE(FailureOf([] {}), QString());
    }

    void requiredFields_data() {
        QTest::addColumn<QString>("layout");    // which boxes are empty
        QTest::addColumn<QString>("reported");  // "" when the check passes
        QTest::newRow("all filled") << ""
                                    << "";
        QTest::newRow("spaces count as filled") << "spaces"
                                                << "";
        // The box inside the group is reported although the last one is empty too: the group was
        // created first, and its contents are searched before the siblings that follow it.
        QTest::newRow("first of two empty, in control order") << "inner,last"
                                                              << "inner";
        QTest::newRow("validated text box") << "usr"
                                            << "usr";
        // Here the word changes the tag and not the text. The box is empty in every row, with tag
        // 0 elsewhere and no tag at all in this one, and neither makes it required.
        QTest::newRow("untagged empty box is no required field") << "untagged"
                                                                 << "";
        QTest::newRow("tagged drop-down is no required field") << "combo"
                                                               << "";
    }
    void requiredFields() {
        QFETCH(QString, layout);
        QFETCH(QString, reported);
        const QStringList empty = layout.split(',', Qt::SkipEmptyParts);
        QWidget form;
        auto* group = new QGroupBox(&form);  // a container comes before what follows it
        tagged(group, "inner", empty.contains("inner") ? "" : "x");
        auto* usr = new UsrText(&form);
        usr->setObjectName("usr");
        usr->SetText(empty.contains("usr") ? "" : "y");
        SetTag(usr, "1");
        tagged(&form, "spaces", empty.contains("spaces") ? "   " : "z");
        tagged(&form, "untagged", "", empty.contains("untagged") ? "" : "0");
        // Tagged and without a choice in every row, so each passing row also shows that a
        // drop-down is not checked.
        auto* combo = new QComboBox(&form);
        SetTag(combo, "1");
        tagged(&form, "last", empty.contains("last") ? "" : "w");
        // Keyboard focus exists only in an active window; without this step focusWidget below
        // could be null.
        QVERIFY(ShowActive(&form));
        if (!reported.isEmpty())
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        QCOMPARE(CheckRequired(&form), reported.isEmpty());
        if (reported.isEmpty()) {
            QCOMPARE(toolkit_->count("MsgBox"), 0);
            return;
        }
        QCOMPARE(toolkit_->callsOf("MsgBox").size(), 1);
        QCOMPARE(toolkit_->callsOf("MsgBox").first().args, QStringList({"必填项,不允许为空!", "64", "-"}));
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        // The focus inside a UsrText sits on a child widget, so its name is found on the parent. A
        // plain box has the focus itself.
        QCOMPARE(reported == "usr" ? focused->parentWidget()->objectName() : focused->objectName(), reported);
    }

    void deleteByValue() {
        ProgramFolder program(false);
        program.exec(
            "INSERT INTO tblClass VALUES (1, 'a'), (2, 'b'), (3, 'a'), (4, 'A'), (5, ''), (6, NULL), (7, 'a')");
        auto rows = CurrentDb().OpenXMl("tblClass");
        // Rows 1, 3 and 7 go. Row 4 stays because the comparison minds upper and lower case, and
        // the empty and NULL rows stay as well. The recordset ends at EOF.
        DelByValue(*rows, "泥沙名称", "a");
        QVERIFY(rows->IsEOF());
        QCOMPARE(program.scalar("SELECT group_concat(id) FROM tblClass"), QString("2,4,5,6"));
        DelByValue(*rows, "泥沙名称", "");  // an empty field never matches
        QCOMPARE(program.scalar("SELECT count(*) FROM tblClass"), QString("4"));
        program.exec("DELETE FROM tblClass");
        // Opened again after the table was emptied: a recordset without rows is accepted and
        // nothing is thrown.
        auto none = CurrentDb().OpenXMl("tblClass");
        DelByValue(*none, "泥沙名称", "b");
        QVERIFY(none->IsEOF());
    }

    void delByValueDeletesAllOrNone() {
        ProgramFolder program(false);
        program.exec("INSERT INTO tblClass VALUES (1, 'a'), (2, 'b'), (3, 'a')");
        auto rows = CurrentDb().OpenXMl("tblClass");
        // The order matters: the recordset still holds id 3, which the table no longer has. Row 1
        // could be deleted, but row 3 fails, so the whole deletion is undone and row 1 is still
        // there afterwards.
        program.exec("UPDATE tblClass SET id = 30 WHERE id = 3");  // another program, after the read
        QVERIFY_THROWS_EXCEPTION(DbError, DelByValue(*rows, "泥沙名称", "a"));
        QCOMPARE(program.scalar("SELECT group_concat(id) FROM tblClass"), QString("1,2,30"));
    }

    void categoryLists() {
        ProgramFolder program(false);
        program.exec("INSERT INTO tblClass VALUES (2, '乙'), (1, '甲'), (3, '乙')");
        program.exec("INSERT INTO tblSubject VALUES (1, '水库')");
        QComboBox combo;
        LoadClassCombo(&combo);
        // The names come in the order they were inserted, not sorted, and the repeated one appears
        // twice.
        QCOMPARE(itemsOf(&combo), QStringList({"乙", "甲", "乙"}));
        QCOMPARE(combo.currentIndex(), -1);
        QCOMPARE(combo.currentText(), QString());
        // The same combo is filled again, which shows that loading replaces the earlier entries
        // instead of adding to them.
        LoadSubjectCombo(&combo);
        QCOMPARE(itemsOf(&combo), QStringList({"水库"}));
        program.exec("DELETE FROM tblClass");
        LoadClassCombo(&combo);
        QCOMPARE(combo.count(), 0);
        // A list that cannot be read keeps what it had, the choice too.
        LoadSubjectCombo(&combo);
        combo.setCurrentIndex(0);
        // With the table gone the read fails. The entries and the choice survive only if the new
        // list is read before the combo is cleared.
        program.exec("DROP TABLE tblSubject");
        QVERIFY_THROWS_EXCEPTION(DbError, LoadSubjectCombo(&combo));
        QCOMPARE(itemsOf(&combo), QStringList({"水库"}));
        QCOMPARE(combo.currentText(), QString("水库"));
    }

    // Boxes are found by object name, also inside a group, and upper and lower case must match:
    // comsubject stays empty beside comSubject. The second call must not double the entries.
    void initChildFormFillsListsByExactName() {
        ProgramFolder program;
        QWidget form;
        auto* sediment = new QComboBox(&form);
        sediment->setObjectName("comSubject");
        auto* group = new QGroupBox(&form);
        auto* water = new QComboBox(group);
        water->setObjectName("ComClass");
        auto* other = new QComboBox(&form);
        other->setObjectName("comsubject");
        InitChildForm(&form);
        InitChildForm(&form);
        QCOMPARE(itemsOf(sediment), QStringList({"黄河", "长江"}));
        QCOMPARE(itemsOf(water), QStringList({"河道", "水库"}));
        QCOMPARE(other->count(), 0);
    }
};

QTEST_MAIN(TestModFunction)
#include "tst_modfunction.moc"
