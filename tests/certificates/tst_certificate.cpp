/*
 * Checks the calibration certificate as a reader gets it: each PDF is written to a temporary
 * folder and read back with the Poppler tools for page count, paper size, fonts and text. The
 * expected words are derived from the same certificate object that was written, so a change to the
 * sample data carries over to the checks. Other tests cover a target folder that does not exist
 * and printing through the dialog. The time zone is set once before all of them, because the
 * certificate shows local time.
 */
#include "certificates/CalibrationCertificate.h"
#include "tests/certificates/SampleFits.h"
#include "tests/support/Poppler.h"
#include "tests/support/ScriptedToolkit.h"
#include "tests/support/SheetChecks.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Needed for the certificate column: QTest stores it in a QVariant.
Q_DECLARE_METATYPE(CalibrationCertificate)

namespace {

// Six significant digits, as a technician reads a fitted value.
QString sixDigits(double value) {
    // For example, 1234.5678 becomes 1234.57; trailing zeros are dropped.
    return QString::number(value, 'g', 6);
}

int pagesOf(const QString& path) {
    const QRegularExpression pages("^Pages:\\s+(\\d+)$", QRegularExpression::MultilineOption);
    // Without a match the captured text is empty and toInt gives 0, which no row expects.
    return pages.match(PopplerOutput("pdfinfo", {path})).captured(1).toInt();
}

void verifyEveryPageA4(const QString& path, int pages) {
    // With -l -1 pdfinfo prints a numbered size line for each page up to the last, where it would
    // otherwise give one size for the document. The pattern counts those lines, so a single page
    // of another size makes the count too low.
    const QString info = PopplerOutput("pdfinfo", {"-l", "-1", path});
    const QRegularExpression a4("^Page\\s+\\d+ size:.*\\(A4\\)$", QRegularExpression::MultilineOption);
    QCOMPARE(info.count(a4), pages);
}

// Every word the certificate must hold, with where it comes from.
QStringList expectedWords(const CalibrationCertificate& certificate) {
    // The sample time is 01:59:26 UTC, which is 09:59:26 in the zone set by initTestCase; both
    // forms must appear.
    QStringList words{certificate.table,
                      certificate.category,
                      certificate.name,
                      certificate.user,
                      certificate.computer,
                      certificate.reason,
                      "2026-03-14 09:59:26",
                      "UTC 2026-03-14 01:59:26",
                      QString::number(certificate.calibrationId),
                      QString::number(certificate.recordId),
                      sixDigits(certificate.fit.rmse),
                      sixDigits(certificate.fit.maxResidual),
                      "率定曲线"};
    const CalibrationFit& fit = certificate.fit;
    words << fit.CoefficientNames();
    // Coefficients go through SavedCoefficientText, not sixDigits, so they are expected in their
    // saved form.
    for (const float value : fit.CoefficientValues())
        words << SavedCoefficientText(value);
    // There is no test of used here: standards left out of the fit must be listed with their
    // fitted value and residual too.
    for (const FittedStandard& point : fit.points)
        words << QString::number(point.standard.voltage) << QString::number(point.standard.known, 'g', 8)
              << sixDigits(point.fitted) << sixDigits(point.residual);
    for (const BranchStatistics& branch : fit.branches)
        words << BranchName(branch.branch) << QString::number(branch.r2, 'g', 8);
    return words;
}

// What pdftotext makes of a table: the cells of a line in a row, each whole.
QString pdfText(const QString& path) {
    // The final "-" sends the text to standard output instead of a file beside the PDF.
    return PopplerOutput("pdftotext", {"-layout", path, "-"});
}

}  // namespace

class TestCertificate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // QTest runs initTestCase before the other tests and their data, so no certificate is
        // written in the machine's own zone.
        qputenv("TZ", "Asia/Shanghai");
        QVERIFY(dir_.isValid());
    }

    // Everything the certificate tells comes out as text in an embedded
    // Chinese font, on as many A4 pages as the standards take, every one
    // of them listed.
    void pdfHoldsTheNumbersAsText_data() {
        QTest::addColumn<CalibrationCertificate>("certificate");
        QTest::addColumn<int>("pages");
        // Counts the pages that carry the standards' table, not all pages: ten standards give 2
        // and 1, because the table ends on the first page and only the charts move on.
        QTest::addColumn<int>("standardsPages");  // over which the standards' table goes, its heading on each
        // Ten standards leave too little of the first page for the charts.
        QTest::newRow("sediment, threshold searched, one standard unused")
            << SampleCertificate(FitSediment(SedimentStandards(10, 90, 4), SearchedThreshold())) << 2 << 1;
        SedimentFitOptions single = SearchedThreshold();
        single.threshold = 0;
        QTest::newRow("sediment in one branch")
            << SampleCertificate(FitSediment(SedimentStandards(5, 60), single)) << 1 << 1;
        // Forty standards from 1500 to 2280 mV push the table itself onto the second page, so its
        // heading is expected twice.
        QTest::newRow("sediment, forty standards")
            << SampleCertificate(FitSediment(SedimentStandards(40, 20), SearchedThreshold())) << 2 << 2;
        QTest::newRow("water temperature") << SampleCertificate(FitWaterTemp(WaterTempStandards(7, 2))) << 2 << 1;
        CalibrationCertificate unsaved = SampleCertificate(FitWaterTemp(WaterTempStandards(2)));
        // An id of 0 stands for a calibration that is not saved; the test then also looks for 未保存.
        unsaved.calibrationId = 0;
        unsaved.reason.clear();
        QTest::newRow("water temperature, two standards, not saved") << unsaved << 1 << 1;
    }
    void pdfHoldsTheNumbersAsText() {
        QFETCH(CalibrationCertificate, certificate);
        QFETCH(int, pages);
        QFETCH(int, standardsPages);
        // The row's name becomes the file name, which keeps the PDFs apart in the shared folder. A
        // slash in a new row's name would point into a subfolder that does not exist.
        const QString path = dir_.filePath(QString(QTest::currentDataTag()) + ".pdf");

        // An empty result means success; otherwise the comparison prints the returned text.
        QCOMPARE(WriteCertificatePdf(certificate, path), QString());
        QCOMPARE(pagesOf(path), pages);
        verifyEveryPageA4(path, pages);
        const QString fonts = PopplerOutput("pdffonts", {path});
        // The dot does not match a line break, so the font name and the "yes" must stand on the
        // same line of the pdffonts table.
        QVERIFY2(fonts.contains(QRegularExpression("WenQuanYi.* yes ", QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(fonts));

        const QString text = pdfText(path);
        QStringList words = expectedWords(certificate);
        if (certificate.calibrationId == 0)
            words << "未保存";
        // A plain search for each word: it shows that a value is present, not in which cell. The
        // whole text goes into the message to help find a mismatch.
        for (const QString& word : words)
            QVERIFY2(text.contains(word), qPrintable(word + " missing in:\n" + text));
        // The standards' table goes on over the pages with its heading on each.
        QCOMPARE(text.count("读数次数"), standardsPages);
    }

    // A line through two standards fits them exactly and leaves no degree
    // of freedom: its standard errors are not 0 but none.
    void standardErrorsThatAreNoneShowAsDashes() {
        const QString path = dir_.filePath("two standards.pdf");
        QCOMPARE(WriteCertificatePdf(SampleCertificate(FitWaterTemp(WaterTempStandards(2))), path), QString());
        // Reads one table row from end to end: the branch 单, 2 standards, the two coefficients
        // with any value, a dash for each standard error, and 1. Two standards less two
        // coefficients leave 0 degrees of freedom, so there is nothing to divide by.
        const QRegularExpression branch("^\\s*单\\s+2\\s+D = \\S+, K = \\S+\\s+—\\s+—\\s+1\\s*$",
                                        QRegularExpression::MultilineOption);
        const QString text = pdfText(path);
        QVERIFY2(text.contains(branch), qPrintable(text));
    }

    void pdfInAMissingFolderIsRefused() {
        // The helper supplies the path; the lambda only passes on what WriteCertificatePdf
        // returns, which is empty on success.
        CheckPdfRefusedInMissingFolder(dir_, "证书.pdf", [](const QString& path) {
            return WriteCertificatePdf(SampleCertificate(FitWaterTemp(WaterTempStandards(4))), path);
        });
    }

    void printingGoesThroughThePrintDialog_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void printingGoesThroughThePrintDialog() {
        QFETCH(bool, confirmed);
        const CalibrationCertificate certificate =
            SampleCertificate(FitSediment(SedimentStandards(10, 90), SearchedThreshold()));
        const QString path = CheckPrintedThroughDialog(
            dir_, confirmed, [&](QPrinter& printer) { return PrintCertificate(certificate, printer); });
        // Only a confirmed print leaves a document to read. A failed check inside the helper
        // returns from the helper alone, so the test has to ask whether it failed before opening
        // the file.
        if (confirmed && !QTest::currentTestFailed())
            QVERIFY(pdfText(path).contains("含沙量传感器率定证书"));
    }

private:
    // Shared by all tests; the folder and its PDFs are removed when the test object is destroyed.
    QTemporaryDir dir_;
};

// QTEST_MAIN creates the QApplication that the print dialog and the fonts need.
QTEST_MAIN(TestCertificate)
#include "tst_certificate.moc"
