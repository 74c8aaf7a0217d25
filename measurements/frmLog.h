#pragma once

#include "base/forms/FormFrame.h"
#include "runlog/MeasurementLog.h"
#include "ui/RecordsetBindings.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ChangeFollower;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QTableWidget;
class RunChart;

// The measurement log: past runs, newest first, narrowed by table, record,
// category, date and the state of the record's calibration; the chosen run
// with its report and readings, and whether its record has changed since.
class frmLog : public QWidget, public LoadableForm {
    Q_OBJECT
public:
    explicit frmLog(QWidget* parent = nullptr);
    ~frmLog() override;
    bool Load() override;

    // The run shown below the list; none before one is chosen.
    const std::optional<LogEntry>& Shown() const { return shown_; }

private:
    QWidget* buildFilters();
    QWidget* buildDetails();
    QLayout* buildActions();
    LogFilter filter() const;
    void query();
    void followChange();
    void showChosen();

    QComboBox* comTable_;
    QComboBox* comValidity_;
    QLineEdit* txtCategory_;
    QLineEdit* txtRecord_;
    QCheckBox* chkDates_;
    QDateEdit* dtpFrom_;
    QDateEdit* dtpTo_;
    QTableView* grdRuns_;
    GridBinding* binding_;
    std::unique_ptr<Recordset> runs_;
    LogFilter listed_;  // what runs_ was read with
    QLabel* lblRun_;
    QLabel* lblVersion_;
    QPlainTextEdit* txtReport_;
    QTableWidget* grdReadings_;
    QWidget* pnlChart_;
    QPointer<RunChart> chart_;
    std::optional<LogEntry> shown_;
    ChangeFollower* follower_;
};
