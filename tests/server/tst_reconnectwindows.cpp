#include "base/settings/modIni.h"
#include "category/CategoryWindows.h"
#include "currentdb/clsCurrentDb.h"
#include "db/PgDatabase.h"
#include "measurements/frmLog.h"
#include "records/RecordEditors.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/Files.h"
#include "tests/support/NamedChild.h"
#include "tests/support/OwnCluster.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The listening session of the program: the one whose last statement was its LISTEN.
qlonglong listenerOf(const QString& uri) {
    const PgResult found = PgDatabase(uri).query(
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND query LIKE 'LISTEN %'");
    return found.rows() == 1 ? found.value(0, 0).toLongLong() : 0;
}

}  // namespace

// A workstation that sits idle with its windows open on a server while the
// server goes away (a short restart) or its listening session is ended:
// nothing is said in a box, since nobody did anything; the windows say on
// their notice what they could not read, and the next action goes on.
class TestReconnectWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<OwnCluster> cluster_;
    bool halted_ = false;  // a failed check leaves it so: the next case gets it back
    QTemporaryDir program_;

    // The record editor, a category window, the calculation window and the
    // log: every window that follows changes.
    struct Workstation {
        CalcWindow calc;
        frm泥沙 editor;
        frmClass categories;
        QList<QWidget*> windows;
        bool open() {
            if (!calc.Open())
                return false;
            calc.Choose("comSubject", "黄河");
            calc.PickRow("DataGrid1", 0);
            calc.Click("Command3");  // a run for the log to list
            calc.Click("cmdLog");
            QWidget* log = calc.Frame()->OpenChild("frmLog");
            if (!log || !editor.Load() || !categories.Load())
                return false;
            editor.show();
            categories.show();
            windows = {calc.Calc(), log, &editor, &categories};
            return true;
        }
        // The windows whose notice of what they could not read is shown.
        // How many rows each window's list shows: the log's runs, the
        // editor's records, the categories, the calculation window's records of 黄河.
        QList<int> rowsShown() const {
            return {NamedChild<QTableView>(windows[1], "grdRuns")->model()->rowCount(),
                    NamedChild<QTableView>(windows[2], "grdDataGrid")->model()->rowCount(),
                    NamedChild<QListWidget>(windows[3], "lvw")->count(),
                    calc.Control<QTableView>("DataGrid1")->model()->rowCount()};
        }
        // The run the log window shows below its list.
        bool shownRun() const {
            const auto* log = qobject_cast<const frmLog*>(windows[1]);
            return log->Shown() && !NamedChild<QLabel>(windows[1], "lblRun")->text().isEmpty();
        }
        QStringList noticesShown() const {
            QStringList shown;
            for (QWidget* window : windows)
                if (NamedChild<QLabel>(window, "lblDataChanged")->isVisibleTo(window))
                    shown << window->objectName();
            return shown;
        }
    };

private slots:
    void initTestCase() {
        cluster_ = std::make_unique<OwnCluster>(PG_FIXTURE);
        SetAppPathOverride(program_.path());
    }
    void cleanup() {
        ReleaseCurrentDb();
        if (halted_)
            cluster_->resume();
        halted_ = false;
    }
    void cleanupTestCase() {
        SetAppPathOverride(QString());
        cluster_.reset();
    }

    void anIdleWorkstationSaysNothingInABox_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("the server restarts") << true;
        QTest::newRow("the listening session is ended") << false;
    }
    void anIdleWorkstationSaysNothingInABox() {
        QFETCH(bool, restart);
        const QString name = restart ? "idle_restart" : "idle_listener";
        PgDatabase(cluster_->uri()).exec("CREATE DATABASE " + name);
        const QString uri = QString(cluster_->uri()).replace("///veradun?", "///" + name + "?");
        DbPreparation::Init(uri, true);
        QVERIFY(WriteLinkFile(program_.filePath("Data.mdb"), uri));
        ScriptedToolkit toolkit;
        {
            Workstation station;
            QVERIFY(station.open());
            const QStringList all{"frmCalc", "frmLog", "frm泥沙", "frmClass"};
            const qlonglong listener = listenerOf(uri);
            QVERIFY(listener != 0);
            if (restart) {
                cluster_->halt();
                halted_ = true;
                // Each window heard that anything may have changed and could not read it.
                QTRY_COMPARE(station.noticesShown(), all);
                QTest::qWait(100);  // whatever else the loss sets going
                QCOMPARE(station.noticesShown(), all);
                QCOMPARE(toolkit.count("MsgBox"), 0);
                // The windows keep what they showed meanwhile, where it was.
                QCOMPARE(station.rowsShown(), QList<int>({1, 3, 2, 2}));
                QCOMPARE(station.calc.Control<QTableView>("DataGrid1")->currentIndex().row(), 0);
                QVERIFY(station.shownRun());
                const QString notice = NamedChild<QLabel>(&station.editor, "lblDataChanged")->text();
                QVERIFY2(notice.startsWith("没有读到其他窗口或工作站的修改:与数据库服务器的连接已断开"),
                         qPrintable(notice));
                cluster_->resume();
                halted_ = false;
                QCOMPARE(toolkit.count("MsgBox"), 0);
                // The next action meets the break, reconnects and goes on.
                NamedChild<QPushButton>(&station.editor, "cmdRefresh")->click();
            } else {
                TerminateBackend(uri, listener);
            }
            QTRY_VERIFY(listenerOf(uri) != 0 && listenerOf(uri) != listener);
            QTRY_COMPARE(station.noticesShown(), QStringList());
            QCOMPARE(station.rowsShown(), QList<int>({1, 3, 2, 2}));
            QVERIFY(station.shownRun());
            // Listening again: another workstation's change shows without an action.
            PgDatabase(uri).exec("UPDATE \"泥沙\" SET \"A\" = 2411 WHERE \"ID\" = 1");
            QTRY_COMPARE(NamedChild<QLineEdit>(&station.editor, "txtFields(1)")->text(), QString("2411"));
            QCOMPARE(toolkit.count("MsgBox"), 0);
            // The calculation window kept the category chosen through it all.
            QCOMPARE(station.calc.Control<QComboBox>("comSubject")->currentText(), QString("黄河"));
            QCOMPARE(station.calc.Control<QTableView>("DataGrid1")->model()->index(0, 3).data().toString(),
                     QString("2411"));
        }
    }
};

QTEST_MAIN(TestReconnectWindows)
#include "tst_reconnectwindows.moc"
