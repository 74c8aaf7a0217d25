#include "recordset/ValueText.h"

#include <QTest>

// A file's or a database's text as a message or a preview quotes it: what
// would act unseen on a terminal or in a list is written out, the rest kept.
class TestValueText : public QObject {
    Q_OBJECT

private slots:
    void textIsShownWithoutActingUnseen_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "黄河1号 a-b_c"
                               << "黄河1号 a-b_c";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("BEL") << "名\a称"
                             << "名\\x07称";
        QTest::newRow("ESC of a colour") << "\x1B[31m红"
                                         << "\\x1B[31m红";
        QTest::newRow("line breaks and a tab") << "上\r\n下\t"
                                               << "上\\x0D\\x0A下\\x09";
        // The C1 control is added as a QChar because the byte 9B alone is not valid UTF-8 in a
        // literal.
        QTest::newRow("DEL and a C1 control") << QString("a\x7F") + QChar(0x9B) << "a\\x7F\\x9B";
        // A NUL inside the literal would end the string there, so it is joined on as a QChar.
        QTest::newRow("a NUL") << QString("黄") + QChar(0) + "河"
                               << "黄\\x00河";
        QTest::newRow("right-to-left override") << QString("1号") + QChar(0x202E) + "cba"
                                                << "1号\\u202Ecba";
        QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "名称"
                                         << "\\uFEFF名称";
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b"
                                        << "a\\u2028b";
        // U+E0041 takes two UTF-16 units, yet a single escape is expected: a surrogate pair counts
        // as one character.
        QTest::newRow("a format character beyond the BMP") << QString::fromUcs4(U"a\U000E0041") << "a\\U000E0041";
        QTest::newRow("a character beyond the BMP is shown")
            << QString::fromUcs4(U"𠀀河") << QString::fromUcs4(U"𠀀河");
        QTest::newRow("a lone surrogate") << QString(QChar(0xD800)) + "a"
                                          << "\\uD800a";
        QTest::newRow("full-width and no-break spaces stay")
            << QString("a\u3000b\u00A0c") << QString("a\u3000b\u00A0c");
    }
    void textIsShownWithoutActingUnseen() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(VisibleText(text), shown);
    }

    // Cut first, then shown: the 40 characters are the text's own.
    void abbreviatedTextIsShownSo() {
        // 41 characters are cut to 40, which keeps one BEL; its escape and the ellipsis make 44.
        // Escaping first would give 47 characters and a cut inside the first escape.
        QCOMPARE(Abbreviated(QString(39, 'a') + "\a\a"), QString(39, 'a') + "\\x07…");
        // One character is under the limit, so no ellipsis follows.
        QCOMPARE(Abbreviated("\a"), QString("\\x07"));
    }
};

QTEST_APPLESS_MAIN(TestValueText)
#include "tst_valuetext.moc"
