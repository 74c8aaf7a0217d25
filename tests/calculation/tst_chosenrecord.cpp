#include "calculation/ChosenRecord.h"

#include <QTest>

// The record chosen in the calculation window against a row read in since:
// the same record as seen says nothing; another key, a changed cell (an
// empty one named as such) or the record gone says why, naming the record
// by table, ID and name as the technician saw it.
class TestChosenRecord : public QObject {
    Q_OBJECT
    const QStringList names_{"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"};
    const QStringList seen_{"7", "黄河", "1号传感器", "2400", "300", "250", "5", "0.8", "1"};

    static QStringList with(QStringList texts, int at, const QString& text) {
        texts[at] = text;
        return texts;
    }

private slots:
    void aRowAgainstTheRecordAsSeen_data() {
        QTest::addColumn<QStringList>("now");
        QTest::addColumn<QString>("difference");
        QTest::newRow("the same") << seen_ << QString();
        QTest::newRow("a coefficient changed")
            << with(seen_, 3, "2401")
            << "所选的泥沙记录(ID 7,名称“1号传感器”)已在其他窗口或工作站被修改:A 由 2400 改为 2401。"
               "请核对后重新选择这条记录再计算。";
        QTest::newRow("its name changed, named as seen")
            << with(seen_, 2, "新名")
            << "所选的泥沙记录(ID 7,名称“1号传感器”)已在其他窗口或工作站被修改:名称 由 1号传感器 改为 新名。"
               "请核对后重新选择这条记录再计算。";
        QTest::newRow("two emptied and filled")
            << with(with(seen_, 4, ""), 8, "1.5")
            << "所选的泥沙记录(ID 7,名称“1号传感器”)已在其他窗口或工作站被修改:B 由 300 改为 (空),U 由 1 改为 1.5。"
               "请核对后重新选择这条记录再计算。";
        QTest::newRow("another record")
            << with(seen_, 0, "8")
            << "表格中的当前行已不是所选的泥沙记录(ID 7,名称“1号传感器”)。请重新选择一条记录后再计算。";
    }
    void aRowAgainstTheRecordAsSeen() {
        QFETCH(QStringList, now);
        QFETCH(QString, difference);
        QCOMPARE(ChosenRecord("泥沙", names_, seen_).DifferenceFrom(now), difference);
    }

    void theRecordGone_data() {
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QString>("why");
        QTest::newRow("of a category") << seen_
                                       << "所选的泥沙记录(ID 7,名称“1号传感器”)已在其他窗口或工作站被删除,"
                                          "或已不属于类别“黄河”。请重新选择一条记录后再计算。";
        QTest::newRow("of none, without a name")
            << with(with(seen_, 1, ""), 2, "")
            << "所选的泥沙记录(ID 7)已在其他窗口或工作站被删除,或已归入某个类别。请重新选择一条记录后再计算。";
    }
    void theRecordGone() {
        QFETCH(QStringList, seen);
        QFETCH(QString, why);
        const ChosenRecord chosen("泥沙", names_, seen);
        QVERIFY(!chosen.IsEmpty());
        QCOMPARE(chosen.Key(), QString("7"));
        QCOMPARE(chosen.Gone(), why);
    }
};

QTEST_MAIN(TestChosenRecord)
#include "tst_chosenrecord.moc"
