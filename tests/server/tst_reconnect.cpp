#include "db/PgDatabase.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/CuttingProxy.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/Files.h"
#include "tests/support/OwnCluster.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// A prepared database with the three sample records, and the link file the
// program opens it by; the link may name another way to the same server.
class LinkedDatabase {
public:
    LinkedDatabase(const QString& uri, const QString& linkUri) : uri_(uri), link_(dir_.filePath("Data.mdb")) {
        DbPreparation::Init(uri_, true);
        if (!WriteLinkFile(link_, linkUri))
            qFatal("cannot write the link file");
    }
    explicit LinkedDatabase(const QString& uri) : LinkedDatabase(uri, uri) {}
    const QString& uri() const { return uri_; }
    QString connectionString() const { return Connection::ConnectionStringFor(link_); }
    qlonglong count(const QString& where) const {
        return PgDatabase(uri_).query("SELECT count(*) FROM \"泥沙\" WHERE " + where).value(0, 0).toLongLong();
    }
    qlonglong historyRows() const {
        return PgDatabase(uri_).query("SELECT count(*) FROM \"泥沙历史\"").value(0, 0).toLongLong();
    }

private:
    QTemporaryDir dir_;
    QString uri_;
    QString link_;
};

// The program's side: one connection through the link, one record set on it.
struct Workstation {
    explicit Workstation(const LinkedDatabase& db) {
        connection.Open(db.connectionString());
        KeepCoefficientHistory(connection);
        rs.Open("SELECT * FROM \"泥沙\"", connection);
    }
    qlonglong backend() { return connection.Execute("SELECT pg_backend_pid()")->Fields(0).Value().toLongLong(); }
    Connection connection;
    Recordset rs;
};

enum class Change { Edit, EditCommitting, EditLeft, Add, Delete };

// One change of the record set, written at once: an edit or an addition
// by UpdateBatch, an edit as the last work of a transaction it commits
// (UpdateBatchCommitting), an edit by the move that leaves the record (its
// result comes as a signal), a deletion by Delete.
WriteResult makeChange(Recordset& rs, Change change, const QString& name) {
    if (change == Change::Delete)
        return rs.Delete(1);
    if (change == Change::Add)
        rs.AddNew();
    if (change == Change::EditCommitting) {
        WriteTransaction write = rs.BeginWrite();
        rs.Fields("名称").SetValue(name);
        return rs.UpdateBatchCommitting(write);
    }
    rs.Fields("名称").SetValue(name);
    if (change != Change::EditLeft)
        return rs.UpdateBatch(3);
    WriteResult told;
    const QMetaObject::Connection heard =
        QObject::connect(&rs, &Recordset::SavedAfterLostAnswer,
                         [&](const QString& notice) { told = WriteResult::SavedAfterLostAnswer(notice); });
    try {
        rs.MoveFirst();
    } catch (const DbError&) {
        QObject::disconnect(heard);
        throw;
    }
    QObject::disconnect(heard);
    return told;
}

// What a write whose COMMIT's answer was lost came to: done (the write
// returned, with a notice), or a LostCommitError saying what was found.
enum class Found { Saved, NotSaved, Unknown };

}  // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(CuttingProxy::Cut)
Q_DECLARE_METATYPE(Found)

// A server connection that is lost is made anew by the next action, which
// then goes on; a write whose end was lost is read back, never guessed.
class TestReconnect : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!TestServerUri().isEmpty(), "VERADUN_TEST_SERVER is not set"); }

    void theNextActionAfterAnEndedBackendGoesOn_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("read again") << "requery";
        QTest::newRow("an edit saved") << "edit";
        QTest::newRow("a record added") << "add";
        QTest::newRow("a record deleted") << "delete";
        QTest::newRow("another table opened") << "open";
    }
    void theNextActionAfterAnEndedBackendGoesOn() {
        QFETCH(QString, action);
        const LinkedDatabase db(FreshServerDatabase("reconnect_backend"));
        Workstation station(db);
        const qlonglong before = station.backend();
        TerminateBackend(TestServerUri(), before);
        // The window keeps its rows while the connection is gone.
        QCOMPARE(station.rs.RecordCount(), 3);
        const qlonglong history = db.historyRows();
        if (action == "requery") {
            PgDatabase(db.uri()).exec("UPDATE \"泥沙\" SET \"名称\" = 'changed meanwhile' WHERE \"ID\" = 1");
            station.rs.Requery();
            QCOMPARE(station.rs.Fields("名称").Value().toString(), QString("changed meanwhile"));
        } else if (action == "edit") {
            makeChange(station.rs, Change::Edit, "after the loss");
            QCOMPARE(db.count("\"名称\" = 'after the loss'"), 1);
            QCOMPARE(db.historyRows(), history + 1);
        } else if (action == "add") {
            makeChange(station.rs, Change::Add, "added after the loss");
            QCOMPARE(db.count("\"名称\" = 'added after the loss'"), 1);
        } else if (action == "delete") {
            makeChange(station.rs, Change::Delete, {});
            QCOMPARE(db.count("TRUE"), 2);
            QCOMPARE(db.historyRows(), history + 1);
        } else {
            Recordset other;
            other.Open("SELECT * FROM \"tblClass\"", station.connection);
            QVERIFY(other.RecordCount() > 0);
        }
        QVERIFY(station.backend() != before);
        // The new session runs with the program's settings, as the first one did.
        QCOMPARE(station.connection.Execute("SHOW lock_timeout")->Fields(0).Value().toString(),
                 PgDatabase(db.uri()).query("SHOW lock_timeout").value(0, 0).toString());
    }

    // Stopped at once and started again, as after a crash: while it is
    // down every action says so and keeps what the window holds; once it
    // is back the next one goes on.
    void aServerRestartIsRiddenOut() {
        const OwnCluster cluster(PG_FIXTURE);
        const LinkedDatabase db(cluster.uri());
        Workstation station(db);
        cluster.halt();
        QVERIFY_DB_ERROR(station.rs.Requery(), "与数据库服务器的连接已断开,重新连接没有成功。无法连接到数据库服务器");
        QVERIFY_DB_CAUSE(station.rs.Requery(), DbCause::ServerUnreachable);
        QCOMPARE(station.rs.RecordCount(), 3);
        station.rs.Fields("名称").SetValue("typed while down");
        QVERIFY_DB_ERROR(station.rs.UpdateBatch(3), "下一次操作时程序会再试。");
        QVERIFY(station.rs.HasPendingChanges());
        QCOMPARE(station.rs.Fields("名称").Value().toString(), QString("typed while down"));
        cluster.resume();
        station.rs.UpdateBatch(3);
        QVERIFY(!station.rs.HasPendingChanges());
        QCOMPARE(db.count("\"名称\" = 'typed while down'"), 1);
        station.rs.Requery();
        QCOMPARE(station.rs.RecordCount(), 3);
    }

    // A statement made before the loss (the server's prepared statements
    // went with the old session) runs again once the connection is made anew.
    void aStatementMadeBeforeALossRunsAfterIt() {
        const LinkedDatabase db(FreshServerDatabase("reconnect_statement"));
        Workstation station(db);
        DbSession& session = Connection::DatabaseOf(*station.connection.SharedState());
        const std::unique_ptr<DbStatement> count = session.prepare("SELECT count(*) FROM \"泥沙\" WHERE \"ID\" > ?");
        count->bind(1, 1);
        QVERIFY(count->step());
        QCOMPARE(count->value(0).toLongLong(), 2);
        TerminateBackend(db.uri(), station.backend());
        Connection::DatabaseOf(*station.connection.SharedState());  // the next action
        count->reset();
        QVERIFY(count->step());
        QCOMPARE(count->value(0).toLongLong(), 2);
    }

    // The connection breaks at the COMMIT: before the server got it (the
    // server undoes the write) or after it answered (the write is in). The
    // written row is read back after reconnecting and what was found is
    // told; a write found missing stays pending and saves once on the next try.
    // A new row's key comes with the COMMIT's answer: lost, the row can only
    // be looked for by its values, and one found is not taken for it.
    void aLostCommitIsReadBackAndTold_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<CuttingProxy::Cut>("cut");
        QTest::addColumn<Found>("outcome");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("written");  // what the database holds
        using Cut = CuttingProxy::Cut;
        using Outcome = Found;
        const QString saved = "保存时与数据库服务器的连接中断。程序已重新连接并读回了记录:这次更改已经保存到数据库中。";
        const QString notSaved =
            "保存时与数据库服务器的连接中断。程序已重新连接并读回了记录:这次更改没有保存到数据库中。";
        QTest::newRow("edit, answer lost") << Change::Edit << Cut::AfterCommit << Outcome::Saved << saved << true;
        QTest::newRow("edit, commit lost")
            << Change::Edit << Cut::BeforeCommit << Outcome::NotSaved << notSaved << false;
        QTest::newRow("edit committing, answer lost")
            << Change::EditCommitting << Cut::AfterCommit << Outcome::Saved << saved << true;
        QTest::newRow("edit committing, commit lost")
            << Change::EditCommitting << Cut::BeforeCommit << Outcome::NotSaved << notSaved << false;
        QTest::newRow("edit left, answer lost")
            << Change::EditLeft << Cut::AfterCommit << Outcome::Saved << saved << true;
        QTest::newRow("edit left, commit lost")
            << Change::EditLeft << Cut::BeforeCommit << Outcome::NotSaved << notSaved << false;
        QTest::newRow("addition, answer lost")
            << Change::Add << Cut::AfterCommit << Outcome::Unknown
            << "保存时与数据库服务器的连接中断。程序已重新连接,数据库中有一条与新记录内容相同的记录,"
               "无法确定它是不是这次保存的。"
            << true;
        QTest::newRow("addition, commit lost")
            << Change::Add << Cut::BeforeCommit << Outcome::NotSaved << notSaved << false;
        QTest::newRow("deletion, answer lost")
            << Change::Delete << Cut::AfterCommit << Outcome::Saved
            << "删除时与数据库服务器的连接中断。程序已重新连接并读回了记录:记录已经从数据库中删除。" << true;
        QTest::newRow("deletion, commit lost")
            << Change::Delete << Cut::BeforeCommit << Outcome::NotSaved
            << "删除时与数据库服务器的连接中断。程序已重新连接并读回了记录:记录没有删除,仍在数据库中。" << false;
    }
    void aLostCommitIsReadBackAndTold() {
        QFETCH(Change, change);
        QFETCH(CuttingProxy::Cut, cut);
        QFETCH(Found, outcome);
        QFETCH(QString, told);
        QFETCH(bool, written);
        QTemporaryDir proxyFolder;
        const QString serverFolder = SocketFolderOf(TestServerUri());
        CuttingProxy proxy(proxyFolder.path(), serverFolder);
        const QString uri = FreshServerDatabase("reconnect_commit");
        const LinkedDatabase db(uri, QString(uri).replace(serverFolder, proxyFolder.path()));
        Workstation station(db);
        station.rs.MoveLast();
        const qlonglong history = db.historyRows();
        const QString name = "written at the cut";
        proxy.cutAtNextCommit(cut);
        std::optional<Found> found;
        try {
            const WriteResult result = makeChange(station.rs, change, name);
            if (result.AnswerLost()) {
                found = Found::Saved;
                QVERIFY2(result.Notice().startsWith(told), qPrintable(result.Notice()));
            }
        } catch (const LostCommitError& lost) {
            QCOMPARE(lost.Cause(), DbCause::LostCommit);
            found = lost.WhatHappened() == LostCommitError::Outcome::NotSaved ? Found::NotSaved : Found::Unknown;
            QVERIFY2(lost.Description().startsWith(told), qPrintable(lost.Description()));
        }
        QCOMPARE(proxy.cuts(), 1);
        QVERIFY2(found, "no lost commit was told");
        QCOMPARE(*found, outcome);
        QCOMPARE(proxy.connections(), 2);  // the read back came over a new connection
        const bool saved = outcome == Found::Saved;
        const qlonglong records = change == Change::Add ? 4 : change == Change::Delete ? 2 : 3;
        QCOMPARE(db.count("TRUE"), written ? records : 3);
        QCOMPARE(db.historyRows(), history + (written && change != Change::Add ? 1 : 0));
        QCOMPARE(station.rs.RecordCount(), saved || change != Change::Delete ? records : 3);
        QCOMPARE(station.rs.HasPendingChanges(), !saved && change != Change::Delete);
        if (change != Change::Delete)
            QCOMPARE(db.count("\"名称\" = 'written at the cut'"), written ? 1 : 0);
        // Told it cannot be said, the user looks before saving again.
        if (saved || outcome == Found::Unknown)
            return;
        // Nothing half-written to trip over: the next try writes it once.
        if (change == Change::Delete)
            station.rs.Delete(1);
        else
            station.rs.UpdateBatch(3);
        QCOMPARE(db.count("TRUE"), records);
        if (change != Change::Delete)
            QCOMPARE(db.count("\"名称\" = 'written at the cut'"), 1);
    }

    // A record read back holding neither what was written nor what was
    // there before (here a server rule changed it on the way) tells
    // nothing: the user hears that it cannot be said, and the change stays.
    void aRecordChangedOnTheWayIsNotGuessedAbout() {
        QTemporaryDir proxyFolder;
        const QString serverFolder = SocketFolderOf(TestServerUri());
        CuttingProxy proxy(proxyFolder.path(), serverFolder);
        const QString uri = FreshServerDatabase("reconnect_untold");
        const LinkedDatabase db(uri, QString(uri).replace(serverFolder, proxyFolder.path()));
        PgDatabase(uri).exec(
            "CREATE FUNCTION marked() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN NEW.\"名称\" := NEW.\"名称\" || ' (checked)'; RETURN NEW; END $$; "
            "CREATE TRIGGER marked BEFORE UPDATE ON \"泥沙\" FOR EACH ROW EXECUTE FUNCTION marked()");
        Workstation station(db);
        proxy.cutAtNextCommit(CuttingProxy::Cut::AfterCommit);
        try {
            makeChange(station.rs, Change::Edit, "renamed");
            QFAIL("the lost commit was not told");
        } catch (const LostCommitError& lost) {
            QCOMPARE(lost.WhatHappened(), LostCommitError::Outcome::Unknown);
            QVERIFY2(lost.Description().startsWith(
                         "保存时与数据库服务器的连接中断。重新连接后读回的记录已被其他用户或程序修改,"
                         "无法确定这次更改是否已经保存。"),
                     qPrintable(lost.Description()));
        }
        QVERIFY(station.rs.HasPendingChanges());
        QCOMPARE(db.count("\"名称\" = 'renamed (checked)'"), 1);
    }
};

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
