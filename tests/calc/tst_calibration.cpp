/*
 * Checks two conversions from a voltage to a physical value, and the reader that turns coefficient
 * text into a single-precision number. The sediment tests fix intermediate steps as well as the
 * result, because rounding to single part of the way shows up in the printed digits. The one-call
 * functions are held to the same answers as the step-by-step ones. A _data slot fills a table, and
 * Qt Test runs the slot of the matching name once for each row.
 */
#include "calc/CalibrationFormulas.h"
#include "calc/CoefficientText.h"
#include "calc/NumberText.h"

#include <QTest>

#include <cmath>

namespace {
// The cast picks the double form of NumberText, which prints enough digits to expose the rounding
// of a single: 0.8f gives 0.800000011920929, not 0.8.
QString wide(float value) {
    return NumberText(static_cast<double>(value));
}
const SedimentCoefs kExample{2400, 300, 250, 5, 0.8f, 1};
}  // namespace

class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    void sedimentWorkedExamples_data() {
        QTest::addColumn<float>("V");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QString>("r");
        QTest::addColumn<QString>("S");
        QTest::addColumn<QString>("R");
        // The threshold is A * P = 2400 * 0.8 = 1920, so 1800 lies below it and S = B * ln(A / V)
        // + K = 300 * 0.287682 + 5 = 91.3046.
        QTest::newRow("1800 below threshold") << 1800.0f << false << "1.33333337306976"
                                              << "91.3046306762309"
                                              << "86.3931741420145";
        // From the threshold up, C takes the place of B and K is not added: 250 * 0.182322 =
        // 45.5804.
        QTest::newRow("2000 above threshold") << 2000.0f << true << "1.20000004768372"
                                              << "45.5803991325959"
                                              << "44.3225151380994";
        // A threshold held in double (1920.0000286) would send this reading below.
        QTest::newRow("1920 equal to single threshold") << 1920.0f << true << "1.25"
                                                        << "55.7858878285524"
                                                        << "53.9132327474343";
        QTest::newRow("V equals A") << 2400.0f << true << "1"
                                    << "0"
                                    << "0";
    }
    void sedimentWorkedExamples() {
        QFETCH(float, V);
        QFETCH(bool, upper);
        QFETCH(QString, r);
        QFETCH(QString, S);
        QFETCH(QString, R);
        const SedimentSteps steps = SedimentConversion(V, kExample);
        QCOMPARE(steps.upper, upper);
        QCOMPARE(wide(steps.r), r);
        QCOMPARE(NumberText(steps.S), S);
        QCOMPARE(NumberText(steps.R), R);
        QCOMPARE(NumberText(CalcSediment(V, kExample)), R);
    }

    void sedimentIntermediateSteps() {
        const SedimentSteps s = SedimentConversion(1800, kExample);
        QCOMPARE(wide(kExample.P), QStringLiteral("0.800000011920929"));
        QCOMPARE(NumberText(s.L), QStringLiteral("0.287682102254103"));
        QCOMPARE(s.t, 1920.0f);
        // R is the quotient of these two: 241957.271 / 2800.653 = 86.3932, as in the 1800 row.
        QCOMPARE(NumberText(s.N), QStringLiteral("241957.271292012"));
        QCOMPARE(NumberText(s.D), QStringLiteral("2800.65264061578"));
        // The logarithm is taken of the ratio already rounded to single, 1.20000004768372; ln(1.2)
        // itself would print as 0.182321556793955.
        QCOMPARE(NumberText(SedimentConversion(2000, kExample).L), QStringLiteral("0.182321596530384"));
    }

    void sedimentEdgeCases() {
        // V = A below the threshold: the logarithm vanishes and only K is left.
        SedimentCoefs highThreshold = kExample;
        // Moves the threshold to 2400 * 1.5 = 3600, so that V = A falls into the lower branch.
        highThreshold.P = 1.5f;
        const SedimentSteps atA = SedimentConversion(2400, highThreshold);
        QVERIFY(!atA.upper);
        QCOMPARE(atA.S, 5.0);

        // V above A: a negative logarithm and a negative content.
        SedimentCoefs lowA = kExample;
        // The threshold drops to 1800 * 0.8 = 1440, which keeps 2000 in the upper branch; ln(1800
        // / 2000) is about -0.105.
        lowA.A = 1800;
        const SedimentSteps above = SedimentConversion(2000, lowA);
        QVERIFY(above.upper);
        QVERIFY(above.L < 0);
        QVERIFY(above.S < 0);
        QVERIFY(above.R < 0);

        SedimentCoefs noU = kExample;
        noU.U = 0;
        const SedimentSteps zeroU = SedimentConversion(1800, noU);
        QVERIFY(zeroU.S != 0);
        QCOMPARE(zeroU.R, 0.0);
    }

    void waterTemperature_data() {
        QTest::addColumn<float>("V");
        QTest::addColumn<QString>("q");
        QTest::addColumn<QString>("T");
        QTest::addColumn<QString>("printed");
        QTest::newRow("2500") << 2500.0f << "25"
                              << "20"
                              << "20";
        // 2473 / 100 - 5, with the quotient already held as a single. The same temperature passed
        // to NumberText as a float prints in its short form, 19.73.
        QTest::newRow("2473") << 2473.0f << "24.7299995422363"
                              << "19.7299995422363"
                              << "19.73";
    }
    void waterTemperature() {
        QFETCH(float, V);
        QFETCH(QString, q);
        QFETCH(QString, T);
        QFETCH(QString, printed);
        const WaterTempCoefs c{5, 100};
        QCOMPARE(wide(WaterTempConversion(V, c).q), q);
        QCOMPARE(wide(CalcWaterTemp(V, c)), T);
        QCOMPARE(NumberText(CalcWaterTemp(V, c)), printed);
    }

    // A text with a problem is expected to give the value 0, but so is a valid number too small
    // for a single: 1e-60 is None with 0, 1e50 is OutOfRange with 0. A caller therefore has to
    // look at the problem, not at the value. The enumerators travel as int, so the enum needs no
    // metatype registration.
    void coefficientText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("problem");
        QTest::addColumn<float>("value");
        const int ok = int(CoefficientTextProblem::None);
        const int empty = int(CoefficientTextProblem::Empty);
        const int bad = int(CoefficientTextProblem::NotANumber);
        const int range = int(CoefficientTextProblem::OutOfRange);
        QTest::newRow("integer") << "2400" << ok << 2400.0f;
        QTest::newRow("blanks around") << "  0.8 " << ok << 0.8f;
        QTest::newRow("sign and exponent") << "+1.5e2" << ok << 150.0f;
        QTest::newRow("negative") << "-3.25" << ok << -3.25f;
        QTest::newRow("leading point") << ".5" << ok << 0.5f;
        QTest::newRow("trailing point") << "5." << ok << 5.0f;
        QTest::newRow("capital exponent") << "1E-3" << ok << 0.001f;
        QTest::newRow("tiny underflows to zero") << "1e-60" << ok << 0.0f;
        // Rounded once from the decimal text, not through a double first.
        QTest::newRow("single rounding") << "1.00000005960464477539062500001" << ok << 1.00000011920928955f;
        QTest::newRow("empty") << "" << empty << 0.0f;
        QTest::newRow("blanks only") << "   " << empty << 0.0f;
        QTest::newRow("letters") << "abc" << bad << 0.0f;
        QTest::newRow("comma as point") << "1,5" << bad << 0.0f;
        QTest::newRow("inf word") << "inf" << bad << 0.0f;
        QTest::newRow("nan word") << "nan" << bad << 0.0f;
        QTest::newRow("hexadecimal") << "0x10" << bad << 0.0f;
        QTest::newRow("bare exponent") << "1e" << bad << 0.0f;
        QTest::newRow("double sign") << "--1" << bad << 0.0f;
        QTest::newRow("inner blank") << "1 2" << bad << 0.0f;
        QTest::newRow("beyond single") << "1e50" << range << 0.0f;
        QTest::newRow("beyond single negative") << "-4e38" << range << 0.0f;
        QTest::newRow("beyond double") << "1e400" << range << 0.0f;
        QTest::newRow("beyond double, many digits") << "123456789e400" << range << 0.0f;
        QTest::newRow("beyond double by digits alone") << "1" + QString(400, '0') << range << 0.0f;
        QTest::newRow("below double") << "1e-400" << ok << 0.0f;
        // The leading zeros and the exponent together make 1e-402, below the smallest double; it
        // still counts as zero and not as bad text.
        QTest::newRow("below double, leading zeros") << "0.000000000001e-390" << ok << 0.0f;
        QTest::newRow("below double, digits before the point") << "12.5e-400" << ok << 0.0f;
        // The exponent has more digits than a 64-bit integer can hold, yet the answer must be
        // OutOfRange rather than NotANumber.
        QTest::newRow("huge exponent") << "1e99999999999999999999999" << range << 0.0f;
    }
    void coefficientText() {
        QFETCH(QString, text);
        QFETCH(int, problem);
        QFETCH(float, value);
        const CoefficientReading reading = ReadCoefficientText(text);
        QCOMPARE(int(reading.problem), problem);
        QCOMPARE(reading.value, value);
    }
};

QTEST_APPLESS_MAIN(TestCalibration)
#include "tst_calibration.moc"
