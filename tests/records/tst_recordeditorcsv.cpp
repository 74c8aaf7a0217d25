/*
 * Drives the CSV buttons of the coefficient editors as a user would and checks what ends up in the
 * window, the database and the exported file. A fresh program folder and a scripted toolkit are
 * made before each test, and the test then opens the editor it needs on them. File choices and
 * message box answers are queued on the toolkit before the click that uses them, because the click
 * runs the whole import or export before it returns. The import preview is a real modal dialog, so
 * its checks run from a callback armed in advance. Export is compared byte for byte with the
 * output of the command line tool.
 */
#include "base/forms/Twips.h"
#include "records/RecordEditors.h"
#include "tests/support/Files.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "tests/support/TypeText.h"
#include "tests/support/WhenModal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

// CSV import and export in the coefficient editors on a prepared database:
// the file chosen through the toolkit, the preview, and what reaches the
// file and the grid.
namespace {

// On the sample 泥沙: a change of 1号传感器 (ID 1), an addition, one under
// a category the list lacks and a line that is no record.
const QByteArray kImport =
    "类别,名称,A,B,C,K,P,U\r\n"
    "黄河,1号传感器,2411,300,250,5,0.8,1\r\n"
    "长江,4号传感器,1,2,3,4,5,6\r\n"
    "渭河,5号传感器,7,8,9,10,11,12\r\n"
    "长江,6号传感器,x,1,1,1,1,1\r\n";

QStringList itemTexts(QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

}  // namespace

// The editors are constructed without arguments, so the toolkit and the program folder have to
// exist before one is opened. The members are declared in that order too, which makes the editor
// the first to be destroyed.
class TestRecordEditorCsv : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    std::unique_ptr<ProgramFolder> program_;
    std::unique_ptr<RecordEditor> editor_;

    template <typename T>
    T* control(QWidget* window, const QString& name) {
        return NamedChild<T>(window, name);
    }
    // Takes ownership of the editor and replaces one opened earlier. QVERIFY returns without a
    // value when it fails, so helpers that use it have to return void.
    void open(RecordEditor* editor) {
        editor_.reset(editor);
        QVERIFY(editor_->Load());
        QVERIFY(ShowActive(editor_.get()));
    }
    // Puts three things into one string: the records, the number of history rows and the category
    // list. A is a real number, so SQLite joins it as text with a decimal point: record 1 of the
    // sample reads "1黄河1号传感器2400.0".
    QString sediment() const {
        return program_->scalar("SELECT group_concat(ID || 类别 || 名称 || A, ' ') FROM 泥沙") + " | " +
               program_->scalar("SELECT count(*) FROM 泥沙历史") + " | " +
               program_->scalar("SELECT group_concat(泥沙名称) FROM tblClass");
    }
    // Reads the names from the grid's model, column 2, and not from the database, so a grid that
    // was not refreshed after an import shows up as a difference.
    QStringList gridNames() {
        auto* grid = control<QTableView>(editor_.get(), "grdDataGrid");
        QStringList names;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names << grid->model()->index(row, 2).data().toString();
        return names;
    }
    // Chooses the file through the toolkit, lets check look at the preview,
    // then presses the button named.
    void importThroughPreview(const QString& path, const std::function<void(QWidget*)>& check, const char* press) {
        toolkit_->openAnswers << path;
        bool seen = false;
        // Has to be armed before the click: the click does not return until the preview is closed.
        // The flag proves that a preview did appear, since otherwise the checks inside it would be
        // skipped silently.
        AnswerModal(check, press, seen);
        control<QPushButton>(editor_.get(), "cmdImport")->click();
        QVERIFY(seen);
    }

private slots:
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
    }
    // The editor goes first, while the database it works on and the toolkit it asks are still
    // there.
    void cleanup() {
        editor_.reset();
        program_.reset();
        toolkit_.reset();
    }

    // In the hidden key field's row, over nothing else, and gone with the
    // other browse buttons while a record is edited.
    void csvButtonsTakeRoomNoControlHad_data() {
        QTest::addColumn<bool>("waterTemp");
        QTest::newRow("泥沙") << false;
        QTest::newRow("水温") << true;
    }
    void csvButtonsTakeRoomNoControlHad() {
        QFETCH(bool, waterTemp);
        // The cast gives both branches of the conditional a common type; pointers to two different
        // editor classes have none by themselves.
        open(waterTemp ? static_cast<RecordEditor*>(new frm水温) : new frm泥沙);
        for (const char* name : {"cmdImport", "cmdExport"}) {
            auto* button = control<QPushButton>(editor_.get(), name);
            QVERIFY(button->isVisibleTo(editor_.get()));
            // Direct children share the editor's coordinates, so their rectangles can be compared.
            // Deeper widgets are placed relative to their own parents.
            for (QWidget* other : editor_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (other != button && other->isVisibleTo(editor_.get()))
                    QVERIFY2(!button->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
        }
        QCOMPARE(control<QPushButton>(editor_.get(), "cmdImport")->geometry(), TwipsRect(2012, 40, 1095, 300));
        control<QPushButton>(editor_.get(), "cmdEdit")->click();
        QVERIFY(!control<QPushButton>(editor_.get(), "cmdImport")->isVisibleTo(editor_.get()));
        QVERIFY(!control<QPushButton>(editor_.get(), "cmdExport")->isVisibleTo(editor_.get()));
        control<QPushButton>(editor_.get(), "cmdCancel")->click();
        QVERIFY(control<QPushButton>(editor_.get(), "cmdImport")->isVisibleTo(editor_.get()));
    }

    void importThroughThePreview_data() {
        QTest::addColumn<bool>("addCategories");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("categories");
        const QString before = "1黄河1号传感器2400.0 2黄河2号传感器2300.0 3长江3号传感器2500.0";
        const QStringList sample{"1号传感器", "2号传感器", "3号传感器"};
        QTest::newRow("取消") << false << "cmdCancel" << before + " | 0 | 黄河,长江" << sample << 2;
        // Ticking the box must write nothing by itself: the expected state is the same as for a
        // plain cancel, with two categories.
        QTest::newRow("取消 with the categories ticked")
            << true << "cmdCancel" << before + " | 0 | 黄河,长江" << sample << 2;
        // The history count goes from 0 to 1 for the one changed record; the added record leaves
        // no history row, and neither does a second addition in the row below.
        QTest::newRow("导入")
            << false << "cmdApply"
            << "1黄河1号传感器2411.0 2黄河2号传感器2300.0 3长江3号传感器2500.0 4长江4号传感器1.0 | 1 | "
               "黄河,长江"
            << sample + QStringList{"4号传感器"} << 2;
        QTest::newRow("导入 with the new category")
            << true << "cmdApply"
            << "1黄河1号传感器2411.0 2黄河2号传感器2300.0 3长江3号传感器2500.0 4长江4号传感器1.0 5渭河5号传感器7.0 | 1 "
               "| 黄河,长江,渭河"
            << sample + QStringList{"4号传感器", "5号传感器"} << 3;
    }
    void importThroughThePreview() {
        QFETCH(bool, addCategories);
        QFETCH(QString, press);
        QFETCH(QString, after);
        QFETCH(QStringList, names);
        QFETCH(int, categories);
        open(new frm泥沙);
        const QString file = program_->FilePath("导入.csv");
        QVERIFY(WriteFile(file, kImport));
        importThroughPreview(
            file,
            [&](QWidget* dialog) {
                QCOMPARE(dialog->windowTitle(), QString("泥沙 - 导入 导入.csv"));
                QCOMPARE(control<QLabel>(dialog, "lblSummary")->text(),
                         QString("新增 1 条、修改 1 条、不变 0 条、拒绝 2 行"));
                QCOMPARE(itemTexts(control<QListWidget>(dialog, "lstChanged")),
                         QStringList({"第 2 行 黄河 / 1号传感器(ID 1):A 2400 → 2411"}));
                QCOMPARE(itemTexts(control<QListWidget>(dialog, "lstRefused")),
                         QStringList({"第 4 行:类别“渭河”不在泥沙的类别中,也没有选择添加新类别。",
                                      "第 5 行:系数 A:“x”不是数字。"}));
                auto* tick = control<QCheckBox>(dialog, "chkAddCategories");
                QVERIFY(tick->isVisibleTo(dialog));
                QCOMPARE(tick->text(), QString("添加新类别:渭河"));
                tick->setChecked(addCategories);
                // Ticking plans the import again while the preview is open: the 渭河 line moves from
                // refused to added, so 1, 1, 0, 2 becomes 2, 1, 0, 1. The line with "x" stays
                // refused.
                if (addCategories) {
                    QCOMPARE(control<QLabel>(dialog, "lblSummary")->text(),
                             QString("新增 2 条、修改 1 条、不变 0 条、拒绝 1 行"));
                    // The second entry, after 4号传感器. value() gives an empty string if the list is
                    // shorter, so the comparison fails instead of reading past the end.
                    QCOMPARE(itemTexts(control<QListWidget>(dialog, "lstAdded")).value(1),
                             QString("第 4 行 渭河 / 5号传感器:A=7,B=8,C=9,K=10,P=11,U=12"));
                }
            },
            qPrintable(press));
        QCOMPARE(sediment(), after);
        QCOMPARE(gridNames(), names);
        QCOMPARE(control<QComboBox>(editor_.get(), "comSubject")->count(), categories);
        QCOMPARE(toolkit_->callsOf("OpenFileDialog").value(0).args.value(2), QString("CSV 文件 (*.csv);;所有文件 (*)"));
    }

    // What was typed while browsing is written before the plan is made: the
    // preview compares the file with the record as the window shows it.
    void typingWhileBrowsingIsTheRecordTheFileMeets() {
        open(new frm泥沙);
        auto* a = control<QLineEdit>(editor_.get(), "txtFields(1)");
        a->setFocus();
        // Selected so that the typed number replaces the old one instead of being added to it.
        a->selectAll();
        TypeText(a, "2411");
        const QString file = program_->FilePath("导入.csv");
        QVERIFY(WriteFile(file, "类别,名称,A,B,C,K,P,U\n黄河,1号传感器,2411,300,250,5,0.8,1\n"));
        importThroughPreview(
            file,
            [&](QWidget* dialog) {
                QCOMPARE(control<QLabel>(dialog, "lblSummary")->text(),
                         QString("新增 0 条、修改 0 条、不变 1 条、拒绝 0 行"));
                QVERIFY(!control<QPushButton>(dialog, "cmdApply")->isEnabled());  // nothing to write
            },
            "cmdCancel");
        // The preview was cancelled, so 2411 can only have come from the typed text being saved,
        // not from the file.
        QCOMPARE(program_->scalar("SELECT A FROM 泥沙 WHERE ID = 1"), QString("2411"));
    }

    void noFileChosenOrAFileRefusedShowsNoPreview_data() {
        QTest::addColumn<QByteArray>("bytes");  // empty: the dialog is cancelled
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << QByteArray() << "";
        QTest::newRow("an unknown column")
            << QByteArray("类别,名称,A,B,C,K,P,U,备注\n") << "CSV 文件第 1 行的列“备注”不是表 泥沙 的列";
    }
    void noFileChosenOrAFileRefusedShowsNoPreview() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        open(new frm泥沙);
        const QString file = program_->FilePath("坏.csv");
        QVERIFY(WriteFile(file, bytes));
        // An empty path is how the toolkit reports a cancelled dialog. The file is written in both
        // cases but is not chosen here.
        toolkit_->openAnswers << (bytes.isEmpty() ? QString() : file);
        if (!message.isEmpty())
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        control<QPushButton>(editor_.get(), "cmdImport")->click();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(toolkit_->count("MsgBox"), message.isEmpty() ? 0 : 1);
        // Compares just the start, which leaves room for further text after the reason.
        if (!message.isEmpty())
            QVERIFY2(toolkit_->messages().value(0).startsWith(message), qPrintable(toolkit_->messages().value(0)));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 泥沙"), QString("3"));
    }

    // 导出 writes the bytes export-csv writes for the table.
    void exportIsWhatTheToolWrites_data() {
        QTest::addColumn<bool>("waterTemp");
        QTest::newRow("泥沙") << false;
        QTest::newRow("水温") << true;
    }
    void exportIsWhatTheToolWrites() {
        QFETCH(bool, waterTemp);
        const QString table = waterTemp ? "水温" : "泥沙";
        // Values that are hard to export: 0.1 + 0.2 needs 17 significant digits to be read back
        // exactly, and the name holds a comma and double quotes, which CSV has to quote. Set
        // before the editor opens, so that it loads them.
        program_->exec("UPDATE " + table + " SET K = 0.1 + 0.2, 名称 = '名,\"甲\"' WHERE ID = 2");
        open(waterTemp ? static_cast<RecordEditor*>(new frm水温) : new frm泥沙);
        const QString saved = program_->FilePath("窗口.csv");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{saved, true};
        control<QPushButton>(editor_.get(), "cmdExport")->click();
        QCOMPARE(toolkit_->callsOf("SaveFileDialog").value(0).args, QStringList{table + ".csv"});
        QProcess tool;
        tool.start(DBTOOL_PATH, {"export-csv", program_->DbPath(), table});
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray expected = tool.readAllStandardOutput();
        // Makes sure the tool ran and wrote the number in full; without this, two empty or equally
        // rounded outputs would also compare as equal.
        QVERIFY(expected.contains("0.30000000000000004"));
        QCOMPARE(FileBytes(saved), expected);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestRecordEditorCsv)
#include "tst_recordeditorcsv.moc"
