#pragma once

#include "base/forms/FormFrame.h"
#include "calc/MeasurementRun.h"
#include "calculation/ChosenRecord.h"
#include "devices/VoltageReader.h"
#include "runlog/MeasurementLog.h"
#include "ui/RecordsetBindings.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ChangeFollower;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

// The calculation window: pick a coefficient record in either half, run the
// measurement, simulated or from the sensor's device, save the report.
class frmCalc : public QWidget, public LoadableForm {
    Q_OBJECT
public:
    explicit frmCalc(QWidget* parent = nullptr);
    ~frmCalc() override;
    bool Load() override;

    // The report box's text with its lines ended by CR LF.
    QString ReportText() const;
    void SetRandomSource(RandomSource* random) { random_ = random; }
    // The local calendar day calibrations are judged on.
    void SetToday(std::function<QDate()> today) { today_ = std::move(today); }

private:
    struct Half {
        QComboBox* combo = nullptr;
        QTableView* grid = nullptr;
        QPushButton* run = nullptr;
        QLabel* validity = nullptr;  // the chosen record's calibration
        GridBinding* binding = nullptr;
        std::unique_ptr<Recordset> rows;
        QString table;
        MeasurementKind kind;
        QString noSelectionMessage;
        // The record a run uses, as last chosen, and why it may not be used
        // any more ("" while it may): a change read in from elsewhere never
        // chooses another record.
        ChosenRecord chosen;
        QString unusable;
        QLabel* notice = nullptr;  // says so over the grid's foot
        // Measuring from a device: where the voltages come from, the
        // sensor's device setting, and the run under way.
        QComboBox* source = nullptr;
        QPushButton* device = nullptr;
        QPushButton* cancel = nullptr;
        QLabel* progress = nullptr;
        QString sensor;     // "泥沙传感器", in messages and the dialog's caption
        QString deviceKey;  // where its device setting is stored
        VoltageCheck check;
        VoltageReader reader;
        QStringList runRow;  // the chosen row's texts when the run began
        QString runSource;   // the device's address, for the log
    };
    struct DeviceLayout {
        const char* source;
        QRect sourcePlace;
        const char* device;
        QRect devicePlace;
        const char* cancel;
        QRect cancelPlace;
        const char* progress;
        QRect progressPlace;
    };
    struct HalfLayout {
        const char* captionLabel;
        int captionLeft, captionTop;
        const char* combo;
        QRect comboPlace;
        const char* voltageLabel;
        QString voltageText;
        int voltageLeft, voltageTop;
        const char* run;
        QString runCaption;
        QRect runPlace;
        const char* grid;
        QRect gridPlace;
        const char* notice;
        const char* validity;
        QRect validityPlace;
    };
    // What tells the two halves apart: their table, their sensor and the
    // voltages its formula takes.
    void describeHalves();
    void buildHalf(Half& half, const HalfLayout& layout);
    void buildDeviceControls(Half& half, const DeviceLayout& layout);
    // The log, and the last run's chart and lab sheet.
    void buildLogButtons();
    // Reloads the half's grid for its chosen category; why not, or "".
    QString refresh(Half& half);
    // Another window's or workstation's change read in: the category lists
    // and both grids, each keeping its category, record and scroll, so that
    // they show what the database holds now; a run still takes only the
    // record chosen, as chosen.
    void followChange();
    // The technician's choice: of a row, or of a category (its current row).
    void choose(Half& half);
    // After a change was read in: whether the chosen record is still there as
    // chosen; if not, the grid shows no current row and the window says why.
    void checkChoice(Half& half);
    // Why the grid's current row is not the chosen record as seen; "" when it is.
    QString differenceFromChosen(const Half& half) const;
    void showChoiceNotice(Half& half);
    // Moves of the grids made by reading in a change, not by the technician.
    void following(const std::function<void()>& moves);
    // The chosen record's calibration beside its grid; nothing without one.
    void showValidity(Half& half);
    // Whether the run may go on: a record whose calibration no longer holds
    // is asked of, once a session.
    bool agreedToRun(const Half& half);
    void run(Half& half);
    static QStringList rowTexts(const Recordset& rows, int row);
    void showReport(const Measurement& measurement);
    void logRun(const Half& half, const QString& source, const QStringList& row, const Measurement& measurement);
    // The coefficients are those chosen, taken when the run begins, so that choosing
    // another row meanwhile does not change the record of the report.
    void startDeviceRun(Half& half);
    // The half's stored device setting, or why it cannot be used; none when none is stored.
    struct StoredDevice {
        std::optional<DeviceSetting> setting;
        QString failure;
    };
    static StoredDevice storedDeviceOf(const Half& half);
    void fallBackToSimulation(Half& half, const QString& why);
    void deviceRunFinished(Half& half, const QVector<float>& voltages);
    void deviceRunFailed(Half& half, const QString& reason);
    void showRunning(const Half* running);
    void sourceChosen(Half& half);
    // Opens the device dialog; afterwards, whether the source stays 设备.
    void editDevice(Half& half, bool chosenAsSource);
    void useSimulation(Half& half);
    void save();

    Half sediment_;
    Half waterTemp_;
    QPlainTextEdit* Text1_;
    ChangeFollower* follower_;
    bool following_ = false;
    std::optional<LogEntry> lastRun_;  // for the chart and the lab sheet
    ClockSeededRandom ownRandom_;
    RandomSource* random_ = &ownRandom_;
    std::function<QDate()> today_ = &QDate::currentDate;
};
