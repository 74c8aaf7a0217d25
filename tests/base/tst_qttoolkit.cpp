#include "base/forms/QtToolkit.h"
#include "tests/support/WhenModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

// The real message box and save dialog, shown offscreen and answered by the test.
class TestQtToolkit : public QObject {
    Q_OBJECT

private slots:
    // However short the text, the box is wide enough for its title, and
    // the button pressed is the answer.
    void aShortMessageShowsItsTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("answer");
        QTest::newRow("the application's title")
            << "Veradun" << int(Toolkit::OkOnly) << int(QMessageBox::Ok) << int(Toolkit::Ok);
        // The message is a single character, so here only the title can force the box to be wide.
        QTest::newRow("a long title") << "Veradun - 泥沙基础数据 - 记录 12 的历史" << int(Toolkit::OkInformation)
                                      << int(QMessageBox::Ok) << int(Toolkit::Ok);
        QTest::newRow("a question answered no")
            << "-" << int(Toolkit::YesNoQuestion) << int(QMessageBox::No) << int(Toolkit::No);
        QTest::newRow("a question answered yes")
            << "-" << int(Toolkit::YesNoQuestion) << int(QMessageBox::Yes) << int(Toolkit::Yes);
    }
    void aShortMessageShowsItsTitle() {
        QFETCH(QString, title);
        QFETCH(int, style);
        QFETCH(int, press);
        QFETCH(int, answer);
        int width = 0;
        int titleWidth = 0;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            // Both widths are taken before the click, because the box may be gone once it is
            // answered.
            width = box->width();
            titleWidth = box->fontMetrics().horizontalAdvance(title);
            box->button(static_cast<QMessageBox::StandardButton>(press))->click();
        });
        QtToolkit toolkit;
        QCOMPARE(toolkit.MsgBox("好", style, title), answer);
        // The title is measured in the box's own font: one of 60 pixels asks for a box of at least
        // 200.
        QVERIFY2(width >= titleWidth + 140, qPrintable(QString("%1 < %2 + 140").arg(width).arg(titleWidth)));
    }

    // The save dialog offers what it is given to save, and a name typed
    // without its extension gets it; without a filter it offers every file.
    void theSaveDialogOffersItsFiles_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("a PDF") << "PDF 文件 (*.pdf)" << QStringList{"PDF 文件 (*.pdf)"} << "报告"
                               << "报告.pdf";
        QTest::newRow("a PDF named with its extension")
            << "PDF 文件 (*.pdf)" << QStringList{"PDF 文件 (*.pdf)"} << "报告.pdf"
            << "报告.pdf";
        QTest::newRow("no filter") << "" << QStringList{"All Files (*)"} << "log"
                                   << "log";
    }
    void theSaveDialogOffersItsFiles() {
        QFETCH(QString, filter);
        QFETCH(QStringList, offered);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        const QTemporaryDir dir;
        QStringList filters;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            filters = dialog->nameFilters();
            // Typed into the name box, as the user types it.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(dir.filePath(typed));
            QMetaObject::invokeMethod(dialog, "accept");  // as 保存 does
        });
        QtToolkit toolkit;
        const Toolkit::SaveAnswer answer = toolkit.SaveFileDialog(dir.filePath("preset"), filter);
        QCOMPARE(filters, offered);
        QVERIFY(answer.confirmed);
        QCOMPARE(answer.fileName, dir.filePath(saved));
    }
};

QTEST_MAIN(TestQtToolkit)
#include "tst_qttoolkit.moc"
