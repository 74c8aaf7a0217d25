// A writing child process killed with SIGKILL at random moments, again and
// again on the same files: after every kill the database must be sound and
// hold every write the child reported (with its history), and every saved file must be wholly
// the old or wholly the new content.
#include "base/settings/SafeFile.h"
#include "base/settings/modIni.h"
#include "db/Sqlite.h"
#include "tests/faults/FaultWork.h"
#include "tests/support/Files.h"
#include "tools/DbPreparation.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace {

constexpr int kRounds = 120;

// The last step of each kind the child reported complete, -1 for none.
struct Reported {
    QHash<char, qint64> last;
    qint64 of(char kind) const { return last.value(kind, -1); }
};

// Starts the child and kills it after a random moment of its work.
Reported runAndKill(const QStringList& args, QRandomGenerator& random) {
    QProcess child;
    child.start(QStringLiteral(FAULT_CHILD_PATH), args);
    if (!child.waitForStarted())
        qFatal("the fault child did not start");
    QThread::usleep(random.bounded(5'000, 120'000));
    child.kill();
    child.waitForFinished();
    Reported reported;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            reported.last[parts[0].at(0)] = parts[1].toLongLong();
    }
    return reported;
}

QString seedNote(quint32 seed) {
    return QStringLiteral("seed %1 (VERADUN_KILL_SEED repeats it)").arg(seed);
}

quint32 chosenSeed() {
    const QByteArray fixed = qgetenv("VERADUN_KILL_SEED");
    return fixed.isEmpty() ? QRandomGenerator::system()->generate() : fixed.toUInt();
}

}  // namespace

class TestKills : public QObject {
    Q_OBJECT

private slots:
    void batchWritesSurviveKills() {
        const quint32 seed = chosenSeed();
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString database = dir.filePath("Data.mdb");
        DbPreparation::Init(database, true);
        {
            SqliteDatabase db(database, SqliteDatabase::Mode::ReadWrite);
            db.exec("UPDATE 泥沙 SET A = 0");
        }
        qint64 committed = 0;
        int killsAfterAWrite = 0;
        for (int round = 0; round < kRounds; ++round) {
            const Reported reported = runAndKill({"batch", database, QString::number(committed + 1)}, random);
            SqliteDatabase db(database, SqliteDatabase::Mode::ReadWrite);  // a hot journal is rolled back here
            SqliteStatement integrity(db, "PRAGMA integrity_check");
            QVERIFY(integrity.step());
            QVERIFY2(integrity.value(0).toString() == "ok", qPrintable(seedNote(seed)));
            SqliteStatement values(db, "SELECT DISTINCT A FROM 泥沙 WHERE 类别 <> '批'");
            QVERIFY(values.step());
            const qint64 inFile = values.value(0).toLongLong();
            QVERIFY2(!values.step(), qPrintable("a batch was written in part; " + seedNote(seed)));
            SqliteStatement added(db, "SELECT count(*) FROM 泥沙 WHERE 类别 = '批'");
            QVERIFY(added.step());
            QCOMPARE(added.value(0).toLongLong(), inFile);
            // Every batch kept the three records' old values in the history,
            // in its own transaction: as many history rows as changes, no more.
            SqliteStatement history(db, "SELECT count(*), coalesce(max(A), -1) FROM 泥沙历史 WHERE 操作 = '修改'");
            QVERIFY(history.step());
            QVERIFY2(history.value(0).toLongLong() == 3 * inFile,
                     qPrintable("history and change apart; " + seedNote(seed)));
            QCOMPARE(history.value(1).toLongLong(), inFile - 1);
            const qint64 last = reported.of('B');
            if (last >= 0) {
                ++killsAfterAWrite;
                QVERIFY2(inFile == last || inFile == last + 1, qPrintable(seedNote(seed)));
            } else {
                QVERIFY2(inFile == committed || inFile == committed + 1, qPrintable(seedNote(seed)));
            }
            committed = inFile;
        }
        qInfo("%d kills, %d of them after at least one reported batch; %lld batches committed; %s", kRounds,
              killsAfterAWrite, committed, qPrintable(seedNote(seed)));
        QVERIFY(killsAfterAWrite > 0);
    }

    void savesSurviveKills() {
        const quint32 seed = chosenSeed();
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString report = dir.filePath("log.txt");
        const QString settings = dir.filePath("UserDefault.ini");
        QVERIFY(WriteFile(report, ReportBytesOf(0)));
        QVERIFY(WriteFile(settings, SettingsPreamble()));
        QCOMPARE(WriteIni("DataBaseFilePath", SettingsValueOf(0), settings), QString());
        qint64 reportStep = 0;
        qint64 settingsStep = 0;
        int killsAfterASave = 0;
        for (int round = 0; round < kRounds; ++round) {
            // The child writes step next to both files, then next + 1, and so on.
            const qint64 next = qMax(reportStep, settingsStep) + 1;
            const Reported reported = runAndKill({"save", dir.path(), QString::number(next)}, random);
            if (reported.of('L') >= 0)
                ++killsAfterASave;
            // The last reported step or the one after it; before any report, the old one or the first.
            const auto possible = [&](char kind, qint64 before) {
                const qint64 last = reported.of(kind);
                return last >= 0 ? QList<qint64>{last, last + 1} : QList<qint64>{before, next};
            };

            const QByteArray bytes = FileBytes(report);
            const QList<qint64> reportSteps = possible('L', reportStep);
            const auto whole = std::find_if(reportSteps.begin(), reportSteps.end(),
                                            [&](qint64 step) { return bytes == ReportBytesOf(step); });
            QVERIFY2(whole != reportSteps.end(), qPrintable("a torn or lost report; " + seedNote(seed)));
            reportStep = *whole;

            const QString value = ReadIni("DataBaseFilePath", settings);
            const qint64 step = value.section("第", 1).section("次", 0, 0).toLongLong();
            QVERIFY2(possible('I', settingsStep).contains(step), qPrintable(value + "; " + seedNote(seed)));
            QStringEncoder gbk("GBK");
            QVERIFY2(FileBytes(settings) ==
                         SettingsPreamble() + "DataBaseFilePath=" + QByteArray(gbk(SettingsValueOf(step))) + "\r\n",
                     qPrintable("a torn settings file; " + seedNote(seed)));
            settingsStep = step;
        }
        const int leftovers = QDir(dir.path()).entryList({"*.veradun-*"}, QDir::Files).size();
        qInfo("%d kills, %d of them after at least one reported save; %d temporary files left by the last kill; %s",
              kRounds, killsAfterASave, leftovers, qPrintable(seedNote(seed)));
        QVERIFY(killsAfterASave > 0);
        // The next save takes every one a kill left: nobody holds them.
        QCOMPARE(WriteFileSafely(report, "after"), QString());
        QCOMPARE(WriteFileSafely(settings, "after"), QString());
        QCOMPARE(QDir(dir.path()).entryList({"*.veradun-*"}, QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestKills)
#include "tst_kills.moc"
