#include "base/toolkit/UserRight.h"
#include "category/CategoryWindows.h"
#include "records/RecordEditors.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/Unprivileged.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

constexpr QFile::Permissions kReadOnly =
    QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
constexpr QFile::Permissions kWritable = kReadOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// What the opened window offers, in one line for the parent to compare.
QString windowSeen(RecordEditor& editor, const ScriptedToolkit& toolkit) {
    if (!editor.Load())
        return "not opened: " + toolkit.messages().join(" / ");
    const QStringList buttons = VisibleOf(&editor, {"cmdAdd", "cmdEdit", "cmdDelete", "cmdImport", "cmdRefresh"});
    const bool typing = !editor.findChild<QLineEdit*>("txtFields(1)")->isReadOnly();
    return QStringList{editor.windowTitle(), buttons.join(','), typing ? "typing" : "no typing",
                       "UserRight " + UserRight(), toolkit.messages().join(" / ")}
        .join(" | ");
}

// The same of a category window: its caption, the toolbar buttons it
// shows, whether the name can be typed.
QString windowSeen(CategoryWindow& window) {
    if (!window.Load())
        return "not opened";
    const QStringList buttons =
        VisibleOf(&window, {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"});
    const bool typing = !window.findChild<QLineEdit*>("txtClassName")->isReadOnly();
    return QStringList{window.windowTitle(), buttons.join(','), typing ? "typing" : "no typing"}.join(" | ");
}

// The calibration actions of an opened editor, each enabled or not with its tip.
QString calibrationActionsSeen(RecordEditor& editor) {
    if (!editor.Load())
        return "not opened";
    QStringList seen;
    for (const char* name : {"cmdCheck", "cmdRezero", "cmdExternal", "cmdDrift"}) {
        auto* action = editor.findChild<QPushButton*>(name);
        seen << QString("%1 %2%3").arg(name, action->isEnabled() ? "on" : "off",
                                       action->toolTip().isEmpty() ? QString() : " (" + action->toolTip() + ")");
    }
    return seen.join(" | ");
}

void makeWritable(const QString& path, bool writable) {
    QVERIFY(QFile::setPermissions(path, writable ? kWritable : kReadOnly));
}

}  // namespace

// A database file the user may not write: the program opens it all the
// same, says once that it can only be read, and offers no way to change it.
// Run with an ordinary user's rights, since root may write any file.
class TestRecordEditorRights : public QObject {
    Q_OBJECT

private slots:
    void aFileTheUserMayNotWriteOpensReadOnly_data() {
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<QString>("seen");
        const QString readOnly =
            "泥沙(只读) | cmdRefresh | no typing | UserRight 0 | 数据库文件“%1”或它所在的文件夹不允许写入,"
            "只能查看记录,不能修改。";
        QTest::newRow("read-only file") << false << true << readOnly;
        QTest::newRow("read-only folder") << true << false << readOnly;
        QTest::newRow("both writable")
            << true << true << "泥沙 | cmdAdd,cmdEdit,cmdDelete,cmdImport,cmdRefresh | typing | UserRight 1 | ";
    }
    void aFileTheUserMayNotWriteOpensReadOnly() {
        QFETCH(bool, fileWritable);
        QFETCH(bool, folderWritable);
        QFETCH(QString, seen);
        ScriptedToolkit toolkit;
        ProgramFolder program;
        const QString folder = QFileInfo(program.DbPath()).absolutePath();
        QVERIFY(QFile::setPermissions(program.DbPath(), fileWritable ? kWritable : kReadOnly));
        QVERIFY(QFile::setPermissions(folder, folderWritable ? kWritable : kReadOnly));
        toolkit.msgBoxAnswers << Toolkit::Ok;
        UserRight() = "unset";
        const QString shown = RunUnprivileged([&] {
            frm泥沙 editor;
            return windowSeen(editor, toolkit);
        });
        QFile::setPermissions(folder, kWritable);
        QCOMPARE(shown, QString(seen).replace("%1", program.DbPath()));
    }

    // A category window of a file that can only be read offers no adding
    // or renaming (delete stays: its own right refuses it, with its message).
    void aCategoryWindowOfAReadOnlyFileOffersNoChange_data() {
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<QString>("seen");
        QTest::newRow("read-only file") << false << "泥沙信息管理(只读) | IsBDelData,IsBClose | no typing";
        QTest::newRow("writable file")
            << true << "泥沙信息管理 | IsBAddNew,IsBEdit,IsBDelData,IsBSave,IsBCancel,IsBClose | typing";
    }
    void aCategoryWindowOfAReadOnlyFileOffersNoChange() {
        QFETCH(bool, fileWritable);
        QFETCH(QString, seen);
        ScriptedToolkit toolkit;
        ProgramFolder program;
        makeWritable(QFileInfo(program.DbPath()).absolutePath(), true);
        makeWritable(program.DbPath(), fileWritable);
        toolkit.msgBoxAnswers << Toolkit::Ok;
        const QString shown = RunUnprivileged([&] {
            frmClass window;
            return windowSeen(window);
        });
        QCOMPARE(shown, seen);
    }

    // Checking, re-zeroing and registering an outside certificate write:
    // a user who may not change records has them shown but disabled, with
    // the reason as their tip; the drift chart only reads.
    void calibrationActionsNeedTheRightToChange_data() {
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<QString>("seen");
        const QString tip = " (没有修改系数记录的权限,不能保存。)";
        QTest::newRow("read-only file") << false
                                        << "cmdCheck off" + tip + " | cmdRezero off" + tip + " | cmdExternal off" +
                                               tip + " | cmdDrift on";
        QTest::newRow("writable file") << true << "cmdCheck on | cmdRezero on | cmdExternal on | cmdDrift on";
    }
    void calibrationActionsNeedTheRightToChange() {
        QFETCH(bool, fileWritable);
        QFETCH(QString, seen);
        ScriptedToolkit toolkit;
        ProgramFolder program;
        makeWritable(QFileInfo(program.DbPath()).absolutePath(), true);
        makeWritable(program.DbPath(), fileWritable);
        toolkit.msgBoxAnswers << Toolkit::Ok;
        const QString shown = RunUnprivileged([&] {
            frm泥沙 editor;
            return calibrationActionsSeen(editor);
        });
        QCOMPARE(shown, seen);
    }
};

QTEST_MAIN(TestRecordEditorRights)
#include "tst_recordeditorrights.moc"
