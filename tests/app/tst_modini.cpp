/*
 * Checks how ini settings are written and found again, comparing both the value that ReadIni
 * returns and the bytes that FileBytes takes from the disk. Slots that share the folder dir_ keep
 * apart by using different file names. Where a slot moves the program folder with
 * SetAppPathOverride, it passes an empty string afterwards, so that the next slot does not start
 * in a borrowed folder.
 */
#include "Files.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

class TestModIni : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void appPathHasOneTrailingSeparator_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary folder") << "/opt/veradun" << "/opt/veradun/";
        QTest::newRow("already ends with one") << "/opt/veradun/" << "/opt/veradun/";
        QTest::newRow("root") << "/" << "/";
    }
    void appPathHasOneTrailingSeparator() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        SetAppPathOverride(folder);
        QCOMPARE(AppPath(), QDir::toNativeSeparators(expected));
        SetAppPathOverride(QString());
        QVERIFY(AppPath().endsWith(QDir::separator()));
        QVERIFY(!AppPath().endsWith(QString(QDir::separator()) + QDir::separator()));
    }

    void missingFileSectionOrKeyGivesEmpty() {
        const QString file = dir_.filePath("none.ini");
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString());
        WriteFile(file, "[Other]\r\nDataBaseFilePath=x\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString());
        WriteFile(file, "[UserDefault]\r\nOther=x\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString());
    }

    void writeKeepsOneLineAndEverythingElse() {
        // The last check lists the files of the folder, so it needs one that no other slot writes
        // to.
        QTemporaryDir own;
        const QString file = own.filePath("keep.ini");
        WriteFile(file, "; a comment\r\n[Other]\r\nKey=1\r\n\r\n[UserDefault]\r\nSomething=else\r\n\r\n[Last]\r\nZ=9\r\n");
        WriteIni("DataBaseFilePath", "/first/Data.mdb", file);
        WriteIni("DataBaseFilePath", "/second/Data.mdb", file);
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString("/second/Data.mdb"));
        QCOMPARE(ReadIni("Something", file), QString("else"));
        const QByteArray text = FileBytes(file);
        QCOMPARE(text.count("DataBaseFilePath"), 1);
        QVERIFY(text.startsWith("; a comment\r\n[Other]\r\nKey=1\r\n"));
        // The new key joins its section right after Something=else, ahead of the blank line that
        // parts it from [Last].
        QVERIFY(text.contains("[UserDefault]\r\nSomething=else\r\nDataBaseFilePath=/second/Data.mdb\r\n"));
        QVERIFY(text.endsWith("[Last]\r\nZ=9\r\n"));
        QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList({"keep.ini"}));  // no temporary left
    }

    void newFileAndGbkText() {
        const QString file = dir_.filePath("new.ini");
        const QString path = "/数据/泥沙/Data.mdb";
        WriteIni("DataBaseFilePath", path, file);
        QStringEncoder gbk("GBK");
        // A new file gets the section header first, and the path is stored as GBK bytes, not
        // UTF-8.
        QCOMPARE(FileBytes(file), QByteArray("[UserDefault]\r\nDataBaseFilePath=") + QByteArray(gbk(path)) + "\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath", file), path);
    }

    void longValuesComeBackWhole() {
        const QString file = dir_.filePath("long.ini");
        const QString path = "/" + QString("很长的文件夹名称").repeated(12) + "/Data.mdb";
        // Eight characters repeated 12 times make 96; the slash and the nine of /Data.mdb bring
        // the path to 106, well past 78.
        QVERIFY(path.size() > 78);
        WriteIni("DataBaseFilePath", path, file);
        QCOMPARE(ReadIni("DataBaseFilePath", file), path);
    }

    void defaultFileIsBesideTheProgram() {
        // Without a file argument the name is UserDefault.ini in the program folder, here dir_.
        SetAppPathOverride(dir_.path());
        WriteIni("DataBaseFilePath", "/x/Data.mdb");
        QVERIFY(QFile::exists(dir_.filePath("UserDefault.ini")));
        QCOMPARE(ReadIni("DataBaseFilePath"), QString("/x/Data.mdb"));
        SetAppPathOverride(QString());
    }
};

QTEST_GUILESS_MAIN(TestModIni)
#include "tst_modini.moc"
