/*
 * Checks the text NumberText gives for float and double values, with one table of rows for each
 * type. A float comes out with up to seven significant digits and a double with up to fifteen,
 * trailing zeros dropped. Numbers with more integer digits than that, and doubles below 1e-4, turn
 * to an E form with at least two exponent digits.
 */
#include "calc/NumberText.h"

#include <QTest>

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void singles_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("voltage") << 1523.0f << "1523";
        QTest::newRow("average not its binary expansion") << 1774.3f << "1774.3";
        QTest::newRow("large to E") << 123456789.0f << "1.234568E+08";
        QTest::newRow("seven integer digits plain") << 1234567.0f << "1234567";
        // The digit count decides the form: 1234567 has seven integer digits and stays plain,
        // 12345678 has eight and is rounded to seven in E form.
        QTest::newRow("eight digits to E") << 12345678.0f << "1.234568E+07";
        QTest::newRow("zero") << 0.0f << "0";
        QTest::newRow("negative zero") << -0.0f << "0";
        QTest::newRow("negative") << -19.5f << "-19.5";
        QTest::newRow("just below one stays below") << 0.99999994f << "0.9999999";
        QTest::newRow("rounding carries into the exponent") << 9999999.75f << "1E+07";
        QTest::newRow("tenth") << 0.1f << "0.1";
        QTest::newRow("water temperature") << 19.7299995f << "19.73";
    }
    void singles() {
        // The type fetched must match the column's, and it decides how many digits NumberText
        // keeps.
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText(value), text);
    }

    void doubles_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("sediment content") << 86.39317414201446 << "86.3931741420145";
        QTest::newRow("leading zero") << 0.5 << "0.5";
        QTest::newRow("below 1e-4 to E") << 0.00001 << "1E-05";
        QTest::newRow("1e-4 plain") << 0.0001 << "0.0001";
        QTest::newRow("small plain with digits") << 0.000123456 << "0.000123456";
        QTest::newRow("fifteen integer digits plain") << 123456789012345.0 << "123456789012345";
        QTest::newRow("sixteen digits to E") << 1e15 << "1E+15";
        QTest::newRow("three-digit exponent") << 1e-300 << "1E-300";
        QTest::newRow("negative E") << -2.5e20 << "-2.5E+20";
        // Once widened, 0.8f shows its binary value, because fifteen digits reach past what a
        // float holds. A float therefore has to reach NumberText as a float.
        QTest::newRow("single widened") << double(0.8f) << "0.800000011920929";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("rounding up to one") << 0.9999999999999999 << "1";
        QTest::newRow("whole") << 2650.0 << "2650";
    }
    void doubles() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText(value), text);
    }
};

QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"
