#include "db/ChangeHub.h"
#include "db/PgDatabase.h"
#include "db/ServerChanges.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/Files.h"
#include "tests/support/HeardChanges.h"
#include "tests/support/TestServer.h"
#include "tests/support/ToolRun.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

// Two connections in one process stand for two workstations, a raw libpq
// connection for psql: whatever commits a change of a coefficient record
// or a category, the other workstation's hub hears its table and key from
// the server, and the sender's own hub does not hear it twice.
class TestChangesServer : public QObject {
    Q_OBJECT
    QString uri_;
    QTemporaryDir folder_;
    QString link_;
    std::unique_ptr<Connection> workstation_;

    std::unique_ptr<Connection> connect() {
        auto connection = std::make_unique<Connection>();
        connection->Open(Connection::ConnectionStringFor(link_));
        return connection;
    }

private slots:
    void initTestCase() {
        uri_ = FreshServerDatabase("changes_heard");
        DbPreparation::Init(uri_, true);
        link_ = folder_.filePath("Data.mdb");
        QVERIFY(WriteLinkFile(link_, uri_));
    }
    void init() { workstation_ = connect(); }
    void cleanup() { workstation_.reset(); }

    void aCommitByAnyoneIsHeardWithItsTableAndKey_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("coefficient changed")
            << "UPDATE \"泥沙\" SET \"A\" = 2600 WHERE \"ID\" = 3" << QStringList{"泥沙 3"};
        QTest::newRow("category added") << "INSERT INTO \"tblClass\" (id, \"泥沙名称\") VALUES (9, '珠江')"
                                        << QStringList{"tblClass 9"};
        QTest::newRow("record deleted") << "DELETE FROM \"水温\" WHERE \"ID\" = 1" << QStringList{"水温 1"};
        QTest::newRow("two rows in one transaction")
            << "BEGIN; UPDATE \"泥沙\" SET \"B\" = 1 WHERE \"ID\" IN (1, 2); COMMIT" << QStringList{"泥沙 1", "泥沙 2"};
        QTest::newRow("rolled back") << "BEGIN; UPDATE \"泥沙\" SET \"B\" = 1; ROLLBACK" << QStringList{};
        QTest::newRow("calibration saved")
            << "INSERT INTO \"率定记录\" (\"表\", \"记录ID\") VALUES ('泥沙', 1)" << QStringList{"率定记录 1"};
        QTest::newRow("check saved") << "INSERT INTO \"率定检查\" (\"表\", \"记录ID\") VALUES ('泥沙', 1)"
                                     << QStringList{"率定检查 1"};
        QTest::newRow("rule saved") << "INSERT INTO \"率定规则\" (\"表\", \"有效天数\") VALUES ('泥沙', 180)"
                                    << QStringList{"率定规则 1"};
        QTest::newRow("not a noticed table") << "INSERT INTO \"测量记录\" DEFAULT VALUES" << QStringList{};
    }
    void aCommitByAnyoneIsHeardWithItsTableAndKey() {
        QFETCH(QString, sql);
        QFETCH(QStringList, rows);
        HeardChanges heard(workstation_->Changes());
        PgDatabase psql(uri_);
        psql.exec(sql);
        // The end of the wait: a change noticed after it arrives after this one.
        psql.exec("UPDATE \"tblSubject\" SET \"水温\" = \"水温\" WHERE id = 1");
        QTRY_VERIFY(heard.rows().contains("tblSubject 1"));
        QStringList before = heard.rows();
        before.removeAll("tblSubject 1");
        QCOMPARE(before, rows);
        for (const DataChanges& changes : heard.heard()) {
            QVERIFY(changes.writers == QSet<const QObject*>{nullptr});
            QVERIFY(!changes.everything);
        }
    }

    // What the program writes itself it tells at the commit; the server's
    // notice of it reaches the other workstation only.
    void aWriteOfThisProgramIsHeardOnceHereAndByTheOther() {
        const std::unique_ptr<Connection> other = connect();
        HeardChanges here(workstation_->Changes());
        HeardChanges there(other->Changes());
        Recordset records;
        records.Open("SELECT * FROM \"泥沙\" WHERE \"ID\" = 2", *workstation_, Recordset::adOpenKeyset,
                     Recordset::adLockBatchOptimistic);
        records.Fields("C").SetValue(999);
        records.UpdateBatch();
        QTRY_COMPARE(there.rows(), QStringList{"泥沙 2"});
        QVERIFY(there.last().writers == QSet<const QObject*>{nullptr});
        QCOMPARE(here.rows(), QStringList{"泥沙 2"});
        QVERIFY(here.last().OnlyBy(&records));
        QTest::qWait(300);
        QCOMPARE(here.count(), 1u);
    }

    // Listening costs nothing while nobody writes: the event loop sleeps
    // until the timer that ends the wait.
    void listeningIdlesWithoutWakingUp() {
        HeardChanges heard(workstation_->Changes());
        const int wakeups = WakeupsWhileIdle(500);
        QVERIFY2(wakeups <= 2, qPrintable(QString::number(wakeups)));
        QCOMPARE(heard.count(), 0u);
    }

    // A database made before the notices gets them by upgrade, once; check
    // names the tables without them until then.
    void upgradeAddsTheNoticesOnce() {
        const QString uri = FreshServerDatabase("changes_upgraded");
        DbPreparation::Init(uri, true);
        PgDatabase(uri).exec(
            "DROP TRIGGER veradun_notify_change ON \"泥沙\"; "
            "DROP TRIGGER veradun_notify_change ON \"tblClass\"");
        QCOMPARE(DbPreparation::MissingNotices(uri), (QStringList{"泥沙", "tblClass"}));
        const ToolRun check = RunTool(DBTOOL_PATH, {"check", uri});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.contains("表 泥沙、tblClass 的修改不会通知其他工作站(缺少通知触发器),"
                                    "可用 veradun-dbtool upgrade 添加。"),
                 qPrintable(check.out));
        const ToolRun upgrade = RunTool(DBTOOL_PATH, {"upgrade", uri});
        QCOMPARE(upgrade.exitCode, 0);
        QCOMPARE(upgrade.out, QString("已添加修改通知: 泥沙、tblClass\n"));
        QCOMPARE(DbPreparation::MissingNotices(uri), QStringList{});
        QCOMPARE(DbPreparation::Upgrade(uri).notices, QStringList{});
        PgDatabase listener(uri);
        listener.exec("LISTEN " + ChangeChannel());
        PgDatabase(uri).exec("UPDATE \"泥沙\" SET \"A\" = 1 WHERE \"ID\" = 1");
        std::vector<PgDatabase::Notification> arrived;
        QTRY_VERIFY([&] {
            for (PgDatabase::Notification& notification : listener.takeNotifications())
                arrived.push_back(std::move(notification));
            return !arrived.empty();
        }());
        QCOMPARE(arrived.front().payload, QString(R"({"table" : "泥沙", "key" : 1})"));
    }
};

QTEST_GUILESS_MAIN(TestChangesServer)
#include "tst_changesserver.moc"
