/*
 * Writes lab sheets for sample log entries as PDFs into a temporary folder and reads them back
 * with Poppler's command-line tools, so that the checks see the finished file and not the drawing
 * calls. The expected words come largely from the entry itself. Further tests cover the sentence
 * about a record changed or deleted since the run, a folder that does not exist, and printing by
 * way of the dialog.
 */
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

// Makes LogEntry a metatype, so that a test table can hold whole entries for QFETCH. The macro has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LogEntry)

namespace {

// The report's words, as the calculation window shows them: the ten voltages
// and results and the two averages.
QStringList reportNumbers(const QString& report) {
    // Two things are dropped: the report's first line, and the first word of each line after it.
    // Empty parts are skipped, so padding between the columns adds no words.
    QStringList numbers;
    for (const QString& line : report.split("\r\n", Qt::SkipEmptyParts).mid(1))
        numbers << line.split(' ', Qt::SkipEmptyParts).mid(1);
    return numbers;
}

// A one-page A4 PDF.
void verifyOnePageA4(const QString& path) {
    // MultilineOption lets ^ and $ match at each line of pdfinfo's output, so "Pages: 10" does not
    // pass for 1. A failure here leaves only this helper; the calling test goes on, already marked
    // as failed.
    const QString info = PopplerOutput("pdfinfo", {path});
    QVERIFY2(info.contains(QRegularExpression("^Pages:\\s+1$", QRegularExpression::MultilineOption)), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("^Page size:.*\\(A4\\)$", QRegularExpression::MultilineOption)),
             qPrintable(info));
}

}  // namespace

class TestLabSheet : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so the zone is set before a sheet is written. At eight hours
    // ahead, the sample's 01:59:26 UTC must appear as 09:59:26 local time.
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

        // An empty string means the sheet was written; anything else is shown by QCOMPARE as the
        // difference.
        QCOMPARE(WriteLabSheetPdf(entry, path), QString());
        verifyOnePageA4(path);

        // The dot does not cross a line end, so the WenQuanYi name and a "yes" column must be in
        // the same row of pdffonts' table.
        const QString fonts = PopplerOutput("pdffonts", {path});
        QVERIFY2(fonts.contains(QRegularExpression("WenQuanYi.* yes ", QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(fonts));

        const QString text = PopplerOutput("pdftotext", {path, "-"});
        const QStringList expected = QStringList{title,
                                                 entry.run.row[2],
                                                 entry.run.row[1],
                                                 "tech",
                                                 "lab-pc-3",
                                                 "2026-03-14 09:59:26",
                                                 "UTC 2026-03-14 01:59:26",
                                                 "率定曲线",
                                                 "测量 ID",
                                                 "12"} +
                                     entry.CoefficientNames() + reportNumbers(entry.run.measurement.report);
        // Ten voltages, ten results and two averages. Without this count, a report that yielded no
        // words would let the loop below pass with no number checked.
        QCOMPARE(reportNumbers(entry.run.measurement.report).size(), 22);
        for (const QString& word : expected)
            QVERIFY2(text.contains(word), qPrintable(word + " missing in:\n" + text));
        // A long source wraps on the sheet, and pdftotext gives each piece a line of its own; with
        // the line breaks removed it is whole again.
        QVERIFY2(QString(text).remove('\n').contains(entry.run.source), qPrintable(text));
    }

    // The run's number, and what became of its record since, where it
    // changed: a sheet printed later must not pass for the record as it is.
    void theSheetSaysWhatBecameOfTheRecord_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<qint64>("version");  // 0: none known
        QTest::addColumn<QString>("said");
        QTest::newRow("as the run found it") << qint64(12) << false << qint64(0) << "";
        QTest::newRow("changed since") << qint64(12) << false << qint64(4)
                                       << "这次测量之后,记录 7 已修改;测量所用的系数是泥沙历史中编号 4 的版本。";
        QTest::newRow("deleted since") << qint64(12) << true << qint64(5)
                                       << "这次测量之后,记录 7 已删除;测量所用的系数是泥沙历史中编号 5 的版本。";
        // With no version known, the sentence ends after the deletion and names no coefficients'
        // version.
        QTest::newRow("deleted, no history kept") << qint64(12) << true << qint64(0) << "这次测量之后,记录 7 已删除。";
        QTest::newRow("a run the log did not keep") << qint64(0) << false << qint64(0) << "";
    }
    void theSheetSaysWhatBecameOfTheRecord() {
        QFETCH(qint64, id);
        QFETCH(bool, deleted);
        QFETCH(qint64, version);
        QFETCH(QString, said);
        LogEntry entry = SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1800, 30));
        entry.id = id;
        entry.since.deleted = deleted;
        // A 0 in the table leaves the version as the entry was built with it, instead of storing 0
        // as a version number.
        if (version > 0)
            entry.since.version = version;
        QCOMPARE(SinceRunText(entry), said);
        const QString path = dir_.filePath(QString(QTest::currentDataTag()) + ".pdf");
        QCOMPARE(WriteLabSheetPdf(entry, path), QString());
        verifyOnePageA4(path);
        // Wrapping and column gaps depend on the layout, so line breaks and spaces are taken out.
        // The words looked for below are written without spaces for the same reason.
        const QString text = PopplerOutput("pdftotext", {path, "-"}).remove('\n').remove(' ');
        QVERIFY2(text.contains(id > 0 ? "测量ID" + QString::number(id) : QString("测量ID未记入测量记录")),
                 qPrintable(text));
        // The heading must be there exactly when there is something to say. This check carries the
        // rows with an empty sentence, because the next one finds an empty string in any text.
        QCOMPARE(text.contains("记录现状"), !said.isEmpty());
        QVERIFY2(text.contains(QString(said).remove(' ')), qPrintable(text));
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
        // The lambda returns PrintLabSheet()'s own result to the helper, which supplies the
        // printer and gives back the path to read.
        const QString path = CheckPrintedThroughDialog(dir_, confirmed, [](QPrinter& printer) {
            return PrintLabSheet(SampleEntry(Schema::SedimentRecords(), kSedimentRow, TenVoltages(1800, 30)), printer);
        });
        // A failed check inside the helper returns only from the helper, so the test asks for
        // failures before it reads the file.
        if (confirmed && !QTest::currentTestFailed()) {
            verifyOnePageA4(path);
            QVERIFY(PopplerOutput("pdftotext", {path, "-"}).contains("含沙量测量报告"));
        }
    }

private:
    // Shared by all tests here and deleted with its PDFs when the test object goes. File names are
    // taken from the row tags, so rows do not overwrite each other's sheets.
    QTemporaryDir dir_;
};

QTEST_MAIN(TestLabSheet)
#include "tst_labsheet.moc"
