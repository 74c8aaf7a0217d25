#pragma once

#include "calc/MeasurementRun.h"
#include "validity/CalibrationValidity.h"
#include "validity/StandardCheck.h"

#include <QDate>
#include <QDialog>

#include <optional>

class DeviceVoltageBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The record an editor's calibration dialogs work on: its table, ID and
// cells as the conversion reads them.
struct EditedRecord {
    QString table;
    MeasurementKind kind = MeasurementKind::Sediment;
    qint64 id = 0;
    QString title;     // "泥沙 ID 3:类别 / 名称"
    CellTextAt cells;  // coefficients already checked to be numbers
};

// 率定检查: a standard's known value and its voltage, converted with the
// record's coefficients and judged by the table's rule on every change;
// 保存 keeps what is shown as a row of 率定检查.
class StandardCheckDialog : public QDialog {
    Q_OBJECT
public:
    StandardCheckDialog(EditedRecord record, const ValidityRule& rule, QWidget* parent = nullptr);
    // The check judged as shown; none while the known value or the voltage is missing.
    const std::optional<StandardCheck>& Shown() const { return shown_; }

private:
    void judge();
    void save();

    EditedRecord record_;
    ValidityRule rule_;
    std::optional<StandardCheck> shown_;
    QLineEdit* txtKnown_;
    DeviceVoltageBox* voltage_;
    QLabel *lblComputed_, *lblError_, *lblAllowed_, *lblConclusion_;
    QLineEdit* txtNote_;
    QPushButton* cmdSave_;
};

// 重新调零: a sediment record's new blank voltage A measured in clear
// water, beside the old one, saved with its reason through the
// calibrations; nothing else of the record changes.
class RezeroDialog : public QDialog {
    Q_OBJECT
public:
    RezeroDialog(EditedRecord record, QWidget* parent = nullptr);

private:
    void showNew();
    void save();

    EditedRecord record_;
    DeviceVoltageBox* voltage_;
    QLabel* lblNewA_;
    QLineEdit *txtReason_, *txtNote_;
    QPushButton* cmdSave_;
};

// 登记外部率定: an outside lab's certificate of the record: its day, its
// number, the lab and a note.
class ExternalCalibrationDialog : public QDialog {
    Q_OBJECT
public:
    ExternalCalibrationDialog(EditedRecord record, const QDate& today, QWidget* parent = nullptr);

private:
    void save();

    EditedRecord record_;
    QDateEdit* dtpDate_;
    QLineEdit *txtCertificate_, *txtLab_, *txtNote_;
};
