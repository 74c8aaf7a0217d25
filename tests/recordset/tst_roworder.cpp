/*
 * Puts a RowOrder and a plain vector of slot numbers through the same random steps. In the vector
 * the index is the position and the value is the slot. After each step that leaves rows one random
 * position is checked; the whole list is compared at intervals and at the end.
 */
#include "recordset/RowOrder.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

// The position index against the plain list it stands for, through long
// random runs of appends and removals.
class TestRowOrder : public QObject {
    Q_OBJECT

    static void compare(const RowOrder& order, const std::vector<int>& live) {
        QCOMPARE(order.count(), int(live.size()));
        for (int position = 0; position < int(live.size()); ++position) {
            QCOMPARE(order.slotAt(position), live[position]);
            QCOMPARE(order.positionOf(live[position]), position);
            QVERIFY(order.isLive(live[position]));
        }
    }

private slots:
    void followsAPlainList_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("appendPercent");
        QTest::newRow("empty, mostly appends") << 0 << 70;
        // Each step removes 0.6 rows on balance, so the 300 last about 500 steps and the rest runs
        // near empty.
        QTest::newRow("filled, mostly removals") << 300 << 20;
        QTest::newRow("one row") << 1 << 50;
        QTest::newRow("many words, even mix") << 5000 << 50;
    }
    void followsAPlainList() {
        QFETCH(int, start);
        QFETCH(int, appendPercent);
        // The seed depends only on the row's two numbers, 300 and 20 giving 2375720, so a failing
        // run repeats exactly.
        QRandomGenerator random(start * 7919 + appendPercent);
        RowOrder order;
        order.reset(start);
        std::vector<int> live;
        for (int i = 0; i < start; ++i)
            live.push_back(i);
        for (int step = 0; step < 2000; ++step) {
            // An empty list forces an append, which also keeps bounded() below from being given 0.
            if (live.empty() || int(random.bounded(100)) < appendPercent) {
                live.push_back(order.append());
                // Slots of removed rows are not used again: after reset(1) and remove(0), append()
                // gives 1.
                QCOMPARE(live.back(), order.slotCount() - 1);
            } else {
                const int position = int(random.bounded(quint32(live.size())));
                // Removal goes by slot, not by position; the vector must keep the number until
                // isLive() has been asked.
                order.remove(live[position]);
                QVERIFY(!order.isLive(live[position]));
                live.erase(live.begin() + position);
            }
            if (step % 97 == 0)
                compare(order, live);
            if (!live.empty()) {  // asked twice in a row, as for the current row
                const int position = int(random.bounded(quint32(live.size())));
                QCOMPARE(order.slotAt(position), live[position]);
                QCOMPARE(order.slotAt(position), live[position]);
            }
        }
        compare(order, live);
        order.remove(-1);  // not a slot: nothing happens
        order.remove(order.slotCount());
        QCOMPARE(order.count(), int(live.size()));
    }
};

QTEST_APPLESS_MAIN(TestRowOrder)
#include "tst_roworder.moc"
