/*
 * Writes configuration files into a temporary folder, reads them back with ReadStationConfig and
 * checks either the resulting values or the text of the StationConfigError. Nearly everything
 * starts from one good text: the reading cases encode it in different ways, and the refusal cases
 * change one fragment of it, so that a refusal can be put down to that change. The last case
 * covers a file with a station section alone and a path where no file exists.
 */
#include "station/StationConfig.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

// A station's configuration file: read as it was written, and a bad one
// refused before anything runs, naming the file, the section and the key.
namespace {

// The refusal rows edit this text by replacing fragments, and a replace changes each occurrence.
// Keep the fragments they name unique: the two Record numbers and the two ports differ partly for
// that reason. The first device spells out function, register and format while the second leaves
// them out, so a full and a short address are both read.
const QString kGood = QStringLiteral(
    "[Station]\n"
    "Name=河岸1号\n"
    "Database=Data.mdb\n"
    "Every=10min\n"
    "\n"
    "[Measurement 浊度]\n"
    "Table=泥沙\n"
    "Record=1\n"
    "Device=modbus-tcp://127.0.0.1:1502?unit=1&function=4&register=0&format=float32\n"
    "\n"
    "[Measurement 水温]\n"
    "Table=水温\n"
    "Record=2\n"
    "Device=modbus-tcp://127.0.0.1:1503?unit=1\n");

// GBK is not among the encodings QStringConverter has itself. It is looked up by name and needs a
// Qt that can supply it, such as one built with ICU.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder(text);
}

}  // namespace

class TestStationConfig : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // An existing file of that name is replaced. The QFile closes on return, so the bytes are on
    // disk before the caller reads the path. A failed or short write ends the whole test program,
    // since a later refusal could otherwise come from a damaged file.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void readAsWritten_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8 without a mark") << kGood.toUtf8();
        // These three bytes are the UTF-8 byte order mark. If the reader kept them, the first line
        // would no longer be exactly [Station].
        QTest::newRow("UTF-8 with a mark") << "\xEF\xBB\xBF" + kGood.toUtf8();
        // Nothing in the file names its encoding. The GBK bytes of 河岸 are not valid UTF-8, which
        // is what lets a reader tell the two apart.
        QTest::newRow("GBK") << gbk(kGood);
        // A carriage return left on a line would become part of the value, and the name would not
        // compare equal.
        QTest::newRow("CR LF") << QString(kGood).replace("\n", "\r\n").toUtf8();
    }
    void readAsWritten() {
        QFETCH(QByteArray, bytes);
        const QString path = write(QString("good-%1.conf").arg(QTest::currentDataTag()), bytes);
        const StationConfig config = ReadStationConfig(path);
        QCOMPARE(config.name, QString("河岸1号"));
        QCOMPARE(config.database, dir_.filePath("Data.mdb"));  // beside the file
        QCOMPARE(config.everySeconds, qint64(600));
        // The good text has no MissedLimit, so this is the default: seven days, 604800 seconds.
        QCOMPARE(config.missedLimitSeconds, qint64(7 * 86400));
        QCOMPARE(config.measurements.size(), std::size_t(2));
        QCOMPARE(config.measurements[0].name, QString("浊度"));
        QCOMPARE(config.measurements[0].table, QString("泥沙"));
        QCOMPARE(config.measurements[0].recordId, qint64(1));
        QCOMPARE(config.measurements[0].device.port, 1502);
        QCOMPARE(config.measurements[1].name, QString("水温"));
        QCOMPARE(config.measurements[1].recordId, qint64(2));
    }

    void aServerAndALimitAreTaken() {
        QString text = kGood;
        // One replacement puts in two lines, the server's address and the limit. The address must
        // come back unchanged, not joined to the file's folder as a plain file name is.
        text.replace("Database=Data.mdb", "Database=postgresql://db.lab/veradun?user=station\nMissedLimit=1d");
        const StationConfig config = ReadStationConfig(write("server.conf", text.toUtf8()));
        QCOMPARE(config.database, QString("postgresql://db.lab/veradun?user=station"));
        QCOMPARE(config.missedLimitSeconds, qint64(86400));
    }

    // The first two columns are the edit, the last two the place the message must name. Where the
    // section itself is at fault, (节) or (节名) stands in the key's place.
    void badFilesAreRefusedByFileSectionAndKey_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        // After this edit the file lacks [Station] and also holds an unknown [Stat]. The missing
        // section is the one to be reported.
        QTest::newRow("no station section") << "[Station]"
                                            << "[Stat]"
                                            << "[Station]"
                                            << "(节)";
        // Here the key stays with an empty value, while the next row removes its line. Both are
        // reported under the key.
        QTest::newRow("no name") << "Name=河岸1号"
                                 << "Name="
                                 << "[Station]"
                                 << "Name";
        QTest::newRow("no database") << "Database=Data.mdb"
                                     << ""
                                     << "[Station]"
                                     << "Database";
        QTest::newRow("no period") << "Every=10min"
                                   << ""
                                   << "[Station]"
                                   << "Every";
        QTest::newRow("a period without its unit") << "Every=10min"
                                                   << "Every=10"
                                                   << "[Station]"
                                                   << "Every";
        QTest::newRow("a period of nothing") << "Every=10min"
                                             << "Every=0s"
                                             << "[Station]"
                                             << "Every";
        // Two days are 172800 seconds, past the 86400 of one day. The ceiling is the period's own:
        // the default MissedLimit of seven days is accepted.
        QTest::newRow("a period beyond a day") << "Every=10min"
                                               << "Every=2d"
                                               << "[Station]"
                                               << "Every";
        QTest::newRow("a limit that is no duration") << "Every=10min"
                                                     << "Every=10min\nMissedLimit=一周"
                                                     << "[Station]"
                                                     << "MissedLimit";
        QTest::newRow("another table") << "Table=泥沙"
                                       << "Table=tblClass"
                                       << "[Measurement 浊度]"
                                       << "Table";
        QTest::newRow("no record") << "Record=1"
                                   << ""
                                   << "[Measurement 浊度]"
                                   << "Record";
        QTest::newRow("a record that is no ID") << "Record=2"
                                                << "Record=二"
                                                << "[Measurement 水温]"
                                                << "Record";
        QTest::newRow("a record of zero") << "Record=1"
                                          << "Record=0"
                                          << "[Measurement 浊度]"
                                          << "Record";
        QTest::newRow("no device") << "Device=modbus-tcp://127.0.0.1:1503?unit=1"
                                   << ""
                                   << "[Measurement 水温]"
                                   << "Device";
        // The address is well formed, but a Modbus unit identifier is one byte and 999 does not
        // fit.
        QTest::newRow("a device address that is none") << "Device=modbus-tcp://127.0.0.1:1503?unit=1"
                                                       << "Device=modbus-tcp://127.0.0.1:1503?unit=999"
                                                       << "[Measurement 水温]"
                                                       << "Device";
        // The message gives the section as [Measurement], without the space left before the
        // bracket.
        QTest::newRow("a measurement without a name") << "[Measurement 水温]"
                                                      << "[Measurement ]"
                                                      << "[Measurement]"
                                                      << "(节名)";
        QTest::newRow("a section of nothing known") << "[Measurement 水温]"
                                                    << "[Sensor 水温]"
                                                    << "[Sensor 水温]"
                                                    << "(节名)";
        QTest::newRow("two measurements of one name") << "[Measurement 水温]"
                                                      << "[Measurement 浊度]"
                                                      << "[Measurement 浊度]"
                                                      << "(节名)";
    }
    void badFilesAreRefusedByFileSectionAndKey() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QString text = kGood;
        // A replace that finds nothing changes nothing. This check shows a fragment that has gone
        // out of step with the good text, instead of a puzzling "a bad file was taken".
        QVERIFY(text.contains(from));
        text.replace(from, to);
        const QString path = write(QString("bad-%1.conf").arg(QTest::currentDataTag()), text.toUtf8());
        try {
            ReadStationConfig(path);
            QFAIL("a bad file was taken");
        } catch (const StationConfigError& error) {
            const QString said = error.Description();
            // The space after the key closes the match, so a longer key with the same beginning
            // does not pass. The reason that follows is left free.
            QVERIFY2(said.startsWith("测站配置文件“" + path + "”的 " + section + " 中 " + key + " "), qPrintable(said));
        }
    }

    void aFileWithoutMeasurementsOrNoFileAtAll() {
        const QString path =
            write("empty.conf", QString("[Station]\nName=河岸1号\nDatabase=Data.mdb\nEvery=10min\n").toUtf8());
        QVERIFY_THROWS_EXCEPTION(StationConfigError, ReadStationConfig(path));
        try {
            ReadStationConfig(dir_.filePath("missing.conf"));
            QFAIL("a missing file was taken");
        } catch (const StationConfigError& error) {
            // With no file there is no section or key to name, so the path alone is required.
            QVERIFY2(error.Description().contains(dir_.filePath("missing.conf")), qPrintable(error.Description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestStationConfig)
#include "tst_stationconfig.moc"
