/*
 * Drives QtToolkit::MsgBox through a real QMessageBox, one data row for each title, style and
 * button. MsgBox returns only after the box is answered, so a callback is handed to WhenModal
 * beforehand. It measures the box and presses the button, leaving the widths in locals that are
 * checked once MsgBox is back.
 */
#include "base/forms/QtToolkit.h"
#include "tests/support/WhenModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

// The real message box, shown offscreen and answered by the test.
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
};

QTEST_MAIN(TestQtToolkit)
#include "tst_qttoolkit.moc"
