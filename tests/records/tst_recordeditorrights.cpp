#include "base/forms/UserRight.h"
#include "records/RecordEditors.h"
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
    QStringList buttons;
    for (const char* name : {"cmdAdd", "cmdEdit", "cmdDelete", "cmdImport", "cmdRefresh"})
        if (editor.findChild<QPushButton*>(name)->isVisibleTo(&editor))
            buttons << name;
    const bool typing = !editor.findChild<QLineEdit*>("txtFields(1)")->isReadOnly();
    return QStringList{editor.windowTitle(), buttons.join(','), typing ? "typing" : "no typing",
                       "UserRight " + UserRight(), toolkit.messages().join(" / ")}
        .join(" | ");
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
};

QTEST_MAIN(TestRecordEditorRights)
#include "tst_recordeditorrights.moc"
