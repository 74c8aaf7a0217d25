/*
 * Runs the ini readers and writers on real files in temporary folders and checks both the values
 * read back and the exact bytes on disk. A test typically writes a file by hand, changes it
 * through WriteIni or WriteIniIn, then reads it again; an empty string from a write means success,
 * other text is the message shown for the failure. The program folder and XDG_CONFIG_HOME hold for
 * the whole process, so tests that set them put them back afterwards. Cases about missing rights
 * run through RunUnprivileged, since permission bits do not stop root.
 */
#include "base/settings/modIni.h"
#include "tests/support/Files.h"
#include "tests/support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// QTest runs the slots on one object, so dir_ is shared and lives until the end; tests using it
// pick file names of their own. A test that lists its folder or changes its permissions makes a
// separate temporary folder.
class TestModIni : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void appPathHasOneTrailingSeparator_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary folder") << "/opt/veradun"
                                         << "/opt/veradun/";
        QTest::newRow("already ends with one") << "/opt/veradun/"
                                               << "/opt/veradun/";
        QTest::newRow("root") << "/"
                              << "/";
    }
    void appPathHasOneTrailingSeparator() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        SetAppPathOverride(folder);
        QCOMPARE(AppPath(), QDir::toNativeSeparators(expected));
        // An empty override ends the test's folder. What AppPath then answers depends on where the
        // tests run, so only its ending is checked: one separator, not two.
        SetAppPathOverride(QString());
        QVERIFY(AppPath().endsWith(QDir::separator()));
        QVERIFY(!AppPath().endsWith(QString(QDir::separator()) + QDir::separator()));
    }

    // The first read happens before the file exists. The second finds the key, but under [Other],
    // where ReadIni must not look; the third finds the right section without the key.
    void missingFileSectionOrKeyGivesEmpty() {
        const QString file = dir_.filePath("none.ini");
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString());
        WriteFile(file, "[Other]\r\nDataBaseFilePath=x\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString());
        WriteFile(file, "[UserDefault]\r\nOther=x\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString());
    }

    void writeKeepsOneLineAndEverythingElse() {
        // A folder of its own, because the listing at the end must show keep.ini and nothing else.
        QTemporaryDir own;
        const QString file = own.filePath("keep.ini");
        WriteFile(file,
                  "; a comment\r\n[Other]\r\nKey=1\r\n\r\n[UserDefault]\r\nSomething=else\r\n\r\n[Last]\r\nZ=9\r\n");
        WriteIni("DataBaseFilePath", "/first/Data.mdb", file);
        // The first write adds the line, this one must replace it. A second line with the same key
        // would make the count below 2.
        WriteIni("DataBaseFilePath", "/second/Data.mdb", file);
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString("/second/Data.mdb"));
        QCOMPARE(ReadIni("Something", file), QString("else"));
        const QByteArray text = FileBytes(file);
        QCOMPARE(text.count("DataBaseFilePath"), 1);
        QVERIFY(text.startsWith("; a comment\r\n[Other]\r\nKey=1\r\n"));
        // The new key goes right after the last key of its section. The blank line that stood
        // there stays between it and [Last], so the sections keep their spacing.
        QVERIFY(text.contains("[UserDefault]\r\nSomething=else\r\nDataBaseFilePath=/second/Data.mdb\r\n"));
        QVERIFY(text.endsWith("[Last]\r\nZ=9\r\n"));
        QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList({"keep.ini"}));  // no temporary left
    }

    // A file made from nothing begins with the section header, without a blank line or mark before
    // it. The bytes are compared because reading back alone would also succeed with another
    // encoding that reader and writer agree on.
    void newFileAndGbkText() {
        const QString file = dir_.filePath("new.ini");
        const QString path = "/数据/泥沙/Data.mdb";
        WriteIni("DataBaseFilePath", path, file);
        QStringEncoder gbk("GBK");
        QCOMPARE(FileBytes(file), QByteArray("[UserDefault]\r\nDataBaseFilePath=") + QByteArray(gbk(path)) + "\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath", file), path);
    }

    void longValuesComeBackWhole() {
        const QString file = dir_.filePath("long.ini");
        // Eight characters twelve times make 96, and with the slash and "/Data.mdb" the value has
        // 106 characters. The check below keeps the test meaningful if the name is ever shortened.
        const QString path = "/" + QString("很长的文件夹名称").repeated(12) + "/Data.mdb";
        QVERIFY(path.size() > 78);
        WriteIni("DataBaseFilePath", path, file);
        QCOMPARE(ReadIni("DataBaseFilePath", file), path);
    }

    // Decoding the whole file and encoding it again would change the odd bytes in [Other]. The
    // writer therefore has to carry over the lines it does not set as bytes and encode just the
    // new one.
    void bytesThatAreNotGbkStayAsTheyWere() {
        const QString file = dir_.filePath("foreign.ini");
        const QByteArray foreign = "[Other]\r\nName=\x80\xff\xfe\x81\r\n";
        QVERIFY(WriteFile(file, foreign + "[UserDefault]\r\nDataBaseFilePath=/old/Data.mdb\r\n"));
        QCOMPARE(WriteIni("DataBaseFilePath", "/数据/Data.mdb", file), QString());
        QStringEncoder gbk("GBK");
        QCOMPARE(FileBytes(file),
                 foreign + "[UserDefault]\r\nDataBaseFilePath=" + QByteArray(gbk(QString("/数据/Data.mdb"))) + "\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString("/数据/Data.mdb"));
    }

    // The mark decides the encoding for writing too: the added value must go out as UTF-8, three
    // bytes for its one character where GBK has two. The mark must also not hide the first section
    // header from the reader.
    void utf8WithAByteOrderMark() {
        const QString file = dir_.filePath("utf8.ini");
        const QByteArray mark = "\xEF\xBB\xBF";
        QVERIFY(WriteFile(file, mark + QString("[UserDefault]\r\nDataBaseFilePath=/数据/Data.mdb\r\n").toUtf8()));
        QCOMPARE(ReadIni("DataBaseFilePath", file), QString("/数据/Data.mdb"));
        QCOMPARE(WriteIni("Other", "值", file), QString());
        QCOMPARE(FileBytes(file),
                 mark + QString("[UserDefault]\r\nDataBaseFilePath=/数据/Data.mdb\r\nOther=值\r\n").toUtf8());
    }

    // A file only read, written by hand on Linux (UTF-8 without a mark) or
    // Windows (GBK, or UTF-8 with a mark): each read as written, with its
    // sections in their order.
    void aFileOnlyReadIsReadAsWritten_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The second header has spaces around its brackets, which are dropped, and one inside,
        // which belongs to the name. Both sections have the key Name, so a value taken from the
        // wrong one shows.
        const QString text("[站]\nName=河岸1号\n [Measurement 浊度] \nName=泥沙\n");
        QStringEncoder gbk("GBK");
        QTest::newRow("UTF-8 without a mark") << text.toUtf8();
        QTest::newRow("UTF-8 with a mark") << "\xEF\xBB\xBF" + text.toUtf8();
        QTest::newRow("GBK") << QByteArray(gbk(text));
        QTest::newRow("GBK, CR LF") << QByteArray(gbk(QString(text).replace("\n", "\r\n")));
    }
    void aFileOnlyReadIsReadAsWritten() {
        QFETCH(QByteArray, bytes);
        // The row's name is part of the file name, so the rows do not overwrite each other's file
        // in the shared folder.
        const QString file = dir_.filePath(QString("read-%1.ini").arg(QTest::currentDataTag()));
        QVERIFY(WriteFile(file, bytes));
        const IniFileText ini(file);
        QCOMPARE(ini.Sections(), QStringList({"站", "Measurement 浊度"}));
        QCOMPARE(ini.Value("站", "Name"), QString("河岸1号"));
        QCOMPARE(ini.Value("Measurement 浊度", "Name"), QString("泥沙"));
        QCOMPARE(ini.Value("站", "Missing"), QString());
        // A file that is not there reads as one without sections, not as an error.
        QCOMPARE(IniFileText(dir_.filePath("missing.ini")).Sections(), QStringList());
    }

    // A group of keys in a section of its own: the same key name in two
    // sections is two settings, and writing one touches no other line.
    void sectionsKeepTheirKeysApart() {
        QTemporaryDir own;
        const QString file = own.filePath("sections.ini");
        // The Sediment line here is a decoy: the same key as the one written below, in another
        // section and with another value.
        QVERIFY(WriteFile(file, "[UserDefault]\r\nDataBaseFilePath=/a/Data.mdb\r\nSediment=not a device\r\n"));
        // The section does not exist yet, so this write appends it after a blank line. The value
        // holds a "=" of its own, so a line has to be split at its first one.
        QCOMPARE(WriteIniIn("MeasuringDevice", "Sediment", "modbus-tcp://h:502?unit=1", file), QString());
        QCOMPARE(WriteIniIn("MeasuringDevice", "WaterTemp", "modbus-rtu:///dev/ttyUSB0?baud=9600", file), QString());
        // Replaces the Sediment line where it stands; in the bytes compared below it is still
        // ahead of WaterTemp.
        QCOMPARE(WriteIniIn("MeasuringDevice", "Sediment", "modbus-tcp://h:503?unit=2", file), QString());
        QCOMPARE(ReadIniIn("MeasuringDevice", "Sediment", file), QString("modbus-tcp://h:503?unit=2"));
        // Section names match whatever their case, here all small letters against MeasuringDevice.
        QCOMPARE(ReadIniIn("measuringdevice", "WaterTemp", file), QString("modbus-rtu:///dev/ttyUSB0?baud=9600"));
        QCOMPARE(ReadIni("Sediment", file), QString("not a device"));
        QCOMPARE(ReadIniIn("UserDefault", "DataBaseFilePath", file), ReadIni("DataBaseFilePath", file));
        QCOMPARE(ReadIniIn("Nowhere", "Sediment", file), QString());
        QCOMPARE(FileBytes(file),
                 QByteArray("[UserDefault]\r\nDataBaseFilePath=/a/Data.mdb\r\nSediment=not a device\r\n"
                            "\r\n[MeasuringDevice]\r\nSediment=modbus-tcp://h:503?unit=2\r\n"
                            "WaterTemp=modbus-rtu:///dev/ttyUSB0?baud=9600\r\n"));
        // A later write to the first section stays inside it.
        QCOMPARE(WriteIni("Other", "1", file), QString());
        QVERIFY(
            FileBytes(file).startsWith("[UserDefault]\r\nDataBaseFilePath=/a/Data.mdb\r\nSediment=not a device\r\n"
                                       "Other=1\r\n\r\n[MeasuringDevice]\r\n"));
    }

    // A value with a line break would smuggle a key or a section of its own
    // into the file; it is refused and the file stays as it was.
    void aLineBreakInAValueIsRefused_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("line feed") << "/a\n[UserDefault]\nDataBaseFilePath=/evil";
        QTest::newRow("carriage return") << "/a\rSediment=x";
    }
    void aLineBreakInAValueIsRefused() {
        QFETCH(QString, value);
        QTemporaryDir own;
        const QString file = own.filePath("UserDefault.ini");
        const QByteArray old = "[UserDefault]\r\nDataBaseFilePath=/old/Data.mdb\r\n";
        QVERIFY(WriteFile(file, old));
        // One call would have to add a new section, the other to replace an existing line. Both
        // must refuse before touching the file, so not even the new section's header may appear.
        QCOMPARE(WriteIniIn("MeasuringDevice", "Sediment", value, file),
                 QString("设置的值中含有换行,设置文件的一行存不下。"));
        QCOMPARE(WriteIni("DataBaseFilePath", value, file), QString("设置的值中含有换行,设置文件的一行存不下。"));
        QCOMPARE(FileBytes(file), old);
    }

    void failuresAreToldAndTheOldFileStays_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing folder") << "missing folder"
                                        << "文件夹不存在。";
        QTest::newRow("folder not writable") << "read-only folder"
                                             << "没有写入权限。";
        QTest::newRow("file size limit") << "size limit"
                                         << "文件超过了系统允许的大小。";
        QTest::newRow("value GBK cannot hold") << "not gbk"
                                               << "其中有不能用 GBK 编码保存的字符。";
    }
    void failuresAreToldAndTheOldFileStays() {
        QFETCH(QString, situation);
        QFETCH(QString, problem);
        QTemporaryDir own;
        // QTemporaryDir opens its folder to the owner alone. Others need to get in and look, or
        // the unprivileged write would fail at the folder and not for the reason under test.
        QFile::setPermissions(own.path(), QFile::permissions(own.path()) | QFile::ExeOther | QFile::ReadOther);
        const QString file =
            situation == "missing folder" ? own.filePath("gone/UserDefault.ini") : own.filePath("UserDefault.ini");
        const QByteArray old = "[UserDefault]\r\nDataBaseFilePath=/old/Data.mdb\r\n";
        if (situation != "missing folder")
            QVERIFY(WriteFile(file, old));
        // 4010 characters, one byte each in GBK, so the new file cannot fit under the 1000 bytes
        // allowed in the size limit case.
        const QString longPath = "/" + QString("x").repeated(4000) + "/Data.mdb";
        QString told;
        if (situation == "read-only folder") {
            // Neither may be written by anyone but root, so that the case holds
            // for any user who runs the tests.
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
            // The folder is closed last, once the file lies in it. With neither open for writing,
            // both ways are barred: a new file put in the old one's place, and writing into the
            // old one.
            QVERIFY(QFile::setPermissions(own.path(),
                                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            told = RunUnprivileged([&] { return WriteIni("DataBaseFilePath", "/new/Data.mdb", file); });
            // Done before the checks, since a failed check returns at once and the folder could
            // then not be emptied.
            QFile::setPermissions(own.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else if (situation == "size limit") {
            FileSizeLimit limit(1000);
            told = WriteIni("DataBaseFilePath", longPath, file);
        } else {
            // The missing folder case comes through here as well, with an ordinary value. The
            // emoji lies outside what GBK can express, so that value has to be refused and not
            // saved with a substitute character.
            told = WriteIni("DataBaseFilePath", situation == "not gbk" ? "/路径\U0001F600/Data.mdb" : "/new/Data.mdb",
                            file);
        }
        QCOMPARE(told, problem);
        if (situation != "missing folder") {
            QCOMPARE(FileBytes(file), old);
            // Besides the old bytes, the listing must show that a failed save left no temporary
            // file behind.
            QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"UserDefault.ini"});
        }
    }

    void whereTheSettingsLive_data() {
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("beside");
        QTest::newRow("portable: writable program folder") << true << false << true;
        QTest::newRow("installed: read-only program folder") << false << false << false;
        QTest::newRow("a file beside the program wins") << false << true << true;
    }
    void whereTheSettingsLive() {
        QFETCH(bool, folderWritable);
        QFETCH(bool, fileThere);
        QFETCH(bool, beside);
        QTemporaryDir program, config;
        for (const QTemporaryDir* dir : {&program, &config})
            QFile::setPermissions(dir->path(), QFile::permissions(dir->path()) | QFile::ReadOther | QFile::ExeOther);
        // The configuration folder takes new entries from others, so the unprivileged run can make
        // its veradun folder inside.
        QFile::setPermissions(config.path(), QFile::permissions(config.path()) | QFile::WriteOther);
        // When root runs the tests the folder is root's, and the write bit alone would not make it
        // the ordinary user's own. The owner is changed too; any other user running the tests owns
        // the folder already.
        if (folderWritable) {
            QFile::setPermissions(program.path(), QFile::permissions(program.path()) | QFile::WriteOther);
            // A portable copy lies in a folder of its user's own.
            if (::geteuid() == 0)
                QVERIFY(::chown(QFile::encodeName(program.path()).constData(), 65534, 65534) == 0);
        }
        const QString besideFile = program.filePath("UserDefault.ini");
        if (fileThere) {
            QVERIFY(WriteFile(besideFile, "[UserDefault]\r\nDataBaseFilePath=/old/Data.mdb\r\n"));
            // The folder of this row takes no new file, so the write can succeed only by going
            // into the file itself, which others must be allowed to do.
            QFile::setPermissions(besideFile, QFile::permissions(besideFile) | QFile::WriteOther);
        }
        // Not writable by its owner either, so that the case holds for any
        // user who runs the tests.
        if (!folderWritable)
            QFile::setPermissions(program.path(),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        SetAppPathOverride(program.path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // With the rights of an ordinary user: root may write any folder.
        const QString seen = RunUnprivileged([] {
            // The write comes first, so the path is asked for once the file exists and must still
            // be the same. The three answers travel in one string; the expected
            // "path||/new/Data.mdb" has an empty middle because the write told no problem.
            const QString problem = WriteIni("DataBaseFilePath", "/new/Data.mdb");
            return SettingsFilePath() + "|" + problem + "|" + ReadIni("DataBaseFilePath");
        });
        qunsetenv("XDG_CONFIG_HOME");
        SetAppPathOverride(QString());
        QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString expected = beside ? besideFile : config.path() + "/veradun/UserDefault.ini";
        QCOMPARE(seen, expected + "||/new/Data.mdb");
        QVERIFY(FileBytes(expected).contains("DataBaseFilePath=/new/Data.mdb"));
        // When the settings belong in the configuration folder, no file may appear in the program
        // folder.
        if (!beside)
            QVERIFY(!QFile::exists(besideFile));
    }

    // A program in a system folder or in a folder of another user's keeps
    // its settings in the configuration folder, for root too (whom access()
    // lets write anywhere), and writes nothing beside itself.
    void aSharedProgramWritesNothingBesideItself_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("installed in /usr/bin") << "/usr/bin";
        QTest::newRow("installed under /opt") << "/opt/veradun/bin";
        QTest::newRow("a folder of another user's, writable by all") << "other";
    }
    void aSharedProgramWritesNothingBesideItself() {
        QFETCH(QString, folder);
        QTemporaryDir other, config;
        if (folder == "other") {
            folder = other.path();
            // Others may write here, so a check of write access would accept the folder. Only its
            // owner speaks against it, and that must decide.
            QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther | QFile::ExeOther);
            if (::geteuid() == 0)
                QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
            else
                QSKIP("an ordinary user cannot give a folder away");
        }
        SetAppPathOverride(folder);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // Asked with the rights of whoever runs the tests, not through RunUnprivileged, because
        // the answer must hold for root as well.
        const QString path = SettingsFilePath();
        qunsetenv("XDG_CONFIG_HOME");
        SetAppPathOverride(QString());
        QCOMPARE(path, config.path() + "/veradun/UserDefault.ini");
    }

    // A configuration folder that cannot be made is told as such, naming the
    // folder and the cause, not as a missing folder.
    void aConfigurationFolderThatCannotBeMade() {
        QTemporaryDir home;
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        // A system folder sends the settings to the configuration folder, which lies in a folder
        // that takes no new entry and so cannot be made.
        SetAppPathOverride("/usr/bin");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
        const QString told = RunUnprivileged([] { return WriteIni("DataBaseFilePath", "/new/Data.mdb"); });
        qunsetenv("XDG_CONFIG_HOME");
        SetAppPathOverride(QString());
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The message names config, the first folder that could not be made, and not the veradun
        // folder meant to go inside it.
        QCOMPARE(told, QString("无法创建文件夹“%1/config”:没有写入权限。").arg(home.path()));
    }

    void defaultFileIsBesideTheProgram() {
        // The shared folder is writable and belongs to the user running the tests, so it counts as
        // a portable program folder. The calls below give no file name and must find
        // UserDefault.ini there.
        SetAppPathOverride(dir_.path());
        WriteIni("DataBaseFilePath", "/x/Data.mdb");
        QVERIFY(QFile::exists(dir_.filePath("UserDefault.ini")));
        QCOMPARE(ReadIni("DataBaseFilePath"), QString("/x/Data.mdb"));
        SetAppPathOverride(QString());
    }
};

QTEST_GUILESS_MAIN(TestModIni)
#include "tst_modini.moc"
