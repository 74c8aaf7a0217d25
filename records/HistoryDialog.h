#pragma once

#include "history/CoefficientHistory.h"

#include <QDialog>

#include <optional>
#include <vector>

class QPushButton;
class QTabWidget;
class QTableWidget;

// The read-only history of one coefficient record, the record as it is now
// first, then its earlier versions newest first, and the table's deleted
// records, each version with when, what, who and where (and, where the
// server recorded them, the role that wrote the history row and the
// server's time); the fields a version had that the next one changed are
// marked. The user may choose a version or a deleted record to restore; the
// window itself changes nothing.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { None, Version, DeletedRecord };

    // current: the record's values now, in the history's column order; none
    // when there is no current record.
    HistoryDialog(const QString& caption, const QStringList& columns, const std::optional<QVariantList>& current,
                  std::vector<RecordVersion> versions, std::vector<RecordVersion> deleted, QWidget* parent = nullptr);

    // A user who may not change records reads the history and restores nothing.
    void SetRestorable(bool restorable);

    Choice choice() const { return choice_; }
    const RecordVersion& chosen() const { return chosen_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTableWidget* grid(const char* name, const QStringList& columns, const std::vector<RecordVersion>& rows,
                       bool withIdState);
    void markChangedFields(const QStringList& columns);
    // The restore and close buttons under the tabs, each shown and enabled by the tab and row chosen.
    void layOutButtons();
    void offerRestore();
    void choose(Choice choice, QTableWidget* grid, const std::vector<RecordVersion>& rows);

    std::vector<RecordVersion> versions_;
    std::vector<RecordVersion> deleted_;
    QTabWidget* tabs_;
    QTableWidget* versionsGrid_;
    QTableWidget* deletedGrid_;
    QPushButton* cmdRestoreVersion_;
    QPushButton* cmdRestoreRecord_;
    // The columns before the record's own: when, what, who, where, and the
    // server's role and time where a row has them.
    QStringList stampColumns_;
    bool restorable_ = true;
    Choice choice_ = Choice::None;
    RecordVersion chosen_;
};
