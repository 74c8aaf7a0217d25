#include "base/settings/modIni.h"
#include "currentdb/clsCurrentDb.h"
#include "opening/OpeningDialogue.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
}

// GetDbPath and the shared database object, with the program's folder
// standing in a temporary folder.
class TestCurrentDb : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> programFolder_;
    std::unique_ptr<ScriptedToolkit> toolkit_;
    OpeningDialogue opening_;

    QString iniPath() const { return programFolder_->filePath("UserDefault.ini"); }

private slots:
    void init() {
        programFolder_ = std::make_unique<QTemporaryDir>();
        SetAppPathOverride(programFolder_->path());
        toolkit_ = std::make_unique<ScriptedToolkit>();
        InstallOpeningHost(&opening_);
    }
    void cleanup() {
        ReleaseCurrentDb();
        InstallOpeningHost(nullptr);
        toolkit_.reset();
        SetAppPathOverride(QString());
    }

    void besideTheProgramWins() {
        TestDatabase elsewhere;
        WriteIni("DataBaseFilePath", elsewhere.path());
        const QByteArray ini = FileBytes(iniPath());
        QVERIFY(QFile::copy(elsewhere.path(), programFolder_->filePath("Data.mdb")));
        QCOMPARE(GetDbPath(), AppPath() + "Data.mdb");
        QCOMPARE(FileBytes(iniPath()), ini);
        QCOMPARE(toolkit_->count("InputBox"), 0);
    }

    void storedPathIsUsedWithoutAsking() {
        TestDatabase elsewhere;
        WriteIni("DataBaseFilePath", elsewhere.path());
        QCOMPARE(GetDbPath(), elsewhere.path());
        QCOMPARE(toolkit_->count("InputBox"), 0);
    }

    void staleStoredPathAsksWithTheSuggestion() {
        TestDatabase elsewhere;
        WriteIni("DataBaseFilePath", programFolder_->filePath("gone.mdb"));
        toolkit_->inputBoxAnswers << "  " + elsewhere.path() + "  ";
        QCOMPARE(GetDbPath(), elsewhere.path());
        const auto asked = toolkit_->callsOf("InputBox");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].args,
                 QStringList({kPrompt, "-", "/mnt/fileserver/share/Data.mdb", "数据库文件 (*.mdb);;所有文件 (*)"}));
        QCOMPARE(ReadIni("DataBaseFilePath"), elsewhere.path());
    }

    void wrongAnswersAreAskedAgain() {
        TestDatabase elsewhere;
        const QString missing = programFolder_->filePath("missing.mdb");
        toolkit_->inputBoxAnswers << missing << programFolder_->path() << elsewhere.path();
        QCOMPARE(GetDbPath(), elsewhere.path());
        const auto asked = toolkit_->callsOf("InputBox");
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked[1].args[2], missing);                 // the typed path comes back as the default
        QCOMPARE(asked[2].args[2], programFolder_->path());  // a folder is not a file
        // The next run finds it through the settings file without asking.
        toolkit_->clear();
        QCOMPARE(GetDbPath(), elsewhere.path());
        QCOMPARE(toolkit_->count("InputBox"), 0);
    }

    void anAnswerThatCannotBeRememberedIsToldOnce() {
        TestDatabase elsewhere;
        QVERIFY(QDir(programFolder_->path()).mkdir("UserDefault.ini"));  // no file can go there
        toolkit_->inputBoxAnswers << elsewhere.path();
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        QCOMPARE(GetDbPath(), elsewhere.path());
        const auto told = toolkit_->callsOf("MsgBox");
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].args, QStringList({"数据库文件的位置没有记住,下次启动时还会询问:设置文件“" + iniPath() +
                                                "”无法写入。这是一个文件夹。",
                                            "0", "Veradun"}));
    }

    // A new user's database is the one the README has them make in the
    // home folder; a typed "~" means that folder, and an answer that names
    // no file says why before the question comes again.
    void theHomeFolderIsWhereANewUsersDatabaseIs() {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
        toolkit_->inputBoxAnswers << "~/nowhere/Data.mdb"
                                  << "~"
                                  << "~/Data.mdb"
                                  << "";
        QVERIFY_THROWS_EXCEPTION(DbError, GetDbPath());  // given up before a file was named
        const auto asked = toolkit_->callsOf("InputBox");
        QCOMPARE(asked.size(), 4);
        QCOMPARE(asked[0].args.value(2), QString("/mnt/fileserver/share/Data.mdb"));  // none at home yet
        QCOMPARE(asked[0].args.value(0), kPrompt);
        QCOMPARE(asked[1].args.value(0), kPrompt + "\n文件夹“" + home.filePath("nowhere") + "”不存在。");
        QCOMPARE(asked[2].args.value(0), kPrompt + "\n“" + home.path() + "”是一个文件夹,请给出其中的数据库文件。");
        QCOMPARE(asked[3].args.value(0), kPrompt + "\n文件“" + home.filePath("Data.mdb") + "”不存在。");
        QCOMPARE(asked[3].args.value(2), home.filePath("Data.mdb"));

        TestDatabase made;
        QVERIFY(QFile::copy(made.path(), home.filePath("Data.mdb")));
        toolkit_->clear();
        toolkit_->inputBoxAnswers << "~/Data.mdb";
        QCOMPARE(GetDbPath(), home.filePath("Data.mdb"));
        QCOMPARE(toolkit_->callsOf("InputBox").value(0).args.value(2), home.filePath("Data.mdb"));  // proposed
        QCOMPARE(ReadIni("DataBaseFilePath"), home.filePath("Data.mdb"));  // stored as the file it is
    }

    // veradun FILE: that database for this run, before the one beside the
    // program, and nothing remembered; a file that is not there is told
    // and the usual order follows.
    void aDatabaseNamedAtTheStartIsUsedForThisRun() {
        TestDatabase beside;
        TestDatabase named;
        QVERIFY(QFile::copy(beside.path(), programFolder_->filePath("Data.mdb")));
        OpenDatabaseForThisRun(named.path());
        const auto forget = qScopeGuard([] { OpenDatabaseForThisRun(QString()); });
        QCOMPARE(GetDbPath(), named.path());
        QVERIFY(!QFileInfo::exists(iniPath()));
        QCOMPARE(toolkit_->count("MsgBox") + toolkit_->count("InputBox"), 0);

        const QString gone = programFolder_->filePath("gone.mdb");
        OpenDatabaseForThisRun(gone);
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        QCOMPARE(GetDbPath(), AppPath() + "Data.mdb");
        QCOMPARE(toolkit_->messages(), QStringList({"文件“" + gone + "”不存在。程序改用平常的数据库。"}));
        QVERIFY(!QFileInfo::exists(iniPath()));
    }

    // An Access file beside the program that was converted to another
    // place (its folder took no new file) must not win at the next start;
    // any other Access file beside the program still does, and is offered.
    void anAccessFileConvertedElsewhereStaysBehind_data() {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("converted to the stored path") << true;
        QTest::newRow("stored path typed before") << false;
    }
    void anAccessFileConvertedElsewhereStaysBehind() {
        QFETCH(bool, remembered);
        const QString access = programFolder_->filePath("Data.mdb");
        QVERIFY(WriteFile(access, FileBytes(JET_FIXTURES "/jet4-sample.mdb")));
        TestDatabase converted;
        WriteIni("DataBaseFilePath", converted.path());
        if (remembered)
            WriteIni("ConvertedAccessFile", access);
        QCOMPARE(GetDbPath(), remembered ? converted.path() : AppPath() + "Data.mdb");
        QCOMPARE(toolkit_->count("InputBox"), 0);
    }

    // The whole way, where the program's folder takes no new file: the
    // conversion's promise holds at the next start.
    void aDatabaseConvertedElsewhereIsOpenedAtTheNextStart() {
        if (::geteuid() == 0)
            QSKIP("root may write into any folder");
        QVERIFY(WriteFile(programFolder_->filePath("Data.mdb"), FileBytes(JET_FIXTURES "/jet4-sample.mdb")));
        // The settings then go to the user's configuration folder.
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const auto restoreConfig = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
        QVERIFY(QFile::setPermissions(programFolder_->path(), QFile::ReadOwner | QFile::ExeOwner));
        const auto reopen = qScopeGuard([&] {
            QFile::setPermissions(programFolder_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QTemporaryDir elsewhere;
        const QString converted = elsewhere.filePath("Data.mdb");
        toolkit_->msgBoxAnswers << Toolkit::Yes << Toolkit::Ok << Toolkit::Ok;
        toolkit_->saveAnswers << Toolkit::SaveAnswer{converted, true};
        QCOMPARE(CurrentDb().OpenXMl("泥沙")->RecordCount(), 3);
        QVERIFY2(toolkit_->messages().value(2).contains("程序以后都会使用它"),
                 qPrintable(toolkit_->messages().join('\n')));
        ReleaseCurrentDb();
        toolkit_->clear();
        QCOMPARE(CurrentDb().OpenXMl("泥沙")->RecordCount(), 3);
        QCOMPARE(GetDbPath(), converted);
        QCOMPARE(toolkit_->calls.size(), 0);  // not asked, not offered again
    }

    void emptyAnswerEndsTheProgram_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << "";
        QTest::newRow("blanks") << "   ";
    }
    void emptyAnswerEndsTheProgram() {
        QFETCH(QString, answer);
        toolkit_->inputBoxAnswers << answer;
        QVERIFY_THROWS_EXCEPTION(DbError, GetDbPath());
        QCOMPARE(toolkit_->count("EndProgram"), 1);
        QCOMPARE(toolkit_->count("MsgBox"), 0);
        QVERIFY(!QFile::exists(iniPath()));
    }

    void sharedObjectConnectsOnFirstUse() {
        TestDatabase source;
        QVERIFY(QFile::copy(source.path(), programFolder_->filePath("Data.mdb")));
        QVERIFY(!CurrentDbExists());
        auto rows = CurrentDb().OpenXMl("tblClass");
        QCOMPARE(rows->RecordCount(), 2);
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Opened));
        ReleaseCurrentDb();
        QVERIFY(!CurrentDbExists());
    }

    void queriesBindValuesAndDropSemicolons() {
        TestDatabase source;
        source.exec("INSERT INTO 泥沙 (类别, 名称) VALUES ('a''b;c', 'quoted'), ('a''b', 'other'), ('c', 'third')");
        QVERIFY(QFile::copy(source.path(), programFolder_->filePath("Data.mdb")));
        auto rows = CurrentDb().OpenRecordset("  select * from 泥沙 where 类别 = ?; ", 1, 3, {"a'b;c"});
        QCOMPARE(rows->RecordCount(), 1);
        QCOMPARE(rows->Fields("名称").Text(), QString("quoted"));
        auto none = CurrentDb().OpenRecordset("select * from 泥沙 where 类别 = ?", 1, 3, {"no such"});
        QVERIFY(none->IsEOF() && none->IsBOF());
        QCOMPARE(none->RecordCount(), 0);
        // A semicolon inside a literal is removed too.
        auto literal = CurrentDb().OpenRecordset("select * from 泥沙 where 类别 = 'c;'");
        QCOMPARE(literal->RecordCount(), 1);
        QCOMPARE(CurrentDb().ExeSql("select count(*) from 水温")->Fields(0).Text(), QString("3"));
    }

    void failedStartLeavesAClosedConnection() {
        QVERIFY(WriteFile(programFolder_->filePath("Data.mdb"), QByteArray(4096, 'q')));
        toolkit_->msgBoxAnswers << Toolkit::No;  // keep it: no other file
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Closed));
        QVERIFY2(toolkit_->messages().value(0).contains("不是有效的数据库文件") &&
                     toolkit_->messages().value(0).endsWith("是否选择另一个数据库文件?"),
                 qPrintable(toolkit_->messages().value(0)));
        try {
            CurrentDb().OpenXMl("tblClass");
            QFAIL("query on a closed connection succeeded");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("没有打开"), qPrintable(error.Description()));
            QVERIFY2(error.Description().contains("不是有效的数据库"), qPrintable(error.Description()));
        }
        QCOMPARE(toolkit_->count("InputBox"), 0);
    }

    // A remembered file that is no database: the message offers another,
    // the prompt runs as for a missing file, and the new file is remembered,
    // so that the next start does not meet the old one again.
    void aRememberedFileThatIsNoDatabaseOffersAnother() {
        const QString text = programFolder_->filePath("notes.txt");
        QVERIFY(WriteFile(text, "not a database"));
        WriteIni("DataBaseFilePath", text);
        TestDatabase good;
        toolkit_->msgBoxAnswers << Toolkit::Yes;
        toolkit_->inputBoxAnswers << programFolder_->filePath("missing.mdb") << good.path();
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Opened));
        QCOMPARE(toolkit_->count("InputBox"), 2);
        QCOMPARE(toolkit_->callsOf("InputBox").first().args.value(2), text);  // proposed: the old answer
        QCOMPARE(ReadIni("DataBaseFilePath"), good.path());
        QVERIFY(CurrentDb().OpenXMl("tblClass")->RecordCount() > 0);
    }

    // The older program's Access file beside the program: the offer, and
    // what each answer leaves behind.
    void anAccessFileIsOfferedForConversion_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("converted");
        QTest::addColumn<QString>("told");
        QTest::newRow("converted") << "jet4-sample.mdb" << int(Toolkit::Yes) << false << true
                                   << "已转换:泥沙 3 条,水温 2 条,类别 2+1 条。";
        QTest::newRow("declined") << "jet4-sample.mdb" << int(Toolkit::No) << false << false << "";
        QTest::newRow("cancelled while converting")
            << "jet4-sample.mdb" << int(Toolkit::Yes) << true << false << "转换已取消";
        QTest::newRow("damaged") << "jet4-usage-map-damaged.mdb" << int(Toolkit::Yes) << false << false
                                 << "文件已损坏,没有导入:表“tblClass”的页面用量表";
    }
    void anAccessFileIsOfferedForConversion() {
        QFETCH(QString, fixture);
        QFETCH(int, answer);
        QFETCH(bool, cancel);
        QFETCH(bool, converted);
        QFETCH(QString, told);
        const QString file = programFolder_->filePath("Data.mdb");
        const QByteArray original = FileBytes(JET_FIXTURES "/" + fixture);
        QVERIFY(WriteFile(file, original));
        // Converted or not, a message follows: the summary, or why the file
        // stays unopened (declined: no other file chosen).
        toolkit_->msgBoxAnswers << answer << (converted || cancel ? Toolkit::Ok : Toolkit::No) << Toolkit::No;
        toolkit_->cancelProgress = cancel;
        QString failure;
        int records = -1;
        try {
            records = CurrentDb().OpenXMl("泥沙")->RecordCount();
        } catch (const DbError& error) {
            failure = error.Description();
        }
        const QStringList messages = toolkit_->messages();
        QVERIFY2(messages.value(0).contains("是旧版程序的 Access 数据库文件") &&
                     messages.value(0).contains("Data.access.mdb"),
                 qPrintable(messages.join('\n')));
        QStringList files = QDir(programFolder_->path()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll("UserDefault.ini");
        if (converted) {
            QCOMPARE(records, 3);
            QVERIFY2(messages.value(1).startsWith(told) && messages.value(1).contains("Data.access.mdb"),
                     qPrintable(messages.value(1)));
            QCOMPARE(files, QStringList({"Data.access.mdb", "Data.mdb"}));
            QCOMPARE(FileBytes(programFolder_->filePath("Data.access.mdb")), original);
            QVERIFY(FileBytes(file).startsWith("SQLite format 3"));
            QVERIFY(toolkit_->callsOf("ShowProgress").last().args == QStringList({""}));
            QVERIFY(!QFileInfo::exists(iniPath()));  // the same path as before: nothing to remember
            return;
        }
        QVERIFY2(!failure.isEmpty(), "an Access file was opened as a database");
        if (!told.isEmpty())
            QVERIFY2(messages.value(1).contains(told), qPrintable(messages.join('\n')));
        QCOMPARE(files, QStringList({"Data.mdb"}));
        QCOMPARE(FileBytes(file), original);
    }

    // Without the converting tool there is nothing to offer: one message
    // says what the file is and what is missing, and asks for another.
    void anAccessFileThatCannotBeConvertedIsToldOnce() {
        struct WithoutTool : OpeningDialogue {
            QString WhyNoConversion() override { return "转换工具没有找到。"; }
        } opening;
        InstallOpeningHost(&opening);
        const QString file = programFolder_->filePath("Data.mdb");
        QVERIFY(WriteFile(file, FileBytes(JET_FIXTURES "/jet4-sample.mdb")));
        toolkit_->msgBoxAnswers << Toolkit::No;
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Closed));
        QCOMPARE(toolkit_->messages(),
                 QStringList({"“" + file +
                              "”是旧版程序的 Access 数据库文件,没有转换,Veradun 不能直接使用它。\n"
                              "转换工具没有找到。\n\n是否选择另一个数据库文件?"}));
        ReleaseCurrentDb();
        InstallOpeningHost(&opening_);
    }

    // A file with damaged pages is refused at opening, with its cause,
    // before anything is read or written.
    void aDamagedFileIsNotOpened() {
        const QString file = programFolder_->filePath("Data.mdb");
        TestDatabase source(false);
        source.exec(kManyRecordsSql);
        const QByteArray before = WithLastPageDamaged(FileBytes(source.path()));
        QVERIFY(WriteFile(file, before));
        toolkit_->msgBoxAnswers << Toolkit::No;
        try {
            CurrentDb().OpenXMl("tblClass");  // a table on a sound page: still refused
            QFAIL("a damaged database was opened");
        } catch (const DbError& error) {
            QVERIFY2(error.Description().contains("已损坏"), qPrintable(error.Description()));
        }
        QCOMPARE(FileBytes(file), before);
        QCOMPARE(toolkit_->count("InputBox"), 0);
    }

    void handlerDuringTheConnectionWaitGetsAnError() {
        TestDatabase source;
        QVERIFY(QFile::copy(source.path(), programFolder_->filePath("Data.mdb")));
        QString seen;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                try {
                    CurrentDb();
                    seen = "no error";
                } catch (const DbError& error) {
                    seen = error.Description();
                }
            },
            Qt::QueuedConnection);
        CurrentDb();
        QCOMPARE(seen, QString("数据库正在连接,请稍候再试。"));
        QCOMPARE(CurrentDb().Conn().State(), int(Connection::Opened));
        QCOMPARE(toolkit_->count("InputBox"), 0);
    }
};

QTEST_GUILESS_MAIN(TestCurrentDb)
#include "tst_currentdb.moc"
