#include "categories/CategoryWrites.h"
#include "db/SqlCommon.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/categories/RecordRows.h"
#include "tests/support/DbErrorCheck.h"
#include "tests/support/Files.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

// A category's rename carrying its records, on the embedded file and on the
// server alike: the records, their history and the refusals.
namespace {

enum class Engine { File, Server };

// The sample database on one engine, reached by the path the program opens
// (the file itself, or a link file naming the server).
class EngineDatabase {
public:
    explicit EngineDatabase(Engine engine) : path_(dir_.filePath("Data.mdb")) {
        static int made = 0;
        const QString target =
            engine == Engine::File ? path_ : FreshServerDatabase(QStringLiteral("categories_%1").arg(++made));
        DbPreparation::Init(target, true);
        if (engine == Engine::Server && !WriteLinkFile(path_, target))
            qFatal("cannot write the link file");
    }
    QString connectionString() const { return Connection::ConnectionStringFor(path_); }

    // What another workstation, on a connection of its own, does and sees.
    void exec(const QString& sql) const {
        Connection other;
        other.Open(connectionString());
        other.Execute(sql);
    }
    int count(const QString& table, const QString& where, const QVariantList& parameters) const {
        Connection other;
        other.Open(connectionString());
        Recordset counted;
        counted.Open("SELECT count(*) FROM " + QuotedIdentifier(table) + " WHERE " + where, other,
                     Recordset::adOpenKeyset, Recordset::adLockOptimistic, parameters);
        return counted.Fields(0).Value().toInt();
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

// The sediment category list as its window opens it, with its writes.
struct Workstation {
    explicit Workstation(const EngineDatabase& db) {
        connection.Open(db.connectionString());
        KeepCoefficientHistory(connection);
        categories.Open("SELECT * FROM \"tblClass\"", connection);
    }
    Connection connection;
    Recordset categories;
    CategoryWrites writes{connection, categories, TablesOf("tblClass")};
};

void addEngineRows(const char* name, const std::function<void(QTestData&)>& values) {
    for (const auto& [engine, label] : {std::pair{Engine::File, "file"}, std::pair{Engine::Server, "server"}})
        values(QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(label, name))) << engine);
}

}  // namespace

Q_DECLARE_METATYPE(Engine)

class TestCategoryEngines : public QObject {
    Q_OBJECT

    static int records(const EngineDatabase& db, const QString& category) {
        return db.count("泥沙", "\"类别\" = ?", {category});
    }
    static int historyRows(const EngineDatabase& db, const QString& category) {
        return db.count("泥沙历史", "\"操作\" = '修改' AND \"类别\" = ?", {category});
    }

private slots:
    void renameCarriesTheRecords_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("carry");
        addEngineRows("carried", [](QTestData& row) { row << true; });
        addEngineRows("left", [](QTestData& row) { row << false; });
    }
    void renameCarriesTheRecords() {
        QFETCH(Engine, engine);
        QFETCH(bool, carry);
        EngineDatabase db(engine);
        Workstation station(db);
        QCOMPARE(station.writes.RecordsOf("黄河"), 2);
        QVERIFY(station.writes.Rename("1", "黄河干流", carry));
        QCOMPARE(db.count("tblClass", "\"泥沙名称\" = ?", {"黄河干流"}), 1);
        QCOMPARE(records(db, "黄河干流"), carry ? 2 : 0);
        QCOMPARE(records(db, "黄河"), carry ? 0 : 2);
        QCOMPARE(historyRows(db, "黄河"), carry ? 2 : 0);  // the history keeps the old name
        QCOMPARE(records(db, "长江"), 1);
    }

    // Refused, whether for a name taken or over another workstation's change
    // of the category: the category and its records as they were, no history.
    void refusedRenameWritesNothing_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("otherWrite");
        QTest::addColumn<QString>("name");
        addEngineRows("a name another category holds", [](QTestData& row) { row << QString() << "黄河"; });
        addEngineRows("another workstation renamed it first", [](QTestData& row) {
            row << "UPDATE \"tblClass\" SET \"泥沙名称\" = '扬子江' WHERE \"id\" = 2"
                << "汉江";
        });
    }
    void refusedRenameWritesNothing() {
        QFETCH(Engine, engine);
        QFETCH(QString, otherWrite);
        QFETCH(QString, name);
        EngineDatabase db(engine);
        Workstation station(db);
        if (otherWrite.isEmpty()) {
            QVERIFY(!station.writes.Rename("2", name, true));
        } else {
            db.exec(otherWrite);
            QVERIFY_DB_ERROR(station.writes.Rename("2", name, true), "其他用户或程序");
        }
        QCOMPARE(db.count("tblClass", "\"泥沙名称\" = ?", {name}), name == "黄河" ? 1 : 0);
        QCOMPARE(records(db, "长江"), 1);
        QCOMPARE(db.count("泥沙历史", "TRUE", {}), 0);
    }
};

QTEST_GUILESS_MAIN(TestCategoryEngines)
#include "tst_categoryengines.moc"
