#include "base/forms/FormTag.h"
#include "base/forms/Twips.h"
#include "calc/CalibrationFormulas.h"
#include "calc/NumberText.h"
#include "calculation/frmCalc.h"
#include "runviews/RunChart.h"
#include "tests/support/CalcWindow.h"
#include "tests/support/Files.h"
#include "tests/support/Poppler.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ReplayRandom.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTableView>
#include <QTest>
#include <QXYSeries>

namespace {

// Ends each line of a report. Saving adds one more of these after the box's text, so expected file
// contents are written as the report + kEnd.
const QString kEnd = "\r\n";

// The padding is part of the expected text: only the third title differs between the two halves,
// 含沙量 for sediment and 水温 for water temperature.
QString header(const QString& third) {
    return " 序号          " + QString(" 电压                ") + third + kEnd;
}

// The gaps are fixed runs of 19 and 17 spaces, not columns of a fixed width, so a longer number
// pushes the rest to the right: reading 10 has its voltage one place further along than reading 9.
QString reading(int k, const QString& V, const QString& X) {
    return " " + QString::number(k) + QString(19, ' ') + V + QString(17, ' ') + X + kEnd;
}

}  // namespace

// The calculation window inside the real frame, opened from the menu.
class TestFrmCalc : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedToolkit> toolkit_;
    // Rebuilt for each test, so rows inserted, tables dropped and files written by one test don't
    // reach the next.
    std::unique_ptr<ProgramFolder> program_;
    // Owned here and lent to the window as a plain pointer by openCalc(). A test that wants other
    // draws must replace it before opening, since the assignment destroys the old source.
    std::unique_ptr<ReplayRandom> random_;
    CalcWindow window_;
    // Borrowed from window_: set by openCalc() and null again once cleanup() has closed the
    // window.
    frmCalc* calc_ = nullptr;

    template <typename T>
    T* control(const char* name) {
        return window_.Control<T>(name);
    }
    void choose(const char* comboName, const QString& category) { window_.Choose(comboName, category); }
    void pickRow(const char* gridName, int row, int column = 1) { window_.PickRow(gridName, row, column); }
    void click(const char* buttonName) { window_.Click(buttonName); }
    // Kept out of init() because many tests must first change the database, queue an answer or
    // replace random_.
    void openCalc() {
        QVERIFY(window_.Open());
        calc_ = window_.Calc();
        calc_->SetRandomSource(random_.get());
    }

private slots:
    // The toolkit comes first, so it is there before anything that could ask or tell the user
    // something; cleanup() releases it last.
    void init() {
        toolkit_ = std::make_unique<ScriptedToolkit>();
        program_ = std::make_unique<ProgramFolder>();
        // Categories added to tblClass are later chosen in comSubject, and the one added to
        // tblSubject in ComClass, the reverse of what the names suggest. 空类别 gets no records in
        // 泥沙, which the test of an empty category relies on.
        program_->exec("INSERT INTO tblClass VALUES (3, 'O''Neil 河'), (4, '空类别')");
        // Each row serves a case: a category with a quote, a category that is only the beginning
        // of that name (so a loose match would give two rows), a record without a category, and
        // one whose coefficient A is NULL, so that its run fails.
        program_->exec(
            "INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) VALUES "
            "('O''Neil 河', '引号', 2400, 300, 250, 5, 0.8, 1), ('O''Neil', '近似', 1, 1, 1, 1, 1, 1), "
            "('', '无类别', 2400, 300, 250, 5, 0.8, 1), ('长江', '缺系数', NULL, 1, 1, 1, 1, 1)");
        // One draw is enough for a whole run: the tenth reading in theLastRunHandedOn() is still
        // 1800.
        random_ = std::make_unique<ReplayRandom>(QVector<float>{DrawFor(1800, 1500, 550)});
    }
    // The window is closed while the database folder and the toolkit still exist, as it works with
    // both.
    void cleanup() {
        window_.Close();
        calc_ = nullptr;
        program_.reset();
        toolkit_.reset();
    }

    void fromTheMenuToASavedReport() {
        QVector<float> draws;
        // The draws are used up in order, ten to a run, so the sediment run has to come before the
        // water-temperature run below.
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(1800, 1500, 550);
        // Gives 2450, 2460 and so on up to 2540, a different voltage for each reading, so a wrong
        // order or a wrong mean would show.
        for (int i = 0; i < 10; ++i)
            draws << DrawFor(2450 + 10 * i, 2450, 150);
        random_ = std::make_unique<ReplayRandom>(draws);
        openCalc();
        QCOMPARE(calc_->windowTitle(), QString("计算"));
        QCOMPARE(calc_->parentWidget()->geometry(), QRect(QPoint(0, 0), window_.Frame()->InnerSize()));
        // The box holds its own control name until the first run. Other tests compare with this
        // text to show that a refused run left the box alone.
        QCOMPARE(control<QPlainTextEdit>("Text1")->toPlainText(), QString("Text1"));
        QCOMPARE(control<QPushButton>("Command3")->geometry(), TwipsRect(120, 480, 1815, 360));

        choose("comSubject", "黄河");
        auto* grid1 = control<QTableView>("DataGrid1");
        QCOMPARE(grid1->model()->rowCount(), 2);
        QCOMPARE(grid1->model()->headerData(3, Qt::Horizontal).toString(), QString("A"));
        pickRow("DataGrid1", 0);
        // A picked row leaves its record ID as the tag of that half's run button.
        QCOMPARE(Tag(control<QPushButton>("Command3")), QString("1"));
        click("Command3");
        QString sediment = header(" 含沙量                ");
        for (int k = 1; k <= 10; ++k)
            sediment += reading(k, "1800", "86.3931741420145");
        sediment += " 平均值            1800" + QString(12, ' ') + "86.3931741420145" + kEnd;
        // Compared as lists of lines, so that a failure points to the line that differs.
        QCOMPARE(calc_->ReportText().split(kEnd), sediment.split(kEnd));

        choose("ComClass", "河道");
        pickRow("DataGrid2", 0);
        click("Command4");
        QString water = header(" 水温                ");
        // The expected values follow V / 100 - 5: 2450 gives 19.5, 2540 gives 20.4, and the mean
        // voltage 2495 gives 19.95.
        const QStringList temperatures = {"19.5", "19.6", "19.7", "19.8", "19.9", "20", "20.1", "20.2", "20.3", "20.4"};
        for (int k = 1; k <= 10; ++k)
            water += reading(k, QString::number(2440 + 10 * k), temperatures[k - 1]);
        // The second run replaces the first report; the comparison below would fail if the
        // sediment lines were still there.
        water += " 平均值            2495" + QString(12, ' ') + "19.95" + kEnd;
        QCOMPARE(calc_->ReportText(), water);

        const QString file = program_->FilePath("report.txt");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{file, true};
        click("Command1");
        QCOMPARE(toolkit_->callsOf("SaveFileDialog").first().args, QStringList({"log.txt"}));
        const QByteArray bytes = FileBytes(file);
        QStringEncoder gbk("GBK");
        // The report already ends its last line, so with the added line end the file closes with
        // an empty line.
        QCOMPARE(bytes, QByteArray(gbk(water + kEnd)));
        QVERIFY(bytes.contains(QByteArray("\xd0\xf2\xba\xc5")));  // 序号 in GBK
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void marksStartEmptyAndAreIndependent() {
        openCalc();
        // No category chosen: only the rows whose 类别 is empty.
        QCOMPARE(control<QTableView>("DataGrid1")->model()->rowCount(), 1);
        // Zero rows, because the seeded record without a category is in 泥沙 only.
        QCOMPARE(control<QTableView>("DataGrid2")->model()->rowCount(), 0);
        toolkit_->msgBoxAnswers << Toolkit::Ok << Toolkit::Ok;
        click("Command3");
        click("Command4");
        QCOMPARE(toolkit_->callsOf("MsgBox")[0].args, QStringList({"请先选择一条记录后在计算!", "0", "Veradun"}));
        // The two halves' messages differ by the space before the exclamation mark, so each is
        // compared in full.
        QCOMPARE(toolkit_->callsOf("MsgBox")[1].args, QStringList({"请先选择一条记录后在计算 !", "0", "Veradun"}));
        QCOMPARE(control<QPlainTextEdit>("Text1")->toPlainText(), QString("Text1"));

        pickRow("DataGrid1", 0, 2);
        QCOMPARE(Tag(control<QPushButton>("Command3")), program_->scalar("SELECT ID FROM 泥沙 WHERE 类别 = ''"));
        // Picking in the sediment grid marks Command3 alone; Command4 would still ask for a
        // record.
        QCOMPARE(Tag(control<QPushButton>("Command4")), QString());

        // Another category: the old mark, the new grid's current row (A = 2500, not 2400).
        choose("comSubject", "长江");
        click("Command3");
        // Only the header and the first reading are compared, which is enough to tell 2500 from
        // 2400. The result comes from CalcSediment with that row's coefficients.
        QVERIFY(calc_->ReportText().startsWith(header(" 含沙量                ") + " 1" + QString(19, ' ') + "1800" +
                                               QString(17, ' ') +
                                               NumberText(CalcSediment(1800, {2500, 310, 260, 6, 0.75f, 1})) + kEnd));
        // The second row of 长江 is the one init() adds with A NULL.
        pickRow("DataGrid1", 1);
        // Drops the two earlier messages, so that value(0) below is the one from this run.
        toolkit_->clear();
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        click("Command3");
        QVERIFY(toolkit_->messages().value(0).contains("系数 A 为空"));
        // A run that fails on a coefficient leaves the box empty, without the previous report; a
        // run refused for want of a record leaves the text as it was.
        QCOMPARE(control<QPlainTextEdit>("Text1")->toPlainText(), QString());
    }

    // A category without records, chosen after a row of another was marked:
    // the run names the category instead of asking for a record, and
    // neither the report box nor the log changes.
    void runInACategoryWithoutRecords_data() {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("empty");
        QTest::newRow("sediment") << "comSubject"
                                  << "DataGrid1"
                                  << "Command3"
                                  << "黄河"
                                  << "空类别";
        QTest::newRow("water temperature") << "ComClass"
                                           << "DataGrid2"
                                           << "Command4"
                                           << "河道"
                                           << "O'Neil 湖";
    }
    void runInACategoryWithoutRecords() {
        QFETCH(QString, combo);
        QFETCH(QString, grid);
        QFETCH(QString, button);
        QFETCH(QString, before);
        QFETCH(QString, empty);
        // Inserted before the window opens, so that the name is there when the lists are filled.
        program_->exec("INSERT INTO tblSubject VALUES (3, 'O''Neil 湖')");
        openCalc();
        choose(qPrintable(combo), before);
        pickRow(qPrintable(grid), 0);
        choose(qPrintable(combo), empty);
        QCOMPARE(control<QTableView>(qPrintable(grid))->model()->rowCount(), 0);
        // The mark of the earlier row outlives the change of category, so a mark alone doesn't
        // prove that there is a row to calculate with.
        QVERIFY(!Tag(control<QPushButton>(qPrintable(button))).isEmpty());
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        click(qPrintable(button));
        QCOMPARE(toolkit_->callsOf("MsgBox").value(0).args,
                 QStringList({"类别“" + empty + "”中没有记录,无法计算。", "0", "Veradun"}));
        QCOMPARE(control<QPlainTextEdit>("Text1")->toPlainText(), QString("Text1"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 测量记录"), QString("0"));
    }

    // Every finished run is one entry of the measurement log with its ten
    // readings and the report exactly as the box holds it; a failed run
    // none; a database without the log runs as before.
    void eachFinishedRunIsLogged_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("withLog");
        QTest::addColumn<bool>("fails");
        QTest::newRow("sediment") << "泥沙" << true << false;
        QTest::newRow("water temperature") << "水温" << true << false;
        QTest::newRow("a run that fails") << "泥沙" << true << true;
        QTest::newRow("a database without the log") << "泥沙" << false << false;
    }
    void eachFinishedRunIsLogged() {
        QFETCH(QString, table);
        QFETCH(bool, withLog);
        QFETCH(bool, fails);
        if (!withLog)
            program_->exec("DROP TABLE 测量读数; DROP TABLE 测量记录");
        QVector<float> draws;
        // Sediment voltages run from 1500 to 1950 in steps of 50, water-temperature ones from 2450
        // to 2540 in steps of 10. No two in a run are equal, so a swapped or repeated reading in
        // the log is noticed.
        for (int i = 0; i < 10; ++i)
            draws << (table == "泥沙" ? DrawFor(1500 + 50 * i, 1500, 550) : DrawFor(2450 + 10 * i, 2450, 150));
        random_ = std::make_unique<ReplayRandom>(draws);
        openCalc();
        const bool sediment = table == "泥沙";
        // The failing case takes 长江 and its second row, the record without A, and so needs one
        // answer for the message.
        choose(sediment ? "comSubject" : "ComClass", fails ? "长江" : (sediment ? "黄河" : "河道"));
        pickRow(sediment ? "DataGrid1" : "DataGrid2", fails ? 1 : 0);
        if (fails)
            toolkit_->msgBoxAnswers << Toolkit::Ok;
        click(sediment ? "Command3" : "Command4");
        // Also holds for the database without the log: the run finishes there without a message.
        QCOMPARE(toolkit_->count("MsgBox"), fails ? 1 : 0);
        if (!withLog)
            return;
        // A failed run must leave neither an entry nor stray readings.
        QCOMPARE(program_->scalar("SELECT count(*) FROM 测量记录"), QString(fails ? "0" : "1"));
        QCOMPARE(program_->scalar("SELECT count(*) FROM 测量读数"), QString(fails ? "0" : "10"));
        if (fails)
            return;
        QCOMPARE(program_->scalar("SELECT 报告 FROM 测量记录"), calc_->ReportText());
        // In SQLite, joining with NULL gives NULL, so a single missing field would make the whole
        // comparison fail.
        QCOMPARE(
            program_->scalar("SELECT 来源 || '|' || 表 || '|' || 记录ID || '|' || 类别 || '|' || 名称 FROM 测量记录"),
            sediment ? QString("模拟|泥沙|1|黄河|1号传感器") : QString("模拟|水温|1|河道|1号探头"));
        // Yields 1 only if all three conditions hold. Each underscore in LIKE stands for exactly
        // one character, so the time must have the full form down to the seconds and end in Z.
        QCOMPARE(
            program_->scalar("SELECT 用户 <> '' AND 计算机 <> '' AND 时间 LIKE '20__-__-__T__:__:__Z' FROM 测量记录"),
            QString("1"));
        // The coefficients as the formulas used them: singles; the other table's NULL.
        SqliteDatabase db(program_->DbPath(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement coefficients(db, "SELECT A, B, C, K, P, U, D FROM 测量记录");
        QVERIFY(coefficients.step());
        // 0.8f and not 0.8: the log keeps the single's value, about 0.800000012, and a comparison
        // with the double 0.8 would fail.
        const QList<float> used = sediment ? QList<float>{2400, 300, 250, 5, 0.8f, 1} : QList<float>{5, 100};
        // Positions in the SELECT above, matching the values in used one by one: water temperature
        // has K at 3 and D at 6.
        const QList<int> columns = sediment ? QList<int>{0, 1, 2, 3, 4, 5} : QList<int>{3, 6};
        for (int c = 0; c < 7; ++c) {
            // -1 marks a coefficient that belongs to the other table, such as D in a sediment run;
            // it must be NULL, not 0.
            const int at = columns.indexOf(c);
            if (at < 0)
                QVERIFY(!coefficients.value(c).isValid() || coefficients.value(c).isNull());
            else
                QCOMPARE(coefficients.value(c).toDouble(), static_cast<double>(used[at]));
        }
        // The readings in order, each voltage and result as the report prints them.
        SqliteStatement readings(db, "SELECT 序号, 电压, 结果 FROM 测量读数 ORDER BY 序号");
        const QStringList lines = calc_->ReportText().split("\r\n");
        for (int k = 1; k <= 10; ++k) {
            QVERIFY(readings.step());
            QCOMPARE(readings.value(0).toInt(), k);
            const float V = static_cast<float>(readings.value(1).toDouble());
            QCOMPARE(static_cast<double>(V), readings.value(1).toDouble());  // held as a single
            // Sediment results are printed as doubles, temperatures as singles. Without the
            // narrowing, a single such as 19.6 would be turned into text from 19.6000003814697 and
            // not match the report.
            const QString result = sediment ? NumberText(readings.value(2).toDouble())
                                            : NumberText(static_cast<float>(readings.value(2).toDouble()));
            QCOMPARE(lines[k], " " + QString::number(k) + QString(19, ' ') + NumberText(V) + QString(17, ' ') + result);
        }
    }

    // The last run handed on: before any run each button says so; after
    // one, its chart in a window of its own, its lab sheet as a PDF, and the
    // print dialog (cancelled here: nothing printed).
    void theLastRunHandedOn() {
        openCalc();
        toolkit_->msgBoxAnswers << Toolkit::Ok << Toolkit::Ok << Toolkit::Ok;
        for (const char* button : {"cmdChart", "cmdPrint", "cmdPdf"})
            click(button);
        // Three copies of the same text, one for each button.
        QCOMPARE(toolkit_->messages(), QStringList(3, "还没有测量结果,请先测量一次。"));
        QCOMPARE(toolkit_->count("SaveFileDialog") + toolkit_->count("PrintDialog"), 0);

        choose("comSubject", "黄河");
        pickRow("DataGrid1", 0);
        click("Command3");
        click("cmdChart");
        // Found as a child of the calculation window by its object name, although it is a
        // top-level window on the screen.
        auto* chart = calc_->findChild<RunChart*>("frmRunChart");
        QVERIFY(chart && chart->isWindow() && chart->isVisible());
        // The chart may hold other series, so the readings are picked out by name. Point 9 is the
        // tenth reading, and its x is the reading's number, 10.
        for (QAbstractSeries* series : chart->ReadingsChart().series())
            if (series->objectName() == "readings")
                QCOMPARE(qobject_cast<QXYSeries*>(series)->points().value(9),
                         QPointF(10, CalcSediment(1800, {2400, 300, 250, 5, 0.8f, 1})));

        const QString pdf = program_->FilePath("sheet.pdf");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{pdf, true};
        click("cmdPdf");
        // The dash makes pdftotext write to its standard output. Finding the result there shows
        // that the sheet holds it as text and not just as a picture.
        QVERIFY(PopplerOutput("pdftotext", {pdf, "-"}).contains("86.3931741420145"));
        toolkit_->printAnswers << false;
        click("cmdPrint");
        QCOMPARE(toolkit_->count("PrintDialog"), 1);
        // Still the three from before the run: chart, PDF and the cancelled print dialog add no
        // message.
        QCOMPARE(toolkit_->count("MsgBox"), 3);
    }

    void categoryWithAQuote() {
        openCalc();
        choose("comSubject", "O'Neil 河");
        auto* grid = control<QTableView>("DataGrid1");
        // Exactly one row: the quote doesn't break the query, and the similar category O'Neil
        // isn't matched.
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 2).data().toString(), QString("引号"));
    }

    void saving_data() {
        QTest::addColumn<bool>("runFirst");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("before any run") << false << true;
        QTest::newRow("after a run") << true << true;
        QTest::newRow("cancelled") << true << false;
    }
    void saving() {
        QFETCH(bool, runFirst);
        QFETCH(bool, confirmed);
        openCalc();
        if (runFirst) {
            choose("comSubject", "黄河");
            pickRow("DataGrid1", 1);
            click("Command3");
        }
        const QString file = program_->FilePath("log.txt");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{file, confirmed};
        click("Command1");
        QStringEncoder gbk("GBK");
        // The cancelled answer carries a path too, so a file here would mean that the confirmation
        // was ignored. Before any run the box's initial text is saved like a report, with one line
        // end added.
        if (!confirmed)
            QVERIFY(!QFile::exists(file));
        else
            QCOMPARE(FileBytes(file), QByteArray(gbk(runFirst ? calc_->ReportText() + kEnd : QString("Text1\r\n"))));
    }

    void savingTwiceKeepsOnlyTheSecond() {
        openCalc();
        const QString file = program_->FilePath("twice.txt");
        toolkit_->saveAnswers << Toolkit::SaveAnswer{file, true} << Toolkit::SaveAnswer{file, true};
        // Longer than the second text on purpose: a file overwritten without being cut short would
        // keep the tail of this one.
        control<QPlainTextEdit>("Text1")->setPlainText("a much longer first report\nwith two lines");
        click("Command1");
        control<QPlainTextEdit>("Text1")->setPlainText("short");
        click("Command1");
        QCOMPARE(FileBytes(file), QByteArray("short\r\n"));
    }

    void unwritablePaths_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "no/such/folder/log.txt"
                                        << "不存在";
        QTest::newRow("a folder") << "afolder"
                                  << "文件夹";
        QTest::newRow("read-only file") << "readonly.txt"
                                        << "只读";
    }
    void unwritablePaths() {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        // Turns the target afolder into an existing folder, so that saving there fails for a
        // different reason than the missing path.
        QDir(program_->FilePath("")).mkdir("afolder");
        const QString readonly = program_->FilePath("readonly.txt");
        QVERIFY(WriteFile(readonly, "keep"));
        QFile::setPermissions(readonly, QFileDevice::ReadOwner | QFileDevice::ReadUser);
        openCalc();
        const QString path = program_->FilePath(target);
        toolkit_->saveAnswers << Toolkit::SaveAnswer{path, true};
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        click("Command1");
        const QStringList messages = toolkit_->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(path) && messages[0].contains(reason), qPrintable(messages[0]));
        QCOMPARE(toolkit_->callsOf("MsgBox")[0].args[2], QString("Veradun"));
        QCOMPARE(FileBytes(readonly), QByteArray("keep"));
        // The trailing * in the filter also catches names such as log.txt with something appended,
        // so a temporary file left beside the target would be found.
        QCOMPARE(QDir(program_->FilePath("")).entryList({"*.txt*"}, QDir::Files), QStringList({"readonly.txt"}));
    }

    void pickingTheSameCategoryAgainReloads() {
        openCalc();
        choose("comSubject", "黄河");
        auto* grid = control<QTableView>("DataGrid1");
        QCOMPARE(grid->model()->index(0, 3).data().toString(), QString("2400"));
        // Changed behind the window's back, so the grid can only learn of it by reading the table
        // again.
        program_->exec("UPDATE 泥沙 SET A = 2401 WHERE 名称 = '1号传感器'");
        // The combo box's index stays the same here; a reload tied to a change of index would go
        // on showing 2400.
        choose("comSubject", "黄河");
        QCOMPARE(grid->model()->index(0, 3).data().toString(), QString("2401"));
        QCOMPARE(toolkit_->count("MsgBox"), 0);
    }

    void missingTablesAreToldOnce_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::newRow("one table") << QStringList{"水温"};
        QTest::newRow("every table") << QStringList{"tblClass", "tblSubject", "泥沙", "水温"};
    }
    void missingTablesAreToldOnce() {
        QFETCH(QStringList, dropped);
        for (const QString& table : dropped)
            program_->exec("DROP TABLE " + table);
        // Queued before opening, because the message comes while the window opens.
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        openCalc();
        // One box for all the failures together, even with four tables gone.
        QCOMPARE(toolkit_->count("MsgBox"), 1);
        const QString message = toolkit_->messages().value(0);
        for (const QString& table : dropped)
            if (table != "tblSubject")  // the lists are filled in turn, and the first failure ends that
                QVERIFY2(message.contains("数据库中缺少表“" + table + "”"), qPrintable(message));
        QVERIFY2(message.contains("veradun-dbtool check"), qPrintable(message));
    }

    // The engine's own words, English as often as not, come on a line of
    // their own after the Chinese.
    void anEnginesOwnWordsComeSecond() {
        // SQLite doesn't look up the function when the view is created, only when it is queried.
        // The name 泥沙 therefore exists, and the failure is the engine's own error and not a
        // missing table.
        program_->exec("DROP TABLE 泥沙; CREATE VIEW 泥沙 AS SELECT nosuchfn(1) AS 类别");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        openCalc();
        QCOMPARE(toolkit_->messages(),
                 QStringList{"查询“select * from 泥沙 where 类别 = ?”无法执行。\n(SQLite:no such function: nosuchfn)"});
    }

    void failingQueryLeavesTheWindowUsable() {
        program_->exec("DROP TABLE 水温");
        toolkit_->msgBoxAnswers << Toolkit::Ok;
        openCalc();
        QVERIFY2(toolkit_->messages().value(0).contains("水温"), qPrintable(toolkit_->messages().value(0)));
        // The grid of the failed half still has a model, only without rows.
        QCOMPARE(control<QTableView>("DataGrid2")->model()->rowCount(), 0);
        choose("comSubject", "黄河");
        pickRow("DataGrid1", 0);
        click("Command3");
        // The sediment half gives its usual result although the other half's table is gone.
        QVERIFY(calc_->ReportText().contains("86.3931741420145"));
    }
};

QTEST_MAIN(TestFrmCalc)
#include "tst_frmcalc.moc"
