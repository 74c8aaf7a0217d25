#include "calc/CalibrationFormulas.h"
#include "tests/support/Files.h"
#include "tests/support/Poppler.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ToolRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// veradun-dbtool calibrate on real database files: the fit printed for a
// technician or as JSON, written only with --yes into the record named,
// and every refusal ending in 1 with nothing written.
namespace {

ToolRun runTool(const QStringList& args) {
    return RunTool(DBTOOL_PATH, args);
}

// Standards made by the conversion itself from the sample record 1
// (A 2400, B 300, C 250, K 5, P 0.8, U 1): the fit gives those singles back.
QByteArray sedimentStandards() {
    const SedimentCoefs record{2400, 300, 250, 5, 0.8f, 1};
    QByteArray file = "已知值,电压,读数次数\n";
    for (float voltage : {2400.0f, 2300.0f, 2200.0f, 2100.0f, 2000.0f, 1900.0f, 1800.0f, 1700.0f, 1600.0f})
        file +=
            QByteArray::number(CalcSediment(voltage, record), 'g', 17) + ',' + QByteArray::number(voltage) + ",10\n";
    return file;
}

// What the tool may change: the records, their history and the calibrations.
QString written(const TestDatabase& db) {
    return db.scalar("SELECT group_concat(ID || 类别 || 名称 || A || B || C || K || P || U, ' ') FROM 泥沙") + " | " +
           db.scalar("SELECT count(*) FROM 泥沙历史") + " | " + db.scalar("SELECT count(*) FROM 率定记录") + " | " +
           db.scalar("SELECT count(*) FROM 率定点");
}

}  // namespace

class TestCalibrate : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString file(const QString& name, const QByteArray& bytes) { return FileIn(dir_, name, bytes); }

private slots:
    void theFitIsPrintedAndOnlyYesSaves_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("coefficients");
        QTest::addColumn<QString>("blank");  // how the standard of value 0 is listed
        QTest::addColumn<QString>("after");  // "" for nothing written
        QTest::newRow("printed") << QStringList{"--blank", "2400", "--threshold", "0.8"}
                                 << "系数: A=2400  B=300  C=250  K=5  P=0.8  U=1"
                                 << "上"
                                 << "";
        QTest::newRow("A, P and U from the record")
            << QStringList{"--record", "1"} << "系数: A=2400  B=300  C=250  K=5  P=0.8  U=1"
            << "上"
            << "";
        QTest::newRow("the record's P searched again")
            << QStringList{"--record", "1", "--threshold", "auto"} << "系数: A=2400  B=300  C=250  K=5  P=0.8125  U=1"
            << "上"
            << "";
        QTest::newRow("saved into the record")
            << QStringList{"--record", "2", "--blank", "2400",     "--threshold", "0.8",
                           "--u",      "1", "--yes",   "--reason", "年度率定"}
            << "系数: A=2400  B=300  C=250  K=5  P=0.8  U=1"
            << "上"
            << "1黄河1号传感器2400.0300.0250.05.00.81.0 2黄河2号传感器2400.0300.0250.05.00.81.0 "
               "3长江3号传感器2500.0310.0260.06.00.751.0 | 1 | 1 | 9";
        QTest::newRow("saved as a new record")
            << QStringList{"--threshold", "0", "--new", "渭河/9号", "--yes", "--reason", "新传感器"}
            << "系数: A=2400  B="
            << "空白"
            << "1黄河1号传感器2400.0300.0250.05.00.81.0 2黄河2号传感器2300.0280.0240.04.00.851.02 "
               "3长江3号传感器2500.0310.0260.06.00.751.0 4渭河9号2400.0";
    }
    void theFitIsPrintedAndOnlyYesSaves() {
        QFETCH(QStringList, options);
        QFETCH(QString, coefficients);
        QFETCH(QString, blank);
        QFETCH(QString, after);
        TestDatabase db;
        const QString before = written(db);
        const ToolRun run =
            runTool(QStringList{"calibrate", db.path(), "泥沙", file("standards.csv", sedimentStandards())} + options);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.value(1).startsWith(coefficients), qPrintable(run.out));
        QCOMPARE(lines.mid(2, 2),
                 QStringList({"行\t已知值\t电压\t分段\t使用\t计算值\t残差", "2\t0\t2400\t" + blank + "\t是\t0\t0"}));
        if (after.isEmpty()) {
            QCOMPARE(lines.last(), QString("没有写入数据库:加上 --yes 才会保存。"));
            QCOMPARE(written(db), before);
            return;
        }
        QVERIFY2(lines.last().startsWith("已保存: 率定ID 1,表 泥沙 的记录 ID "), qPrintable(lines.last()));
        QVERIFY2(written(db).startsWith(after), qPrintable(written(db)));
        QCOMPARE(db.scalar("SELECT count(*) FROM 率定点 WHERE 率定ID = 1"), QString("9"));
        QCOMPARE(db.scalar("SELECT 原因 FROM 率定记录"), options.last());
        QCOMPARE(db.scalar("SELECT 记录ID FROM 率定记录"), lines.last().section(' ', -1));
    }

    void jsonHoldsTheFitAlone() {
        TestDatabase db;
        const ToolRun run = runTool(
            {"calibrate", db.path(), "泥沙", file("standards.csv", sedimentStandards()), "--record", "1", "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QJsonParseError error;
        const QJsonObject fit = QJsonDocument::fromJson(run.outBytes, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + run.out));
        QCOMPARE(fit["coefficients"].toObject(),
                 QJsonObject({{"A", "2400"}, {"B", "300"}, {"C", "250"}, {"K", "5"}, {"P", "0.8"}, {"U", "1"}}));
        const QJsonArray points = fit["points"].toArray();
        QCOMPARE(points.size(), 9);
        QCOMPARE(points[0].toObject()["branch"].toString(), QString("upper"));
        QCOMPARE(points[8].toObject()["branch"].toString(), QString("lower"));
        QCOMPARE(points[8].toObject()["residual"].toDouble(), 0.0);
        const QJsonArray branches = fit["branches"].toArray();
        QCOMPARE(branches.size(), 2);
        QCOMPARE(branches[1].toObject()["coefficients"].toObject()["B"].toDouble(), 300.0);
        QCOMPARE(fit["rmse"].toDouble(), 0.0);
        QCOMPARE(fit["range"].toObject()["voltage_low"].toDouble(), 1600.0);
        QVERIFY(run.err.contains("没有写入数据库"));
    }

    // The worked example of the README, as it shows it.
    void theExampleFitsAsTheReadmeSays() {
        TestDatabase db;
        const ToolRun run = runTool({"calibrate", db.path(), "泥沙", EXAMPLES "/sediment-standards.csv", "--record",
                                     "1", "--blank", "auto", "--threshold", "auto"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString readme = QString::fromUtf8(FileBytes(README));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 20);
        for (const QString& line : lines.mid(0, 2) + lines.mid(lines.size() - 5, 4))
            QVERIFY2(readme.contains(line + '\n'), qPrintable(line));
    }

    // The certificate of a fit printed, or of the calibration saved: the
    // coefficients, the record and, once saved, its 率定ID as text, in a
    // CJK font; a folder it cannot go into refuses before anything is saved.
    void theCertificateIsWritten_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("a fit not saved") << QStringList{"--record", "1"}
                                         << QStringList{"含沙量传感器率定证书", "1号传感器", "299.11206", "未保存"};
        QTest::newRow("the calibration saved")
            << QStringList{"--record", "1", "--yes", "--reason", "年度率定"}
            << QStringList{"含沙量传感器率定证书", "率定 ID", "年度率定", "299.11206"};
    }
    void theCertificateIsWritten() {
        QFETCH(QStringList, options);
        QFETCH(QStringList, texts);
        TestDatabase db;
        const QString pdf = dir_.filePath("证书.pdf");
        QFile::remove(pdf);
        const ToolRun run = runTool(QStringList{"calibrate", db.path(), "泥沙", EXAMPLES "/sediment-standards.csv",
                                                "--blank", "auto", "--threshold", "auto", "--certificate", pdf} +
                                    options);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));  // nothing of Qt's own on the way
        QVERIFY2(run.out.endsWith("已写出证书: " + pdf + "\n"), qPrintable(run.out));
        const QString text = PopplerOutput("pdftotext", {"-layout", pdf, "-"});
        for (const QString& wanted : texts)
            QVERIFY2(text.contains(wanted), qPrintable(wanted + " missing in:\n" + text));
        QVERIFY(PopplerOutput("pdffonts", {pdf}).contains("WenQuanYi"));
    }
    void aCertificateThatCannotBeWrittenSavesNothing() {
        TestDatabase db;
        const QByteArray before = FileBytes(db.path());
        const ToolRun run = runTool({"calibrate", db.path(), "泥沙", EXAMPLES "/sediment-standards.csv", "--record",
                                     "1", "--yes", "--reason", "x", "--certificate", dir_.filePath("无/证书.pdf")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("不存在或不能写入"), qPrintable(run.err));
        QCOMPARE(FileBytes(db.path()), before);
    }

    void refusalsWriteNothing_data() {
        QTest::addColumn<QByteArray>("standards");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason");
        const QByteArray good = sedimentStandards();
        QTest::newRow("--yes without a reason")
            << good << "泥沙" << QStringList{"--record", "1", "--yes"} << "须用 --reason 写明率定的原因";
        QTest::newRow("--yes without a record")
            << good << "泥沙" << QStringList{"--yes", "--reason", "x"} << "须用 --record ID";
        QTest::newRow("a record and a new one")
            << good << "泥沙" << QStringList{"--record", "1", "--new", "黄河/x"} << "--record 和 --new 只能用一个";
        QTest::newRow("no such record") << good << "泥沙" << QStringList{"--record", "99"} << "没有 ID 为 99 的记录";
        QTest::newRow("a standard that is no number")
            << QByteArray("已知值,电压\n0,2400\n5,abc\n") << "泥沙" << QStringList{"--record", "1"} << "第 3 行";
        QTest::newRow("a fit refused") << QByteArray("已知值,电压\n0,2400\n5,0\n") << "泥沙"
                                       << QStringList{"--record", "1", "--yes", "--reason", "x"} << "第 3 行";
        QTest::newRow("a number option that is none")
            << good << "泥沙" << QStringList{"--u", "1,5"} << "--u 后面应当是一个数";
        QTest::newRow("water temperature with U") << QByteArray("已知值,电压\n20,2500\n25,3000\n") << "水温"
                                                  << QStringList{"--u", "1"} << "水温的率定没有 --u";
    }
    void refusalsWriteNothing() {
        QFETCH(QByteArray, standards);
        QFETCH(QString, table);
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        TestDatabase db;
        const QByteArray before = FileBytes(db.path());
        const ToolRun run =
            runTool(QStringList{"calibrate", db.path(), table, file("standards.csv", standards)} + options);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QCOMPARE(FileBytes(db.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestCalibrate)
#include "tst_calibrate.moc"
