#include "categories/CategoryWrites.h"
#include "db/PgDatabase.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/Files.h"
#include "tests/support/TestServer.h"
#include "tests/support/TurnProxy.h"
#include "tools/DbPreparation.h"

#include <libpq-fe.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Between a field station and the lab's server every answer waited for costs
// tens of milliseconds: the user's actions on the server are counted in
// round trips, through a relay that counts them, and the writes sent
// together are still all or nothing.
namespace {

// A fresh sample database with `extra` more sediment records, reached
// through the relay by a link file, as a workstation reaches it.
class RelayedDatabase {
public:
    // A short delay is enough to tell a client that waits from one that streams.
    explicit RelayedDatabase(int extra = 0)
        : proxy_(SocketFolderOf(TestServerUri()).toStdString(), std::chrono::milliseconds(10)) {
        static int made = 0;
        name_ = QStringLiteral("turns_%1").arg(++made);
        direct_ = FreshServerDatabase(name_);
        DbPreparation::Init(direct_, true);
        if (extra > 0)
            PgDatabase(direct_).exec(QStringLiteral(R"(INSERT INTO "泥沙" ("类别", "名称", "A", "B")
                SELECT '类别' || (i % 5), '传感器' || i, 2400 + i, 0.5 FROM generate_series(1, %1) AS i)")
                                         .arg(extra));
        if (!WriteLinkFile(link(), linkUri()))
            qFatal("cannot write the link file");
    }
    QString link() const { return dir_.filePath(QStringLiteral("Data.mdb")); }
    // What the link file names: the database through the relay.
    QString linkUri() const { return QString::fromStdString(proxy_.uri(name_.toStdString())); }
    TurnProxy& proxy() { return proxy_; }
    // As another program sees it, straight from the server.
    QVariant scalar(const QString& sql) const {
        PgDatabase db(direct_);
        return db.query(sql).value(0, 0);
    }
    void exec(const QString& sql) const { PgDatabase(direct_).exec(sql); }
    const QString& direct() const { return direct_; }

private:
    QTemporaryDir dir_;
    TurnProxy proxy_;
    QString name_;
    QString direct_;
};

// The turns `action` takes.
template <typename Action>
int turnsOf(TurnProxy& proxy, Action action) {
    proxy.resetTurns();
    action();
    return proxy.turns();
}

// Every row of the set gets a new name, pending.
void renameAll(Recordset& rs, const QString& prefix) {
    int i = 0;
    ForEachRecord(rs, [&] {
        rs.Fields(QStringLiteral("名称")).SetValue(prefix + QString::number(i++));
        return true;
    });
}

}  // namespace

class TestRoundTrips : public QObject {
    Q_OBJECT

private slots:
    // The relay itself: statements whose answers a bare client waits for
    // are a turn each; a pipeline whose early results come back while it is
    // still being sent is one, with a delay or without.
    void theRelayCountsAnswersWaitedFor_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("no delay") << 0;
        QTest::newRow("10 ms each way") << 10;
    }
    void theRelayCountsAnswersWaitedFor() {
        QFETCH(int, delayMs);
        RelayedDatabase db;
        db.proxy().setDelay(std::chrono::milliseconds(delayMs));
        const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(db.linkUri().toUtf8().constData()),
                                                                &PQfinish);
        QCOMPARE(PQstatus(conn.get()), CONNECTION_OK);
        QCOMPARE(turnsOf(db.proxy(),
                         [&] {
                             for (int i = 0; i < 5; ++i)
                                 PQclear(PQexec(conn.get(), "SELECT 1"));
                         }),
                 5);
        const int statements = 20000;
        QCOMPARE(turnsOf(db.proxy(),
                         [&] {
                             PQenterPipelineMode(conn.get());
                             for (int i = 0; i < statements; ++i)
                                 PQsendQueryParams(conn.get(), "SELECT repeat('x', 200)", 0, nullptr, nullptr, nullptr,
                                                   nullptr, 0);
                             PQpipelineSync(conn.get());
                             int answered = 0;
                             for (;;) {
                                 PGresult* result = PQgetResult(conn.get());
                                 if (!result)
                                     continue;  // the end of one statement's answers
                                 const ExecStatusType status = PQresultStatus(result);
                                 answered += status == PGRES_TUPLES_OK;
                                 PQclear(result);
                                 if (status == PGRES_PIPELINE_SYNC)
                                     break;
                             }
                             PQexitPipelineMode(conn.get());
                             QCOMPARE(answered, statements);
                         }),
                 1);
    }

    void connectingAndOpeningTakeFewTurns() {
        RelayedDatabase db;
        Connection connection;
        // The login's own turn, then the session's settings.
        QVERIFY(turnsOf(db.proxy(), [&] { connection.Open(Connection::ConnectionStringFor(db.link())); }) <= 1 + 3);
        KeepCoefficientHistory(connection);
        Recordset first, again;
        QVERIFY(turnsOf(db.proxy(), [&] { first.Open(QStringLiteral("泥沙"), connection); }) <= 2);
        QCOMPARE(turnsOf(db.proxy(), [&] { again.Open(QStringLiteral("泥沙"), connection); }), 1);
        QCOMPARE(turnsOf(db.proxy(), [&] { again.Requery(); }), 1);
        QCOMPARE(again.RecordCount(), 3);
        QCOMPARE(again.Fields(QStringLiteral("名称")).Text(), first.Fields(QStringLiteral("名称")).Text());
    }

    // An edited record with its conflict check and its history row: one
    // turn when it is left; a batch: no more, however many rows it has.
    void writesTakeOneTurn_data() {
        QTest::addColumn<int>("lockType");
        QTest::addColumn<int>("extra");
        QTest::newRow("one record left") << int(Recordset::adLockOptimistic) << 0;
        QTest::newRow("batch of 100") << int(Recordset::adLockBatchOptimistic) << 97;
        QTest::newRow("batch of 10000") << int(Recordset::adLockBatchOptimistic) << 9997;
    }
    void writesTakeOneTurn() {
        QFETCH(int, lockType);
        QFETCH(int, extra);
        RelayedDatabase db(extra);
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(connection);
        Recordset rs;
        rs.Open(QStringLiteral("泥沙"), connection, Recordset::adOpenKeyset, lockType);
        const int rows = rs.RecordCount();
        if (lockType == Recordset::adLockOptimistic) {
            rs.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("改过"));
            QCOMPARE(turnsOf(db.proxy(), [&] { rs.MoveNext(); }), 1);
            QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙" WHERE "名称" = '改过')")).toInt(), 1);
            QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙历史")")).toInt(), 1);
            return;
        }
        renameAll(rs, QStringLiteral("批"));
        QVERIFY(turnsOf(db.proxy(), [&] { rs.UpdateBatch(); }) <= 2);
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙" WHERE "名称" LIKE '批%')")).toInt(), rows);
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙历史")")).toInt(), rows);
    }

    void addingACategoryTakesFewTurns() {
        RelayedDatabase db;
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(connection);
        Recordset categories;
        categories.Open(QStringLiteral("SELECT * FROM \"tblClass\""), connection);
        CategoryWrites writes(connection, categories,
                              {QStringLiteral("tblClass"), QStringLiteral("泥沙名称"), QStringLiteral("泥沙")});
        writes.Add(QStringLiteral("先加的"));  // the statements are prepared by now
        // The rows read under the write, then the new one with the COMMIT.
        QVERIFY(turnsOf(db.proxy(), [&] { QVERIFY(writes.Add(QStringLiteral("淮河"))); }) <= 2);
        QVERIFY(!writes.Add(QStringLiteral("淮河")));
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "tblClass" WHERE "泥沙名称" = '淮河')")).toInt(), 1);
    }

    // Statements are kept for the connection's life. A table another
    // workstation changes meanwhile (an upgrade adds a column) is read with
    // its new column at the next open, not refused until the program is
    // restarted, and a set opened before reads it again as it was; inside
    // a write the write is refused with the cause, and the next one goes
    // through.
    void aTableChangedElsewhereIsReadAnew() {
        RelayedDatabase db;
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(connection);
        Recordset first, edited;
        first.Open(QStringLiteral("泥沙"), connection);
        edited.Open(QStringLiteral("泥沙"), connection);  // the open's statement is kept by now
        db.exec(QStringLiteral(R"(ALTER TABLE "泥沙" ADD COLUMN "备注" text DEFAULT '新加')"));
        Recordset after;
        after.Open(QStringLiteral("泥沙"), connection);
        QCOMPARE(after.FieldCount(), first.FieldCount() + 1);
        QCOMPARE(after.Fields(QStringLiteral("备注")).Text(), QStringLiteral("新加"));
        first.Requery();  // read again as it was opened: the window's columns stay
        QCOMPARE(first.FieldCount(), after.FieldCount() - 1);
        QCOMPARE(first.RecordCount(), 3);
        edited.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("改过"));
        edited.MoveNext();  // leaving the record writes it
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙" WHERE "名称" = '改过')")).toInt(), 1);

        db.exec(QStringLiteral(R"(ALTER TABLE "泥沙" ADD COLUMN "站名" text)"));
        {
            WriteTransaction write(connection);
            Recordset inside;
            QVERIFY_DB_ERROR(inside.Open(QStringLiteral("泥沙"), connection), "数据库的表结构已被修改");
        }
        WriteTransaction write(connection);
        Recordset inside;
        inside.Open(QStringLiteral("泥沙"), connection);
        QCOMPARE(inside.FieldCount(), after.FieldCount() + 1);
        write.Commit();

        // A query of the caller's own that takes every column cannot go on
        // as it was: it says what to do, at once.
        Recordset query;
        query.Open(QStringLiteral(R"(SELECT * FROM "泥沙" WHERE "ID" > 0)"), connection);
        db.exec(QStringLiteral(R"(ALTER TABLE "泥沙" ADD COLUMN "测站" text)"));
        inside.Requery();
        QVERIFY_DB_ERROR(query.Requery(), "表的字段已被修改(例如其他工作站升级了数据库),请关闭窗口后重新打开。");
    }

    // An older database upgraded by the administrator while a workstation
    // keeps it open: the workstation goes on saving and opening without a
    // word, and the new tables are there for it at its next start.
    void aWorkstationOpenAcrossAnUpgradeGoesOn() {
        RelayedDatabase db;
        db.exec(QStringLiteral(
            R"(DROP TABLE "泥沙历史"; DROP TABLE "水温历史"; DROP TABLE "测量读数"; DROP TABLE "率定点")"));
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(connection);
        Recordset records;
        records.Open(QStringLiteral("泥沙"), connection);
        records.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("升级前"));
        records.MoveNext();  // leaving the record writes it
        Recordset log;
        log.Open(QStringLiteral("测量记录"), connection);

        QCOMPARE(DbPreparation::Upgrade(db.direct()).tables.size(), 4);

        records.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("升级后"));
        records.MoveNext();
        records.Requery();
        log.Requery();
        Recordset again;
        again.Open(QStringLiteral("泥沙"), connection);
        QCOMPARE(again.RecordCount(), 3);
        QCOMPARE(
            db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙" WHERE "名称" IN ('升级前', '升级后'))")).toInt(),
            2);

        Connection nextStart;
        nextStart.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(nextStart);
        Recordset edited;
        edited.Open(QStringLiteral("泥沙"), nextStart);
        edited.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("下次启动"));
        edited.MoveNext();
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙历史")")).toInt(), 1);
    }

    // The rows sent together: one changed by another program in the middle
    // refuses the whole batch, and nothing of it is written, history neither.
    void aConflictInTheMiddleOfABatchWritesNothing() {
        RelayedDatabase db(197);
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(connection);
        Recordset rs;
        rs.Open(QStringLiteral("泥沙"), connection, Recordset::adOpenKeyset, Recordset::adLockBatchOptimistic);
        renameAll(rs, QStringLiteral("批"));
        db.exec(QStringLiteral(
            R"(UPDATE "泥沙" SET "A" = 1 WHERE "ID" = (SELECT "ID" FROM "泥沙" ORDER BY "ID" LIMIT 1 OFFSET 100))"));
        QVERIFY_DB_ERROR(rs.UpdateBatch(), "记录已被其他用户或程序修改或删除");
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙" WHERE "名称" LIKE '批%')")).toInt(), 0);
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙历史")")).toInt(), 0);
        // The changes stay pending, and the connection goes on.
        QVERIFY(rs.HasPendingChanges());
        Recordset other;
        other.Open(QStringLiteral("tblClass"), connection);
        QCOMPARE(other.RecordCount(), 2);
    }

    // The connection closes while a batch is on its way: the server has not
    // had its COMMIT, so nothing is written; the user reads that the
    // connection broke, and the changes stay pending.
    void aConnectionLostInTheMiddleOfABatchWritesNothing() {
        RelayedDatabase db(1997);
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(connection);
        Recordset rs;
        rs.Open(QStringLiteral("泥沙"), connection, Recordset::adOpenKeyset, Recordset::adLockBatchOptimistic);
        renameAll(rs, QStringLiteral("批"));
        db.proxy().cutAfter(64 * 1024);
        // Whether the COMMIT had left before the break was noticed depends on
        // the sockets' timing: then the outcome is read back after
        // reconnecting. Either way the user hears that nothing was saved.
        try {
            rs.UpdateBatch();
            QFAIL("a batch cut in the middle was reported as saved");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("与数据库服务器的连接已断开,本次操作没有完成。") ||
                         error.Description().contains("程序已重新连接并读回了记录:这次更改没有保存"),
                     qPrintable(error.Description()));
        }
        QVERIFY(rs.HasPendingChanges());
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙" WHERE "名称" LIKE '批%')")).toInt(), 0);
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙历史")")).toInt(), 0);
    }

    // The statements first prepared in a write that was refused are made
    // again for the next one: it goes through, with its history row.
    void aWriteAfterARefusedOneGoesThrough() {
        RelayedDatabase db;
        Connection connection;
        connection.Open(Connection::ConnectionStringFor(db.link()));
        KeepCoefficientHistory(connection);
        Recordset rs;
        rs.Open(QStringLiteral("泥沙"), connection);
        rs.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("第一次"));
        db.exec(QStringLiteral(R"(UPDATE "泥沙" SET "A" = 1 WHERE "ID" = (SELECT min("ID") FROM "泥沙"))"));
        QVERIFY_DB_ERROR(rs.MoveNext(), "记录已被其他用户或程序修改或删除");
        rs.CancelUpdate();
        rs.Requery();
        rs.Fields(QStringLiteral("名称")).SetValue(QStringLiteral("第二次"));
        rs.MoveNext();
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT "名称" FROM "泥沙" ORDER BY "ID" LIMIT 1)")).toString(),
                 QStringLiteral("第二次"));
        QCOMPARE(db.scalar(QStringLiteral(R"(SELECT count(*) FROM "泥沙历史")")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRoundTrips)
#include "tst_roundtrips.moc"
