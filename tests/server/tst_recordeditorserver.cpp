/*
 * Opens the coefficient editor and the category window on one server database under login users of
 * different roles, and checks what they offer, what they say when a write is refused and how they
 * go on after a lost connection. A case writes the link file Data.mdb with the user's URI, loads a
 * window from it, queues answers for the message boxes, presses buttons, then reads the result
 * over a separate connection of the database's owner. The database is made once and shared, and
 * the cases run in the order they are declared, so what one case saves is there for the next.
 * Cases that need a known value of A therefore set it first or stand before those that change it.
 */
#include "base/settings/modIni.h"
#include "base/toolkit/UserRight.h"
#include "category/CategoryWindows.h"
#include "currentdb/clsCurrentDb.h"
#include "db/PgDatabase.h"
#include "history/HistoryRecorder.h"
#include "records/RecordEditors.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/CuttingProxy.h"
#include "tests/support/Files.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/ShowActive.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"
#include "tests/support/TypeText.h"
#include "tests/support/WhenModal.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One login user per role, given its role in initTestCase. The names also pick out a window's
// sessions in pg_stat_activity, where the owner's own checking connection must not be counted.
const QString kReader = "window_reader";
const QString kEditor = "window_editor";
const QString kAdmin = "window_admin";

// Works by text: "user=veradun" becomes, say, "user=window_reader". A URI without that exact text
// comes back unchanged and would open the window with its original login. The copy is there
// because replace() changes the string it is called on.
QString asUser(const QString& uri, const QString& user) {
    return QString(uri).replace("user=veradun", "user=" + user);
}

}  // namespace

// Lets the enum be a column type for QTest::addColumn and QFETCH. It has to stand at global scope,
// ahead of the first use in the class.
Q_DECLARE_METATYPE(CuttingProxy::Cut)

// The coefficient editors on a server database, opened through a link file
// as each role's login user: what the window offers is what the server
// answered at opening, a write it refuses later names the right, and a
// connection lost under the window is made anew and told as it ended.
class TestRecordEditorServer : public QObject {
    Q_OBJECT
    QString uri_;
    // Serves as the program's folder while the cases run; Data.mdb in it is rewritten whenever a
    // case links as another user.
    QTemporaryDir program_;
    // Made anew for each case, so the messages and queued answers of one case do not reach the
    // next. It has to outlive the window that reports through it.
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // Empty in the cases that open the category window, which is a local there; control() and the
    // helpers built on it need openAs() or openThrough() first.
    std::unique_ptr<RecordEditor> editor_;

    // A QVERIFY that fails in a helper marks the case as failed but returns from the helper alone,
    // so the calling case runs on to its next line. The same holds for openThrough() and revoke().
    void linkTo(const QString& linkUri) { QVERIFY(WriteLinkFile(program_.filePath("Data.mdb"), linkUri)); }
    void linkAs(const QString& user) { linkTo(asUser(uri_, user)); }
    void openAs(const QString& user) { openThrough(asUser(uri_, user)); }
    // The link has to be written before Load(), which finds its database through it. To open a
    // second window within one case, reset editor_ and call ReleaseCurrentDb() first, as
    // aWriteTheServerRefusesNamesTheRight does.
    void openThrough(const QString& linkUri) {
        linkTo(linkUri);
        editor_ = std::make_unique<frm泥沙>();
        QVERIFY(editor_->Load());
        QVERIFY(ShowActive(editor_.get()));
    }
    template <typename T>
    T* control(const QString& name) {
        return NamedChild<T>(editor_.get(), name);
    }
    // Looks at eight buttons by name; one added to the window is not covered until it is listed
    // here.
    QStringList visibleButtons() {
        return VisibleOf(editor_.get(), {"cmdAdd", "cmdEdit", "cmdDelete", "cmdRefresh", "cmdClose", "cmdImport",
                                         "cmdExport", "cmdHistory"});
    }
    // The first record's A typed anew and 更新 pressed.
    void editFirstRecord(const QString& a) {
        control<QPushButton>("cmdEdit")->click();
        // txtFields(1) is the box that shows A.
        QLineEdit* field = control<QLineEdit>("txtFields(1)");
        field->setFocus();
        // The old text is selected so that the typed text replaces it; without this, typing 2411
        // would be added to the 2400 already there.
        field->selectAll();
        TypeText(field, a);
        control<QPushButton>("cmdUpdate")->click();
    }
    // Reads over a new connection, so it sees what is committed on the server and not what the
    // window still holds unsaved.
    double firstRecordA() const {
        return PgDatabase(uri_).query("SELECT \"A\" FROM \"泥沙\" WHERE \"ID\" = 1").value(0, 0).toDouble();
    }
    // Every session of the user on the database ended by the server; how many.
    int endSessionsOf(const QString& user) const {
        // The query runs as the owner, so filtering on the user name keeps its own session out of
        // the list and TerminateBackend is not asked to end the connection in use.
        const PgResult sessions = PgDatabase(uri_).query(
            "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND usename = $1", {user});
        for (int row = 0; row < sessions.rows(); ++row)
            TerminateBackend(uri_, sessions.value(row, 0).toLongLong());
        // The number found by the query, before any was ended; for an open reader's window that is
        // 2, the session it reads through and the one that listens.
        return sessions.rows();
    }
    // Takes the right away on the server while the user's open sessions stay connected. PostgreSQL
    // checks membership when a statement runs, so the open window meets the refusal at its next
    // write.
    void revoke(const QString& role, const QString& user) {
        const ToolRun run = RunTool(DBTOOL_PATH, {"revoke", uri_, role, user});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    }

private slots:
    // Runs once before the first case; if a check fails here, Qt Test runs none of the cases. The
    // sample records matter to them: record 1 starts with A = 2400, and records 2 and 3 are used
    // further down.
    void initTestCase() {
        uri_ = FreshServerDatabase("window_rights");
        const ToolRun init = RunTool(DBTOOL_PATH, {"init", "--sample", uri_});
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        MakeLoginUser(kReader, "veradun_read@window_rights");
        MakeLoginUser(kEditor, "veradun_edit@window_rights");
        MakeLoginUser(kAdmin, "veradun_admin@window_rights");
        SetAppPathOverride(program_.path());
    }
    void init() { toolkit_ = std::make_unique<ScriptedToolkit>(); }
    // The order counts: the window goes first, while the database and the toolkit it uses still
    // exist. Releasing the current database then makes the next case connect through its own link
    // instead of carrying on with this user's connection. Qt Test calls this after a failed case
    // too.
    void cleanup() {
        editor_.reset();
        ReleaseCurrentDb();
        toolkit_.reset();
    }
    // Takes the override back before program_ deletes the folder it points to.
    void cleanupTestCase() { SetAppPathOverride(QString()); }

    void theWindowOffersWhatTheRoleMayDo_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("typing");
        // The text expected in UserRight() after opening: "1" for the administrator, who may
        // delete categories, and "0" for the two others.
        QTest::addColumn<QString>("categoryDeleteRight");
        const QStringList browse{"cmdRefresh", "cmdClose", "cmdExport", "cmdHistory"};
        QTest::newRow("veradun_read") << kReader << "泥沙(只读)" << browse << false << "0";
        QTest::newRow("veradun_edit") << kEditor << "泥沙"
                                      << QStringList{"cmdAdd", "cmdEdit"} + browse + QStringList{"cmdImport"} << true
                                      << "0";
        QTest::newRow("veradun_admin") << kAdmin << "泥沙"
                                       << QStringList{"cmdAdd", "cmdEdit", "cmdDelete"} + browse +
                                              QStringList{"cmdImport"}
                                       << true << "1";
    }
    void theWindowOffersWhatTheRoleMayDo() {
        QFETCH(QString, user);
        QFETCH(QString, caption);
        QFETCH(QStringList, buttons);
        QFETCH(bool, typing);
        QFETCH(QString, categoryDeleteRight);
        // A value no row expects, so the comparison below passes only if opening the window has
        // set the right itself.
        UserRight() = "unset";
        openAs(user);
        QCOMPARE(editor_->windowTitle(), caption);
        QStringList expected = buttons;
        QStringList shown = visibleButtons();
        // The expected lists are put together from parts, with browse in the middle, so their
        // order differs from that of visibleButtons(). Both are sorted to compare which buttons
        // are shown, not where.
        expected.sort();
        shown.sort();
        QCOMPARE(shown, expected);
        QCOMPARE(!control<QLineEdit>("txtFields(1)")->isReadOnly(), typing);
        QCOMPARE(control<QComboBox>("comSubject")->isEnabled(), typing);
        QCOMPARE(UserRight(), categoryDeleteRight);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // Categories are the administrator's: for anyone else the category
    // window only lists them.
    void theCategoryWindowOffersWhatTheRoleMayDo_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("buttons");
        // IsBDelData is expected to stay visible in the read-only window as well.
        const QStringList readOnly{"IsBDelData", "IsBClose"};
        QTest::newRow("veradun_read") << kReader << "泥沙信息管理(只读)" << readOnly;
        QTest::newRow("veradun_edit") << kEditor << "泥沙信息管理(只读)" << readOnly;
        QTest::newRow("veradun_admin") << kAdmin << "泥沙信息管理"
                                       << QStringList{"IsBAddNew", "IsBEdit",   "IsBDelData",
                                                      "IsBSave",   "IsBCancel", "IsBClose"};
    }
    void theCategoryWindowOffersWhatTheRoleMayDo() {
        QFETCH(QString, user);
        QFETCH(QString, caption);
        QFETCH(QStringList, buttons);
        linkAs(user);
        // A local, so it is gone before cleanup() releases the database and the toolkit.
        frmClass window;
        QVERIFY(window.Load());
        QCOMPARE(window.windowTitle(), caption);
        // Compared without sorting, unlike the editor's buttons: the expected lists must keep the
        // order of the names given here.
        QCOMPARE(VisibleOf(&window, {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"}),
                 buttons);
        // The number of buttons tells the rows apart: the read-only rows have 2, and 2 < 6 expects
        // a locked name box; the administrator's has 6, which expects one that takes typing.
        QCOMPARE(NamedChild<QLineEdit>(&window, "txtClassName")->isReadOnly(), buttons.size() < 6);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    // A reader sees the history as anyone does, with 恢复此版本 offered as
    // 添加 and 编辑 are: not at all, the button disabled, saying why.
    void aReaderMayReadTheHistoryButNotRestoreIt() {
        // The older version has A = 2000 where the record has 2400, so a restore that went through
        // would show in the check of txtFields(1) at the end. That check relies on no earlier case
        // having saved record 1.
        PgDatabase(uri_).exec(
            "INSERT INTO \"泥沙历史\" (\"操作\", \"时间\", \"用户\", \"计算机\", \"ID\", \"类别\", \"名称\", \"A\") "
            "VALUES ('修改', '2026-12-01T08:00:00Z', 'tech', 'lab-1', 1, '黄河', '1号传感器', 2000)");
        openAs(kReader);
        bool seen = false;
        // Starts as true, the value that fails the check below, so the check cannot pass without
        // the button having been looked at.
        bool offered = true;
        QString why;
        // Has to be set up before the click on cmdHistory, since that click does not return until
        // the dialog is closed. For the same reason the lambda may hold the locals by reference,
        // and it must end by closing the dialog.
        WhenModal([&](QWidget* dialog) {
            seen = true;
            auto* versions = dialog->findChild<QTableWidget*>("grdVersions");
            versions->selectRow(versions->rowCount() - 1);
            auto* restore = dialog->findChild<QPushButton*>("cmdRestoreVersion");
            offered = restore->isEnabled();
            why = restore->toolTip();
            // Clicking a disabled QPushButton does nothing; it is pressed all the same to show
            // that no restore starts and no message appears.
            restore->click();
            dialog->findChild<QPushButton*>("cmdClose")->click();
        });
        control<QPushButton>("cmdHistory")->click();
        QVERIFY(seen);
        QVERIFY(!offered);
        QCOMPARE(why, QString("没有修改系数记录的权限,只能查看历史,不能恢复。"));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QVERIFY(!editor_->isEditing());
        QCOMPARE(control<QLineEdit>("txtFields(1)")->text(), QString("2400"));
    }

    // Rights taken back while the window is open: the buttons were offered,
    // the server refuses, and the message says which right is missing.
    void aWriteTheServerRefusesNamesTheRight() {
        // A login user of its own, because its rights are taken away here; window_admin has to
        // keep its role for the later cases.
        MakeLoginUser("window_passing", "veradun_admin@window_rights");
        openAs("window_passing");
        revoke("veradun_admin", "window_passing");
        // One answer for one message: the refusal is expected as the sole box, with no question
        // whether to delete before it.
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        control<QPushButton>("cmdDelete")->click();
        QCOMPARE(toolkit_->messages(), QStringList{"没有删除系数记录的权限(需要 veradun_admin 角色),记录没有删除。"});

        // Role membership belongs to the whole server and not to one database, so the grant can be
        // given over the test server's own URI. With the administrator's role revoked above, the
        // user now holds just the right to edit.
        PgDatabase(TestServerUri()).exec("GRANT \"veradun_edit@window_rights\" TO window_passing");
        // The rights are asked for at opening, so the window and its connection are dropped and
        // made again to take up the new role.
        editor_.reset();
        ReleaseCurrentDb();
        openAs("window_passing");
        revoke("veradun_edit", "window_passing");
        // Drops the message of the refused delete, so that the comparison below sees what the save
        // said and nothing else.
        toolkit_->clear();
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        editFirstRecord("2411");
        QCOMPARE(toolkit_->messages(),
                 QStringList{"没有修改系数记录的权限(需要 veradun_edit 角色),本次更改没有保存。"});
        QVERIFY(editor_->isEditing());  // the change stays, to be saved by someone who may
        QCOMPARE(firstRecordA(), 2400.0);
    }
    void aCategoryWriteTheServerRefusesNamesTheRight() {
        MakeLoginUser("category_passing", "veradun_admin@window_rights");
        linkAs("category_passing");
        frmClass window;
        QVERIFY(window.Load());
        // Comes after Load(), so the window has been opened with the administrator's buttons;
        // revoked earlier, the role would give the read-only window and IsBAddNew would be hidden.
        revoke("veradun_admin", "category_passing");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        NamedChild<QPushButton>(&window, "IsBAddNew")->click();
        NamedChild<QLineEdit>(&window, "txtClassName")->setText("渭河");
        NamedChild<QPushButton>(&window, "IsBSave")->click();
        QCOMPARE(toolkit_->messages(), QStringList{"没有管理类别的权限(需要 veradun_admin 角色),类别没有修改。"});
        // Asks the server itself, since the message alone would not show that no row was left
        // behind.
        QCOMPARE(PgDatabase(uri_).query("SELECT count(*) FROM \"tblClass\" WHERE \"泥沙名称\" = '渭河'").value(0, 0),
                 QVariant(0LL));
    }

    // The window's session ended by the server while the window was open:
    // the next save reconnects and goes through without a word.
    void aWindowGoesOnAfterItsSessionEnded() {
        // Earlier or later saves may have left another value; starting from 2400 makes 2422 at the
        // end proof of this case's save.
        PgDatabase(uri_).exec("UPDATE \"泥沙\" SET \"A\" = 2400 WHERE \"ID\" = 1");
        openAs(kEditor);
        // Fails if the user had no session to end, as the save would then go through without
        // having met a break.
        QVERIFY(endSessionsOf(kEditor) > 0);
        editFirstRecord("2422");
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QVERIFY(!editor_->isEditing());
        QCOMPARE(firstRecordA(), 2422.0);
    }

    // 更新 whose COMMIT the network lost: the window says what the record
    // read back showed. Saved, it is done with the edit; not saved, the edit
    // stays and the next 更新 saves it.
    void aLostSaveIsToldAsTheRecordShows_data() {
        // The two rows differ in whether the server got the COMMIT. Cut after it, the transaction
        // stands and just the answer is missing; cut before it, the server rolls the transaction
        // back when the session drops. The window sees a broken connection both times and can tell
        // them apart only by reading the record again.
        QTest::addColumn<CuttingProxy::Cut>("cut");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("saved");
        QTest::newRow("answer lost") << CuttingProxy::Cut::AfterCommit
                                     << "保存时与数据库服务器的连接中断。程序已重新连接并读回了记录:"
                                        "这次更改已经保存到数据库中。"
                                     << true;
        QTest::newRow("commit lost") << CuttingProxy::Cut::BeforeCommit
                                     << "保存时与数据库服务器的连接中断。程序已重新连接并读回了记录:"
                                        "这次更改没有保存到数据库中。修改的内容仍在窗口中,可以再保存一次。"
                                     << false;
    }
    void aLostSaveIsToldAsTheRecordShows() {
        QFETCH(CuttingProxy::Cut, cut);
        QFETCH(QString, told);
        QFETCH(bool, saved);
        PgDatabase(uri_).exec("UPDATE \"泥沙\" SET \"A\" = 2400 WHERE \"ID\" = 1");
        const QString serverFolder = SocketFolderOf(uri_);
        QTemporaryDir proxyFolder;
        CuttingProxy proxy(proxyFolder.path(), serverFolder);
        // Swapping the socket folder in the URI sends the window through the proxy, while uri_
        // still leads straight to the server, so the checks below are not touched by the cut.
        openThrough(asUser(uri_, kEditor).replace(serverFolder, proxyFolder.path()));
        // Armed after the window is open, so that the commit it meets is the one of the save and
        // not one made while opening.
        proxy.cutAtNextCommit(cut);
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        editFirstRecord("2433");
        // Exactly one cut: the save did meet the break, and reconnecting and reading the record
        // back went through undisturbed.
        QCOMPARE(proxy.cuts(), 1);
        QCOMPARE(toolkit_->messages(), QStringList{told});
        QCOMPARE(editor_->isEditing(), !saved);
        // Checked against the server, not the window: 2433 if the COMMIT arrived, still 2400 if it
        // did not.
        QCOMPARE(firstRecordA(), saved ? 2433.0 : 2400.0);
        if (saved)
            return;
        // 更新 is pressed without 编辑 before it, because the edit is still open with 2433 in the box.
        // This time nothing is cut, and the count of messages staying at 1 shows that the second
        // save is silent.
        control<QPushButton>("cmdUpdate")->click();
        QVERIFY(!editor_->isEditing());
        QCOMPARE(firstRecordA(), 2433.0);
        QCOMPARE(toolkit_->messages().size(), 1);
    }

    // A change committed on the server, by psql or by another workstation's
    // record set, shows up in the open window of a reader on the record it
    // shows, without 刷新.
    void aChangeOnTheServerShowsUpInTheOpenWindow_data() {
        QTest::addColumn<bool>("byWorkstation");
        QTest::newRow("psql") << false;
        QTest::newRow("another workstation") << true;
    }
    void aChangeOnTheServerShowsUpInTheOpenWindow() {
        QFETCH(bool, byWorkstation);
        openAs(kReader);
        editor_->adoPrimaryRS()->SetAbsolutePosition(2);
        // The two rows use different values, as they change the same record of the same database:
        // with one value, the second row would pass on what the first had left.
        const QString value = byWorkstation ? "2222" : "2345";
        if (byWorkstation) {
            // A second link file beside Data.mdb, so the other workstation can log in as the
            // editor while the open window stays the reader's.
            const QString link = program_.filePath("Other.mdb");
            QVERIFY(WriteLinkFile(link, asUser(uri_, kEditor)));
            Connection other;
            other.Open(Connection::ConnectionStringFor(link));
            KeepCoefficientHistory(other);
            Recordset records;
            records.Open("SELECT * FROM \"泥沙\" WHERE \"ID\" = 2", other, Recordset::adOpenKeyset,
                         Recordset::adLockBatchOptimistic);
            // The record set is opened for batch updates: the value is set here and written to the
            // server by UpdateBatch() below.
            records.Fields("A").SetValue(value.toDouble());
            records.UpdateBatch();
        } else {
            PgDatabase(uri_).exec("UPDATE \"泥沙\" SET \"A\" = " + value + " WHERE \"ID\" = 2");
        }
        // The news of the change arrives through the event loop some time after the write, so this
        // waits for it; a plain QCOMPARE would look too early.
        QTRY_COMPARE(control<QLineEdit>("txtFields(1)")->text(), value);
        // Taking in the change must not move the reader to another record.
        QCOMPARE(editor_->adoPrimaryRS()->AbsolutePosition(), 2);
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // Both of the window's sessions ended by the server (the one it reads
    // through and the one that listens): once the next action has made the
    // connection anew, the window hears the others' changes again.
    void aWindowHearsAgainAfterItsSessionsEnded() {
        openAs(kReader);
        // The exact number matters here: with one session left alive, the case would not show that
        // both are made again.
        QCOMPARE(endSessionsOf(kReader), 2);
        control<QPushButton>("cmdRefresh")->click();
        QCOMPARE(toolkit_->messages(), QStringList());
        // A notification reaches only sessions that are listening when it is sent, so the UPDATE
        // below waits until both sessions are back. The query's own session belongs to the owner
        // and is not among the 2.
        QTRY_COMPARE(PgDatabase(uri_)
                         .query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                "AND usename = $1",
                                {kReader})
                         .value(0, 0),
                     QVariant(2LL));
        editor_->adoPrimaryRS()->SetAbsolutePosition(2);
        PgDatabase(uri_).exec("UPDATE \"泥沙\" SET \"A\" = 2468 WHERE \"ID\" = 2");
        QTRY_COMPARE(control<QLineEdit>("txtFields(1)")->text(), QString("2468"));
        QCOMPARE(editor_->adoPrimaryRS()->AbsolutePosition(), 2);
        QCOMPARE(toolkit_->messages(), QStringList());
    }

    // A category renamed, the COMMIT's answer lost on the way and the new
    // name found in the database after reconnecting: the window says so and
    // goes on as saved, not as failed.
    void aCategoryRenameWhoseAnswerWasLostGoesOnAsSaved() {
        const QString serverFolder = SocketFolderOf(uri_);
        QTemporaryDir proxyFolder;
        CuttingProxy proxy(proxyFolder.path(), serverFolder);
        linkTo(asUser(uri_, kAdmin).replace(serverFolder, proxyFolder.path()));
        frmClass window;
        QVERIFY(window.Load());
        auto* list = NamedChild<QListWidget>(&window, "lvw");
        QVERIFY(list->count() > 0);
        const QString from = list->item(0)->text();
        // Decides how many boxes to expect: with records filed under the old name, the window asks
        // about them before it saves.
        const qlonglong filed = PgDatabase(uri_)
                                    .query("SELECT count(*) FROM \"泥沙\" WHERE \"类别\" = $1", {from})
                                    .value(0, 0)
                                    .toLongLong();
        list->setCurrentRow(0);
        // setCurrentRow() selects the row without emitting itemClicked, so the click the window
        // waits for is emitted by hand.
        emit list->itemClicked(list->item(0));
        NamedChild<QPushButton>(&window, "IsBEdit")->click();
        NamedChild<QLineEdit>(&window, "txtClassName")->setText("改名之后");
        // Answers are used in the order they are queued: first No to the question about the
        // records, then Ok to the notice of the lost connection. Without filed records the
        // question is not asked and its answer would be left for the notice.
        if (filed > 0)
            toolkit_->msgBoxAnswers << Toolkit::No;  // the records keep their category's old name
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        proxy.cutAtNextCommit(CuttingProxy::Cut::AfterCommit);
        NamedChild<QPushButton>(&window, "IsBSave")->click();
        QCOMPARE(proxy.cuts(), 1);
        // The last message is compared, as the question about filed records may stand before it.
        QCOMPARE(toolkit_->messages().last(),
                 QString("保存时与数据库服务器的连接中断。程序已重新连接并读回了记录:这次更改已经保存到数据库中。"));
        QVERIFY(!list->findItems("改名之后", Qt::MatchExactly).isEmpty());
        QCOMPARE(
            PgDatabase(uri_).query("SELECT count(*) FROM \"tblClass\" WHERE \"泥沙名称\" = '改名之后'").value(0, 0),
            QVariant(1LL));
        // Gives the category its old name back, since the database is shared with the cases that
        // follow.
        PgDatabase(uri_).query("UPDATE \"tblClass\" SET \"泥沙名称\" = $1 WHERE \"泥沙名称\" = '改名之后'", {from});
    }

    // What the server's role lets the user write decides the calibration
    // actions: a reader sees them disabled, with the reason as their tip;
    // an editor's check is saved on the server.
    void calibrationActionsFollowTheRole_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("veradun_read") << kReader << false;
        QTest::newRow("veradun_edit") << kEditor << true;
    }
    void calibrationActionsFollowTheRole() {
        QFETCH(QString, user);
        QFETCH(bool, enabled);
        openAs(user);
        for (const char* name : {"cmdCheck", "cmdRezero", "cmdExternal"}) {
            QCOMPARE(control<QPushButton>(name)->isEnabled(), enabled);
            QCOMPARE(control<QPushButton>(name)->toolTip(),
                     enabled ? QString() : QString("没有修改系数记录的权限,不能保存。"));
        }
        // Enabled for the reader as well, unlike the three actions above, which save.
        QVERIFY(control<QPushButton>("cmdDrift")->isEnabled());
        if (!enabled)
            return;
        const qlonglong before = PgDatabase(uri_).query("SELECT count(*) FROM \"率定检查\"").value(0, 0).toLongLong();
        bool seen = false;
        // Set up before the click on cmdCheck, which returns once the dialog is closed; seen shows
        // that it did open.
        WhenModal([&](QWidget* dialog) {
            seen = true;
            for (const auto& [name, text] : {std::pair{"txtKnown", "120"}, std::pair{"txtVoltage", "1850"}}) {
                auto* field = NamedChild<QLineEdit>(dialog, name);
                field->setFocus();
                TypeText(field, text);
            }
            NamedChild<QPushButton>(dialog, "cmdSave")->click();
            // A save that went through has closed the dialog already. If it is still open, it is
            // rejected so that the click returns and the checks below can fail, instead of the
            // case hanging.
            if (dialog->isVisible())
                static_cast<QDialog*>(dialog)->reject();
        });
        control<QPushButton>("cmdCheck")->click();
        QVERIFY(seen);
        QCOMPARE(toolkit_->messages(), QStringList());
        QCOMPARE(
            PgDatabase(uri_).query("SELECT count(*) FROM \"率定检查\" WHERE \"已知值\" = 120").value(0, 0).toLongLong(),
            before + 1);
    }

    // A calibration or a check another workstation saves is heard, and the
    // state of the record shown follows it.
    void theStateFollowsAnotherWorkstationsCalibrations() {
        openAs(kReader);
        // Fixes the day the validity is reckoned from, after both dates inserted below, so the
        // outcome does not depend on the clock of the machine.
        editor_->SetToday([] { return QDate(2027, 1, 4); });
        editor_->adoPrimaryRS()->SetAbsolutePosition(3);
        PgDatabase(uri_).exec(
            "INSERT INTO \"率定记录\" (\"时间\", \"表\", \"记录ID\", \"类型\") "
            "VALUES ('2026-12-01T12:00:00Z', '泥沙', 3, '率定')");
        // A calibration of 2026-12-01 is valid for a year, to 2027-12-01. Waiting for this before
        // the next insert shows that the calibration is heard by itself, and not just along with
        // the check.
        QTRY_COMPARE(control<QLabel>("lblValidity")->text(), QString("有效至 2027-12-01"));
        PgDatabase(uri_).exec(
            "INSERT INTO \"率定检查\" (\"时间\", \"表\", \"记录ID\", \"结论\") "
            "VALUES ('2026-12-20T12:00:00Z', '泥沙', 3, '不合格')");
        // The failed check of 2026-12-20 is later than the calibration and outweighs it, though
        // its year has not run out.
        QTRY_COMPARE(control<QLabel>("lblValidity")->text(), QString("检查不合格"));
        QCOMPARE(editor_->adoPrimaryRS()->AbsolutePosition(), 3);
        QCOMPARE(toolkit_->messages(), QStringList());
    }
};

// Widgets need a QApplication, which this macro sets up before running the cases. The class is
// declared in a .cpp file, so its moc output is included below, after the declaration it refers
// to.
QTEST_MAIN(TestRecordEditorServer)
#include "tst_recordeditorserver.moc"
