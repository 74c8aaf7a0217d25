#pragma once

#include "base/forms/FormFrame.h"
#include "calc/CalibrationFit.h"
#include "calibration/CalibrationSaveDialog.h"
#include "calibration/SedimentSettings.h"
#include "devices/VoltageReader.h"

#include <QDateTime>
#include <QDialog>
#include <QPersistentModelIndex>
#include <QVariantList>

#include <memory>
#include <optional>

class CalibrationChart;
struct CalibrationCertificate;
class QAction;
class QMenu;
class QComboBox;
class Recordset;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class StandardsModel;

// The calibration window: standards typed, pasted from a spreadsheet or
// read from the sensor's device, fitted anew on every change, shown as the
// coefficients would be saved, with the statistics and the chart, saved
// into the record it was opened on or a new one, and handed on as a
// certificate. Opened on a record of 泥沙 or 水温 (its A, P and U start a
// sediment calibration), or on the table alone for a new record.
class frmCalibration : public QDialog, public LoadableForm {
    Q_OBJECT
public:
    explicit frmCalibration(const FormRecord& record, QWidget* parent = nullptr);
    ~frmCalibration() override;
    bool Load() override;

    // The fit shown; none while it is refused.
    const std::optional<CalibrationFit>& Fit() const { return fit_; }

private:
    // The record calibrated, as read: its columns (ID first) for the save to
    // tell whether another has changed it since.
    struct Record {
        qint64 id = 0;
        QString category;
        QString name;
        QVariantList asRead;
    };
    // The last save, while the fit shown is the one saved.
    struct Saved {
        qint64 calibrationId = 0;
        QDateTime time;
        QString user;
        QString computer;
        QString reason;
        QString note;
    };

    QGroupBox* buildSettings();
    QWidget* buildStandards();
    QWidget* buildResult();
    QLayout* buildActions();
    // The record, kept as read, and handed back for its texts.
    std::unique_ptr<Recordset> readRecord(qint64 id);
    void startSettingsFrom(Recordset& record);
    SedimentSettings settings() const;
    void showSettingsAsFitted();

    // Every change of the standards or the settings.
    void refit();
    void showFit();
    void showRefusal(const QString& reason, const std::vector<CalibrationStandard>& standards);
    void allowSaving();

    void addLine();
    void removeLine();
    void paste();
    void readLine();
    void readingsFinished(const QVector<float>& voltages);
    void readingFailed(const QString& reason);
    void cancelReading();
    void endReading();

    void save(CalibrationSaveDialog::Target target);
    CalibrationCertificate certificate() const;
    void printCertificate();
    void saveCertificatePdf();
    // The record's saved calibrations, each to be handed on as its certificate.
    void listSavedCertificates(QMenu* menu);

    QString table_;
    MeasurementKind kind_;
    Record record_;
    bool mayEdit_ = false;
    std::optional<CalibrationFit> fit_;
    std::optional<Saved> saved_;

    QLabel* lblRecord_;
    QGroupBox* grpSettings_;
    QComboBox* comBlank_;
    QLineEdit* txtBlank_;
    QComboBox* comThreshold_;
    QLineEdit* txtThreshold_;
    QLineEdit* txtU_;
    StandardsModel* standards_;
    QTableView* grdStandards_;
    QSpinBox* spnReadings_;
    QPushButton* cmdRead_;
    QTableWidget* grdCoefficients_;
    QTableWidget* grdBranches_;
    QLabel* lblSummary_;
    QLabel* lblRefusal_;
    CalibrationChart* chart_;
    QPushButton* cmdSaveNew_;
    QPushButton* cmdUpdateRecord_;
    QPushButton* cmdCertificate_;
    QAction* actCertificatePrint_;  // of the fit shown
    QAction* actCertificatePdf_;

    VoltageReader reader_;
    QPersistentModelIndex reading_;  // the line being read
};
