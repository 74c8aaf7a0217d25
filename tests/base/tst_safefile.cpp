/*
 * Checks that a save through WriteFileSafely or SafeFileWriter puts the new content in place as a
 * whole or leaves the old file as it was. Each test prepares a fresh folder, saves, then looks at
 * content, mode, links and the folder's listing, where a forgotten temporary would show. An empty
 * result means success, other text tells the problem. Limits on rights and file size are set
 * around the save alone.
 */
#include "base/settings/SafeFile.h"
#include "tests/support/Files.h"
#include "tests/support/Unprivileged.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

// The writer behind the settings file and the saved report, on real files.
class TestSafeFile : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    QString path(const QString& name) const { return dir_->filePath(name); }
    // Hidden and system entries are listed too, so a leftover temporary shows whatever its name.
    QStringList entries() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private slots:
    // QTest calls this before each test and each data row. The assignment deletes the former
    // folder, so no file carries over; others may enter and read for the unprivileged runs.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QFile::setPermissions(dir_->path(), QFile::permissions(dir_->path()) | QFile::ExeOther | QFile::ReadOther);
    }

    void replacesTheWholeFileAndKeepsItsMode() {
        const QString file = path("log.txt");
        QVERIFY(WriteFile(file, "an old and longer content"));
        // 0640 differs from what a new file gets under the common mask 022, which is 0644, so the
        // check below tells a kept mode from a default one.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
        QCOMPARE(WriteFileSafely(file, "new"), QString());
        QCOMPARE(FileBytes(file), QByteArray("new"));
        struct stat info {};
        ::stat(QFile::encodeName(file).constData(), &info);
        QCOMPARE(info.st_mode & 0777, 0640u);
        QCOMPARE(entries(), QStringList{"log.txt"});
    }

    void newFileGetsTheUsualMode() {
        const QString file = path("new.txt");
        QCOMPARE(WriteFileSafely(file, "x"), QString());
        // The mask can be read only by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 the new file must have 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info {};
        ::stat(QFile::encodeName(file).constData(), &info);
        QCOMPARE(info.st_mode & 0777, 0666u & ~mask);
    }

    void linksKeepPointingAtTheContent_data() {
        QTest::addColumn<bool>("hardLink");
        QTest::newRow("symbolic link") << false;
        QTest::newRow("hard link") << true;
    }
    // Putting a new file in place of the name would turn a symbolic link into a plain file and
    // part a hard link from its other name. Both names must therefore show the new content, and a
    // symbolic link must still be one.
    void linksKeepPointingAtTheContent() {
        QFETCH(bool, hardLink);
        const QString target = path("shared.txt");
        const QString link = path("log.txt");
        QVERIFY(WriteFile(target, "old"));
        if (hardLink)
            QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
        else
            QVERIFY(QFile::link(target, link));
        QCOMPARE(WriteFileSafely(link, "new content"), QString());
        QCOMPARE(FileBytes(target), QByteArray("new content"));
        QCOMPARE(FileBytes(link), QByteArray("new content"));
        QCOMPARE(QFileInfo(link).isSymLink(), !hardLink);
    }

    void aFolderThatTakesNoNewFile() {
        // A shared folder where only the prepared file may be written.
        QDir(dir_->path()).mkdir("shared");
        const QString folder = path("shared");
        const QString writable = folder + "/log.txt";
        const QString readOnly = folder + "/other.txt";
        // Longer than the new content: written in place without cutting the file, "new" would
        // leave the old tail behind it.
        QVERIFY(WriteFile(writable, "old content, longer"));
        QVERIFY(WriteFile(readOnly, "keep"));
        QVERIFY(::chmod(QFile::encodeName(writable).constData(), 0666) == 0);
        // Read-only for its owner too, so that it holds for any user who runs the tests.
        QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0444) == 0);
        // Closed after the files are made. No temporary can be created now, so the one writable
        // file has to be written directly.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        const QString results = RunUnprivileged([&] {
            return WriteFileSafely(writable, "new") + "|" + WriteFileSafely(readOnly, "x") + "|" +
                   WriteFileSafely(folder + "/absent.txt", "x");
        });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // The first of the three answers is empty, as that save succeeds; the read-only file and
        // the absent one both lack the right to write.
        QCOMPARE(results, QString("|没有写入权限。|没有写入权限。"));
        QCOMPARE(FileBytes(writable), QByteArray("new"));
        QCOMPARE(FileBytes(readOnly), QByteArray("keep"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"log.txt", "other.txt"}));
    }

    void aShortWriteIsAFailureAndTheOldFileStays() {
        const QString file = path("UserDefault.ini");
        QVERIFY(WriteFile(file, "old"));
        QString problem;
        {
            // 5000 bytes against a limit of 1000 make the write stop partway. The limit lives in
            // this block only, so the checks run after it.
            FileSizeLimit limit(1000);
            problem = WriteFileSafely(file, QByteArray(5000, 'n'));
        }
        QCOMPARE(problem, QString("文件超过了系统允许的大小。"));
        QCOMPARE(FileBytes(file), QByteArray("old"));
        QCOMPARE(entries(), QStringList{"UserDefault.ini"});
    }

    // Bytes that come in pieces: the old content stays until the last
    // piece is on disk, and a writer given up before it leaves nothing.
    void piecesReplaceTheFileOnlyWhenCommitted() {
        const QString file = path("export.csv");
        QVERIFY(WriteFile(file, "old"));
        {
            // Goes out of scope without Commit, so its destructor has to remove the unfinished
            // temporary.
            SafeFileWriter abandoned(file);
            abandoned.Write("half of ");
        }
        QCOMPARE(FileBytes(file), QByteArray("old"));
        QCOMPARE(entries(), QStringList{"export.csv"});
        SafeFileWriter writer(file);
        writer.Write("first, ");
        writer.Write("second");
        // Both pieces are handed over, yet the name still shows the old content until Commit.
        QCOMPARE(FileBytes(file), QByteArray("old"));
        QCOMPARE(writer.Commit(), QString());
        QCOMPARE(FileBytes(file), QByteArray("first, second"));
        QCOMPARE(entries(), QStringList{"export.csv"});
    }

    void aMissingFolderOrAFolderAsTarget() {
        QCOMPARE(WriteFileSafely(path("no/such/log.txt"), "x"), QString("文件夹不存在。"));
        QDir(dir_->path()).mkdir("log.txt");
        QCOMPARE(WriteFileSafely(path("log.txt"), "x"), QString("这是一个文件夹。"));
    }

    // What a killed save left goes with the next save at once, however
    // young; a temporary a save holds right now stays, and so does every
    // file not of this target's temporaries.
    void temporariesNobodyHoldsGo() {
        const QString file = path("log.txt");
        // Only the first is an unheld temporary of log.txt. The second is locked below, the third
        // belongs to another target, and the last merely starts with the same name.
        for (const char* name :
             {"log.txt.veradun-a1B2c3", "log.txt.veradun-Zz9Yy8", "other.txt.veradun-a1B2c3", "log.txt.backup"})
            QVERIFY(WriteFile(path(name), "half"));
        const int held = ::open(QFile::encodeName(path("log.txt.veradun-Zz9Yy8")).constData(), O_RDONLY);
        // A flock lock belongs to the opened file, not the process, so the saver's own attempt on
        // it is refused even though both run in this process.
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);  // a save running right now
        QCOMPARE(WriteFileSafely(file, "new"), QString());
        QCOMPARE(entries(),
                 QStringList({"log.txt", "log.txt.backup", "log.txt.veradun-Zz9Yy8", "other.txt.veradun-a1B2c3"}));
        ::close(held);
        // Closing the descriptor released the lock, so this save may clear away the temporary the
        // previous one had to leave.
        QCOMPARE(WriteFileSafely(file, "newer"), QString());
        QCOMPARE(entries(), QStringList({"log.txt", "log.txt.backup", "other.txt.veradun-a1B2c3"}));
        QCOMPARE(FileBytes(file), QByteArray("newer"));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
