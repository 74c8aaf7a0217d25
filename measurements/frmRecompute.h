#pragma once

#include "measurements/RecomputeChoices.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

// A logged run's ten voltages converted again with coefficients the user
// chooses, another record of the run's table or a version its history
// keeps, shown beside the original: each reading, both averages and the
// difference, and the coefficients of both. 保存 logs it as a new run of
// 来源 重算 naming the original; the original is never changed.
class frmRecompute : public QDialog {
    Q_OBJECT
public:
    frmRecompute(const LogEntry& run, CoefficientChoices records, CoefficientChoices versions,
                 QWidget* parent = nullptr);

    // The run as recomputed with the chosen coefficients; none before a
    // choice, or where the chosen coefficients cannot convert the readings.
    const std::optional<RecomputedRun>& Recomputed() const { return recomputed_; }
    // The 测量ID the recomputed run was saved as; 0 until 保存.
    qint64 SavedId() const { return savedId_; }

private:
    QTableWidget* choiceGrid(const char* name, const CoefficientChoices& choices);
    QWidget* buildResults();
    void chooseOnPage();
    void choose(const CoefficientSource& source);
    void showRecomputed(const QString& failure);
    void save();

    LogEntry run_;
    CoefficientChoices records_;
    CoefficientChoices versions_;
    QTabWidget* tabSource_;
    QTableWidget* grdRecords_;
    QTableWidget* grdVersions_;
    QTableWidget* grdComparison_;
    QTableWidget* grdCoefficients_;
    QLabel* lblNote_;
    QPushButton* cmdSave_;
    std::optional<RecomputedRun> recomputed_;
    qint64 savedId_ = 0;
};

// The log window's action on the run it shows: the choices read, the
// dialog shown. The 测量ID of the run saved; none when closed without
// saving or when the choices could not be read (said to the user).
std::optional<qint64> RecomputeInDialog(const LogEntry& run, QWidget* parent);

// Saving a recomputed run writes the log: for a user who may not, the
// action is disabled and its tip says why.
void OfferRecompute(QWidget* action, bool mayWriteLog);
