#include "runviews/LabSheet.h"
#include "tests/runviews/SampleEntries.h"
#include "tests/support/Poppler.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/SheetChecks.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(LogEntry)

namespace {

// The report's words, as the calculation window shows them: the ten voltages
// and results and the two averages.
QStringList reportNumbers(const QString& report) {
    QStringList numbers;
    for (const QString& line : report.split("\r\n", Qt::SkipEmptyParts).mid(1))
        numbers << line.split(' ', Qt::SkipEmptyParts).mid(1);
    return numbers;
}

// A one-page A4 PDF.
void verifyOnePageA4(const QString& path) {
    const QString info = PopplerOutput("pdfinfo", {path});
    QVERIFY2(info.contains(QRegularExpression("^Pages:\\s+1$", QRegularExpression::MultilineOption)), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("^Page size:.*\\(A4\\)$", QRegularExpression::MultilineOption)),
             qPrintable(info));
}

}  // namespace

class TestLabSheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A zone away from UTC, so that the local time and the UTC time differ on the sheet.
        qputenv("TZ", "Asia/Shanghai");
        QVERIFY(dir_.isValid());
    }

    void pdfIsOnePageWithEverythingAsText_data() {
        QTest::addColumn<LogEntry>("entry");
        QTest::addColumn<QString>("title");
        QTest::newRow("sediment") << SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1800, 30))
                                  << "含沙量测量报告";
        QTest::newRow("water temperature")
            << SampleEntry(Schema::WaterTempRecords(), kWaterRow, TenVoltages(2450, 10)) << "水温测量报告";
        // A device's address is longer than its line and wraps.
        LogEntry fromDevice = SampleEntry(Schema::WaterTempRecords(), kWaterRow, TenVoltages(2450, 10));
        fromDevice.run.source =
            "modbus-tcp://192.168.10.20:502?unit=1&function=4&register=0&format=float32&order=ABCD&scale=1&offset=0"
            "&interval=0&timeout=1000&retries=1";
        QTest::newRow("water temperature from a device") << fromDevice << "水温测量报告";
    }
    void pdfIsOnePageWithEverythingAsText() {
        QFETCH(LogEntry, entry);
        QFETCH(QString, title);
        const QString path = dir_.filePath(QString(QTest::currentDataTag()) + ".pdf");

        QCOMPARE(WriteLabSheetPdf(entry, path), QString());
        verifyOnePageA4(path);

        const QString fonts = PopplerOutput("pdffonts", {path});
        QVERIFY2(fonts.contains(QRegularExpression("WenQuanYi.* yes ", QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(fonts));

        const QString text = PopplerOutput("pdftotext", {path, "-"});
        const QStringList expected =
            QStringList{title,      entry.run.row[2],      entry.run.row[1],          "tech",
                        "lab-pc-3", "2026-03-14 09:59:26", "UTC 2026-03-14 01:59:26", "率定曲线"} +
            entry.CoefficientNames() + reportNumbers(entry.run.measurement.report);
        QCOMPARE(reportNumbers(entry.run.measurement.report).size(), 22);
        for (const QString& word : expected)
            QVERIFY2(text.contains(word), qPrintable(word + " missing in:\n" + text));
        QVERIFY2(QString(text).remove('\n').contains(entry.run.source), qPrintable(text));
    }

    void pdfInAMissingFolderIsRefused() {
        CheckPdfRefusedInMissingFolder(dir_, "报告.pdf", [](const QString& path) {
            return WriteLabSheetPdf(SampleEntry(Schema::WaterTempRecords(), kWaterRow, TenVoltages(2450, 10)), path);
        });
    }

    void printingGoesThroughThePrintDialog_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void printingGoesThroughThePrintDialog() {
        QFETCH(bool, confirmed);
        const QString path = CheckPrintedThroughDialog(dir_, confirmed, [](QPrinter& printer) {
            return PrintLabSheet(SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1800, 30)), printer);
        });
        if (confirmed && !QTest::currentTestFailed()) {
            verifyOnePageA4(path);
            QVERIFY(PopplerOutput("pdftotext", {path, "-"}).contains("含沙量测量报告"));
        }
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestLabSheet)
#include "tst_labsheet.moc"
