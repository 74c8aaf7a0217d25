/*
 * Checks HistoryDialog through its widgets alone: a test hands it column names, the record's
 * present values and hand-written RecordVersion lists, then reads tables and buttons back by
 * object name. No database takes part, so the expected cells follow from the literals in the test.
 * A slot with a twin ending in _data is run by Qt Test once for each row the twin adds. Between
 * them the tests cover the window's size, the optional server columns and the conditions under
 * which restoring is offered.
 */
#include "records/HistoryDialog.h"

#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

// The history window on the offscreen screen, which is smaller than the
// window's own size.
class TestHistoryDialog : public QObject {
    Q_OBJECT

private slots:
    void itFitsTheScreen() {
        const QStringList columns{"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"};
        std::vector<RecordVersion> versions;
        // Thirty rows with long names push the table's wish for room in both directions. A runs
        // from 2400.5 to 2429.5, so neighbouring versions differ in one coefficient.
        for (int i = 0; i < 30; ++i)
            versions.push_back({i + 1,
                                "修改",
                                "2026-12-01T08:00:00Z",
                                "很长的用户名称",
                                "很长的计算机名称",
                                {1, "黄河", "1号传感器", 2400.5 + i, 300, 250, 5, 0.8, 1},
                                false});
        HistoryDialog dialog("泥沙基础数据 - 记录 1 的历史", columns,
                             QVariantList{1, "黄河", "1号传感器", 1, 2, 3, 4, 5, 6}, versions, {}, nullptr);
        dialog.show();
        // The frame's geometry is settled only once the window is on the screen, so it is not read
        // before.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect available = dialog.screen()->availableGeometry();
        // Position counts as well as size: a window small enough but pushed over an edge fails
        // too. The message prints the figures of both, as a bare false would not tell which of
        // them is wrong.
        QVERIFY2(available.contains(dialog.frameGeometry()), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
                                                                            .arg(dialog.frameGeometry().x())
                                                                            .arg(dialog.frameGeometry().y())
                                                                            .arg(dialog.frameGeometry().width())
                                                                            .arg(dialog.frameGeometry().height())
                                                                            .arg(available.width())
                                                                            .arg(available.height())));
    }

    // The role and time the server recorded stand beside the account and
    // the computer the program reported; a history without them (a file's,
    // or a server's from before) shows no empty columns for them.
    void theServersStampsAreShownWhereKept_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QStringList>("headers");
        // Empty stamps give six headers. With stamps there are eight, and the two extra ones stand
        // at indexes 4 and 5, between the computer and the record's own columns.
        QTest::newRow("a file's history") << ""
                                          << "" << QStringList{"时间", "操作", "用户", "计算机", "ID", "A"};
        QTest::newRow("a server's history")
            << "veradun_edit"
            << "2026-12-01T08:00:05Z"
            << QStringList{"时间", "操作", "用户", "计算机", "服务器角色", "服务器时间", "ID", "A"};
    }
    void theServersStampsAreShownWhereKept() {
        QFETCH(QString, role);
        QFETCH(QString, time);
        QFETCH(QStringList, headers);
        // The stamps are set by name below because this list stops before them. Against the
        // present values {1, 2400} only A differs, 2400.5 here.
        RecordVersion version{3, "修改", "2026-12-01T08:00:00Z", "tech", "lab-1", {1, 2400.5}, false};
        version.serverRole = role;
        version.serverTime = time;
        HistoryDialog dialog("泥沙基础数据 - 记录 1 的历史", {"ID", "A"}, QVariantList{1, 2400}, {version}, {},
                             nullptr);
        auto* grid = dialog.findChild<QTableWidget*>("grdVersions");
        QVERIFY(grid);
        QStringList shown;
        for (int c = 0; c < grid->columnCount(); ++c)
            shown << grid->horizontalHeaderItem(c)->text();
        QCOMPARE(shown, headers);
        // Row 0 holds the record as it is now, so the one version is row 1. Columns are looked up
        // by header because A stands at 5 without the stamps and at 7 with them.
        QCOMPARE(grid->item(1, headers.indexOf("用户"))->text(), QString("tech"));
        QCOMPARE(grid->item(1, headers.indexOf("A"))->text(), QString("2400.5"));
        // The field that changed is marked in its own column, wherever the stamps put it.
        QVERIFY(grid->item(1, headers.indexOf("A"))->font().bold());
        // The time is compared in the tooltip, which keeps the string exactly as it was given.
        if (!role.isEmpty()) {
            QCOMPARE(grid->item(1, 4)->text(), role);
            QCOMPARE(grid->item(1, 5)->toolTip(), time);
        }
    }

    // A deletion already restored is shown as such and cannot be restored twice.
    void aRestoredDeletionIsNotOfferedAgain() {
        const QStringList columns{"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"};
        const QVariantList values{2, "黄河", "2号传感器", 2300, 280, 240, 4, 0.85, 1.02};
        // Both entries carry the same values; they differ in number, time and the two closing
        // flags. The one with both flags set is the one expected to read 已恢复.
        std::vector<RecordVersion> deleted{{7, "删除", "2026-12-01T08:00:00Z", "tech", "lab-1", values, true, true},
                                           {5, "删除", "2026-11-01T08:00:00Z", "tech", "lab-1", values, false, false}};
        HistoryDialog dialog("泥沙基础数据 - 历史", columns, std::nullopt, {}, deleted, nullptr);
        dialog.show();
        auto* tabs = dialog.findChild<QTabWidget*>();
        auto* grid = dialog.findChild<QTableWidget*>("grdDeleted");
        QVERIFY(tabs && grid);
        // The grid itself is the tab's page, which is what setCurrentWidget needs to find the tab.
        tabs->setCurrentWidget(grid);
        auto* restore = dialog.findChild<QPushButton*>("cmdRestoreRecord");
        QCOMPARE(grid->item(0, grid->columnCount() - 1)->text(), QString("已恢复"));
        // The button follows the selection: off for the restored row 0, on again for row 1, so it
        // is not simply disabled for the whole list.
        grid->selectRow(0);
        QVERIFY(!restore->isEnabled());
        grid->selectRow(1);
        QVERIFY(restore->isEnabled());
    }

    // A version or a deleted record is offered for restoring only to a user
    // who may change records; the others are told why not.
    void restoringIsOfferedToWhoMayWrite_data() {
        QTest::addColumn<bool>("restorable");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("button");
        // Two grids times two kinds of user; each grid has its own button, and both buttons must
        // obey the same permission.
        QTest::newRow("a version, to an editor") << true << "grdVersions"
                                                 << "cmdRestoreVersion";
        QTest::newRow("a version, to a reader") << false << "grdVersions"
                                                << "cmdRestoreVersion";
        QTest::newRow("a deleted record, to an editor") << true << "grdDeleted"
                                                        << "cmdRestoreRecord";
        QTest::newRow("a deleted record, to a reader") << false << "grdDeleted"
                                                       << "cmdRestoreRecord";
    }
    void restoringIsOfferedToWhoMayWrite() {
        QFETCH(bool, restorable);
        QFETCH(QString, grid);
        QFETCH(QString, button);
        const QStringList columns{"ID", "类别", "名称", "A", "B", "C", "K", "P", "U"};
        const QVariantList values{2, "黄河", "2号传感器", 2300, 280, 240, 4, 0.85, 1.02};
        std::vector<RecordVersion> versions{{4, "修改", "2026-12-01T08:00:00Z", "tech", "lab-1", values, false}};
        std::vector<RecordVersion> deleted{{5, "删除", "2026-11-01T08:00:00Z", "tech", "lab-1", values, false, false}};
        HistoryDialog dialog("泥沙基础数据 - 记录 2 的历史", columns, values, versions, deleted, nullptr);
        dialog.SetRestorable(restorable);
        dialog.show();
        auto* rows = dialog.findChild<QTableWidget*>(grid);
        dialog.findChild<QTabWidget*>()->setCurrentWidget(rows);
        // The last row suits both grids: in grdVersions it is row 1, below the record's present
        // state, which is no version to restore; in grdDeleted it is the only row.
        rows->selectRow(rows->rowCount() - 1);
        auto* restore = dialog.findChild<QPushButton*>(button);
        QVERIFY(restore->isVisible());
        QCOMPARE(restore->isEnabled(), restorable);
        // The tooltip carries the reason for the refusal, so it is empty exactly when restoring is
        // allowed.
        QCOMPARE(restore->toolTip().isEmpty(), restorable);
        // QAbstractButton::click does nothing on a disabled button, so for a reader the choice
        // stays None.
        restore->click();
        QCOMPARE(dialog.choice() != HistoryDialog::Choice::None, restorable);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(TestHistoryDialog)
#include "tst_historydialog.moc"
