// How fast a change committed on one workstation is on another's screen,
// and what waiting for changes costs, side by side in one run:
// 1. Server: a coefficient committed by one connection until the record
//    editor of the other (a real window, offscreen, over 1,000 records)
//    shows it, against the floor of bare libpq: a raw connection that
//    LISTENs and blocks in poll() on its socket until the notification of
//    another raw connection's commit arrives.
// 2. The CPU the idle program uses in one second with that editor open
//    and listening, and how often it woke up.
// 3. File: the same for another program's commit to a database file,
//    against a bare QFileSystemWatcher on the file's folder hearing it.
// 4. Idle as in 2, watching the file.
// The server is a throwaway cluster on a Unix socket, started for the run
// (or the one named by VERADUN_BENCH_SERVER).
#include "base/settings/modIni.h"
#include "bench/BenchServer.h"
#include "bench/BenchSupport.h"
#include "currentdb/clsCurrentDb.h"
#include "db/PgDatabase.h"
#include "db/ServerChanges.h"
#include "db/Sqlite.h"
#include "history/HistoryRecorder.h"
#include "records/RecordEditors.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tests/support/HeardChanges.h"
#include "tools/DbPreparation.h"

#include <libpq-fe.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kRounds = 40;
constexpr int kRecords = 1000;
constexpr int kGiveUpMs = 2000;

// Runs the event loop until the field shows the text, or gives up.
bool waitForText(QLineEdit* field, const QString& text) {
    if (field->text() == text)
        return true;
    QEventLoop loop;
    QObject::connect(field, &QLineEdit::textChanged, &loop, [&](const QString& now) {
        if (now == text)
            loop.quit();
    });
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
    loop.exec();
    return field->text() == text;
}

// Lets what is still on its way (a reload the baseline's write caused) arrive first.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

// The editor of the "other workstation", opened as the program opens it.
std::unique_ptr<RecordEditor> openEditor(const QString& folder) {
    SetAppPathOverride(folder);
    auto editor = std::make_unique<frm泥沙>();
    if (!editor->Load())
        return nullptr;
    editor->show();
    editor->adoPrimaryRS()->SetAbsolutePosition(3);
    return editor;
}

// The writing workstation's commit of record 3's A, through its own record set.
void commitThroughRecordset(Connection& writer, int value) {
    Recordset record;
    record.Open(QStringLiteral(R"(SELECT * FROM "泥沙" WHERE "ID" = 3)"), writer, Recordset::adOpenKeyset,
                Recordset::adLockBatchOptimistic);
    record.Fields(QStringLiteral("A")).SetValue(value);
    record.UpdateBatch();
}

double bareNotificationMs(PGconn* listener, PGconn* writer, int value) {
    const QByteArray sql = QStringLiteral(R"(UPDATE "水温" SET "K" = %1 WHERE "ID" = 1)").arg(value).toUtf8();
    const double start = nowMs();
    PQclear(PQexec(writer, sql.constData()));
    pollfd wait{PQsocket(listener), POLLIN, 0};
    while (poll(&wait, 1, kGiveUpMs) > 0) {
        PQconsumeInput(listener);
        if (PGnotify* notify = PQnotifies(listener)) {
            PQfreemem(notify);
            while (PGnotify* more = PQnotifies(listener))
                PQfreemem(more);
            return nowMs() - start;
        }
    }
    return kGiveUpMs;
}

void printPair(const char* what, const std::vector<double>& contender, const std::vector<double>& baseline,
               const char* baselineName) {
    const double a = median(contender), b = median(baseline);
    out() << QString::asprintf("%s: median %.2f ms (max %.2f) / %s %.2f ms = %.1f   (goal <= 200 ms)\n", what, a,
                               *std::max_element(contender.begin(), contender.end()), baselineName, b, a / b);
    out().flush();
}

void fillRecords(const std::function<void(const QString&)>& exec) {
    exec(QStringLiteral(R"(WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
        INSERT INTO "泥沙" ("类别", "名称", "A", "B", "C", "K", "P", "U")
        SELECT '黄河', '传感器' || i, 2400, 300, 250, 5, 0.8, 1 FROM n)")
             .arg(kRecords));
}

std::unique_ptr<RecordEditor> measureServer(const QString& uri, const QString& folder) {
    DbPreparation::Init(uri, true);
    PgDatabase setup(uri);
    fillRecords([&](const QString& sql) { setup.exec(sql); });
    WriteLinkFile(folder + QStringLiteral("/Data.mdb"), uri);
    WriteLinkFile(folder + QStringLiteral("/Writer.mdb"), uri);
    std::unique_ptr<RecordEditor> editor = openEditor(folder);
    if (!editor)
        return nullptr;
    auto* fieldA = editor->findChild<QLineEdit*>(QStringLiteral("txtFields(1)"));
    Connection writer;
    writer.Open(Connection::ConnectionStringFor(folder + QStringLiteral("/Writer.mdb")));
    KeepCoefficientHistory(writer);

    PGconn* listener = PQconnectdb(uri.toUtf8().constData());
    PGconn* bareWriter = PQconnectdb(uri.toUtf8().constData());
    PQclear(PQexec(listener, QStringLiteral("LISTEN %1").arg(ChangeChannel()).toUtf8().constData()));
    std::vector<double> onScreen, bare, commits;
    int missed = 0;
    for (int i = 0; i < kRounds; ++i) {
        bare.push_back(bareNotificationMs(listener, bareWriter, 5 + i));
        settle();
        const int value = 3000 + i;
        const double start = nowMs();
        commitThroughRecordset(writer, value);
        commits.push_back(nowMs() - start);
        if (!waitForText(fieldA, QString::number(value)))
            ++missed;
        onScreen.push_back(nowMs() - start);
    }
    PQfinish(listener);
    PQfinish(bareWriter);
    printPair("1. server: commit on one workstation until the other's editor shows it", onScreen, bare,
              "bare libpq LISTEN/poll");
    out() << QString::asprintf("   of which the writing workstation's record set open and commit: median %.2f ms\n",
                               median(commits));
    if (missed)
        out() << "   " << missed << " of " << kRounds << " changes did not arrive within " << kGiveUpMs << " ms\n";
    return editor;
}

std::unique_ptr<RecordEditor> measureFile(const QString& folder) {
    const QString file = folder + QStringLiteral("/Data.mdb");
    DbPreparation::Init(file, true);
    {
        SqliteDatabase setup(file, SqliteDatabase::Mode::ReadWrite);
        fillRecords([&](const QString& sql) { setup.exec(sql); });
    }
    std::unique_ptr<RecordEditor> editor = openEditor(folder);
    if (!editor)
        return nullptr;
    auto* fieldA = editor->findChild<QLineEdit*>(QStringLiteral("txtFields(1)"));
    SqliteDatabase otherProgram(file, SqliteDatabase::Mode::ReadWrite);
    QFileSystemWatcher bareWatcher({folder});
    bool heard = false;
    QEventLoop* waiting = nullptr;
    QObject::connect(&bareWatcher, &QFileSystemWatcher::directoryChanged, [&] {
        heard = true;
        if (waiting)
            waiting->quit();
    });
    std::vector<double> onScreen, bare;
    int missed = 0;
    for (int i = 0; i < kRounds; ++i) {
        // The baseline's write changes the folder the same way, and the
        // editor hears it too: it is let settle before the next round.
        heard = false;
        QEventLoop loop;
        waiting = &loop;
        const double bareStart = nowMs();
        otherProgram.exec(QStringLiteral("UPDATE 水温 SET K = %1 WHERE ID = 1").arg(5 + i));
        QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
        if (!heard)
            loop.exec();
        waiting = nullptr;
        bare.push_back(nowMs() - bareStart);
        settle();
        const int value = 3000 + i;
        const double start = nowMs();
        otherProgram.exec(QStringLiteral("UPDATE 泥沙 SET A = %1 WHERE ID = 3").arg(value));
        if (!waitForText(fieldA, QString::number(value)))
            ++missed;
        onScreen.push_back(nowMs() - start);
    }
    printPair("3. file: another program's commit until the editor shows it", onScreen, bare,
              "bare QFileSystemWatcher on the folder");
    if (missed)
        out() << "   " << missed << " of " << kRounds << " changes did not arrive within " << kGiveUpMs << " ms\n";
    return editor;
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The CPU used and how often the event loop woke up in one idle second: a
// program that polled would wake at every tick, one that waits on its
// socket or files only as often as the toolkit itself does with no window
// open and nothing followed, the baseline.
struct Idle {
    double cpu;
    int wakeups;
};

Idle idleSecond() {
    // What the last change and the windows' showing left to do is done first.
    QEventLoop calm;
    QTimer::singleShot(2000, &calm, &QEventLoop::quit);
    calm.exec();
    const double before = cpuMs();
    const int wakeups = WakeupsWhileIdle(1000);
    return {cpuMs() - before, wakeups};
}

void printIdle(const char* number, const char* how, const Idle& idle, const Idle& baseline) {
    out() << QString::asprintf(
        "%s idle for 1 s with the editor open (%s): %.2f ms of CPU, %d wakeups / "
        "no window open: %.2f ms, %d wakeups   (goal ~ 0)\n",
        number, how, idle.cpu, idle.wakeups, baseline.cpu, baseline.wakeups);
    out().flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir serverFolder, fileFolder;
    const BenchServer server(QStringLiteral("bench-notify"));
    const QString& uri = server.uri();
    if (uri.isEmpty()) {
        std::fprintf(stderr, "could not start a PostgreSQL cluster\n");
        return 1;
    }
    int status = 0;
    try {
        out() << kRounds << " changes each, the editor over " << kRecords << " records\n";
        // One database per program: the server's editor is closed, and its
        // database let go, before the file's is opened.
        std::unique_ptr<RecordEditor> editor = measureServer(uri, serverFolder.path());
        if (!editor)
            throw DbError(QStringLiteral("the editor did not open on the server"));
        const Idle listening = idleSecond();
        editor.reset();
        ReleaseCurrentDb();
        const Idle nothing = idleSecond();
        printIdle("2.", "server, listening", listening, nothing);
        editor = measureFile(fileFolder.path());
        if (!editor)
            throw DbError(QStringLiteral("the editor did not open on the file"));
        printIdle("4.", "file, watching", idleSecond(), nothing);
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Description()));
        status = 1;
    }
    ReleaseCurrentDb();
    SetAppPathOverride(QString());
    return status;
}
