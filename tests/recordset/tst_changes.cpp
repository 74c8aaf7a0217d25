#include "csv/CsvImport.h"
#include "db/ChangeHub.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"
#include "tests/support/HeardChanges.h"
#include "tests/support/TestDatabase.h"

#include <QTest>

// What a connection's hub tells the windows of a file: this program's
// committed writes with their table, key and writer, once the event loop
// is back; another program's commits as "anything may have changed", found
// through the file's data version without any polling.
class TestChanges : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> connection_;

    std::unique_ptr<Recordset> open(const QString& sql, int lockType = Recordset::adLockBatchOptimistic) {
        auto rows = std::make_unique<Recordset>();
        rows->Open(sql, *connection_, Recordset::adOpenKeyset, lockType);
        return rows;
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        connection_ = std::make_unique<Connection>();
        connection_->Open(Connection::ConnectionStringFor(db_->path()));
    }
    void cleanup() {
        connection_.reset();
        db_.reset();
    }

    // Each kind of write reaches the hub once committed, gathered into one
    // delivery per return to the event loop, none while the write runs.
    void committedWritesAreToldAfterTheWrite_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("update") << "update" << QStringList{"泥沙 3"};
        QTest::newRow("addition") << "add" << QStringList{"泥沙 4"};
        QTest::newRow("deletion") << "delete" << QStringList{"泥沙 1"};
        QTest::newRow("batch of two rows") << "batch" << QStringList{"泥沙 1", "泥沙 2"};
        QTest::newRow("category and records in one transaction")
            << "category" << QStringList{"tblClass 1", "泥沙 1", "泥沙 2"};
        QTest::newRow("CSV import with a new category") << "import" << QStringList{"tblClass 3", "泥沙 3", "泥沙 4"};
    }
    void committedWritesAreToldAfterTheWrite() {
        QFETCH(QString, write);
        QFETCH(QStringList, rows);
        HeardChanges heard(connection_->Changes());
        auto records = open("SELECT * FROM 泥沙 ORDER BY ID");
        if (write == "update") {
            records->SetAbsolutePosition(3);
            records->Fields("A").SetValue(2600);
            records->UpdateBatch();
        } else if (write == "add") {
            records->AddNew();
            records->Fields("名称").SetValue("4号传感器");
            records->UpdateBatch();
        } else if (write == "delete") {
            records->Delete();
        } else if (write == "batch") {
            records->Fields("B").SetValue(1);
            records->MoveNext();
            records->Fields("B").SetValue(2);
            records->UpdateBatch();
        } else if (write == "import") {
            const QByteArray csv =
                "类别,名称,A,B,C,K,P,U\n"
                "长江,3号传感器,2600,310,260,6,0.75,1\n"
                "珠江,4号传感器,1,1,1,1,1,1\n";
            ApplyCsvImport(*connection_, PlanCsvImport(*connection_, "泥沙", csv));
        } else {
            WriteTransaction transaction(*connection_);
            auto categories = open("SELECT * FROM tblClass WHERE id = 1");
            categories->Fields("泥沙名称").SetValue("黄河干流");
            categories->UpdateBatch();
            auto filed = open("SELECT * FROM 泥沙 WHERE 类别 = '黄河'");
            ForEachRecord(*filed, [&] {
                filed->Fields("类别").SetValue("黄河干流");
                return true;
            });
            filed->UpdateBatch();
            QCOMPARE(heard.count(), 0u);  // not yet committed
            transaction.Commit();
        }
        QCOMPARE(heard.count(), 0u);  // the writer's own call is over first
        QTRY_COMPARE(heard.count(), 1u);
        QCOMPARE(heard.rows(), rows);
        QVERIFY(!heard.last().everything);
        QVERIFY(!heard.last().writers.contains(nullptr));
        if (write != "category" && write != "import")
            QVERIFY(heard.last().OnlyBy(records.get()));
    }

    // A write that is rolled back, whole or as a savepoint inside a
    // transaction that commits, was never made: nobody hears of it.
    void rolledBackWritesAreNotTold() {
        HeardChanges heard(connection_->Changes());
        auto records = open("SELECT * FROM 泥沙 ORDER BY ID");
        {
            WriteTransaction abandoned(*connection_);
            records->Fields("A").SetValue(1);
            records->UpdateBatch();
        }
        records->Requery();
        {
            WriteTransaction outer(*connection_);
            records->SetAbsolutePosition(2);
            records->Fields("A").SetValue(2);
            records->UpdateBatch();
            {
                WriteTransaction inner(*connection_);
                records->SetAbsolutePosition(3);
                records->Fields("A").SetValue(3);
                records->UpdateBatch();
            }
            outer.Commit();
        }
        QTRY_COMPARE(heard.count(), 1u);
        QCOMPARE(heard.rows(), QStringList{"泥沙 2"});
        QCOMPARE(db_->scalar("SELECT group_concat(CAST(A AS INTEGER)) FROM 泥沙 ORDER BY ID"), QString("2400,2,2500"));
    }

    // Another program's commit is found when the file or its journal
    // changes, and once only; the program's own commits do not count as
    // another's, and asking again without a change finds nothing.
    void anotherProgramsCommitIsFoundByTheFilesChange() {
        HeardChanges heard(connection_->Changes());
        db_->exec("UPDATE 泥沙 SET A = 2600 WHERE ID = 3");
        QTRY_COMPARE(heard.count(), 1u);
        QVERIFY(heard.last().everything);
        QVERIFY(heard.last().Touches({Schema::SedimentRecords()}));
        QVERIFY(heard.last().writers.contains(nullptr));

        heard.clear();
        auto records = open("SELECT * FROM 泥沙 ORDER BY ID");
        records->Fields("A").SetValue(1);
        records->UpdateBatch();
        QTRY_COMPARE(heard.count(), 1u);
        QTest::qWait(200);  // the folder's change by the own write is looked at too
        QCOMPARE(heard.count(), 1u);
        QVERIFY(!heard.last().everything);
        connection_->CheckForChanges();
        QTest::qWait(50);
        QCOMPARE(heard.count(), 1u);
    }

    // Asked directly (a window was activated), the version is read at once.
    void anotherProgramsCommitIsFoundWhenAsked() {
        HeardChanges heard(connection_->Changes());
        db_->exec("DELETE FROM tblSubject WHERE id = 2");
        connection_->CheckForChanges();
        QCOMPARE(heard.count(), 0u);
        QTRY_COMPARE(heard.count(), 1u);
        QVERIFY(heard.last().everything);
    }

    // Watching the file costs nothing while nobody writes: the event loop
    // sleeps until the timer that ends the wait.
    void watchingIdlesWithoutWakingUp() {
        HeardChanges heard(connection_->Changes());
        const int wakeups = WakeupsWhileIdle(500);
        QVERIFY2(wakeups <= 2, qPrintable(QString::number(wakeups)));
        QCOMPARE(heard.count(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestChanges)
#include "tst_changes.moc"
