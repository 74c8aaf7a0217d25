#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

// What saving a calibration asks: for a new record its 类别, one of the
// table's, and its 名称; for either, the reason, which must be given, and a
// note. 确定 is pressed only once everything required is there.
class CalibrationSaveDialog : public QDialog {
    Q_OBJECT
public:
    enum class Target { NewRecord, CurrentRecord };

    // `record` says which record is to be updated, for CurrentRecord.
    CalibrationSaveDialog(Target target, const QString& record, QWidget* parent = nullptr);

    // For a new record, to be filled with the table's categories.
    QComboBox* CategoryBox() const { return comCategory_; }
    void SetName(const QString& name);

    QString Category() const;
    QString Name() const;
    QString Reason() const;
    QString Note() const;

private:
    void allowOk();

    Target target_;
    QComboBox* comCategory_ = nullptr;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtReason_;
    QLineEdit* txtNote_;
    QPushButton* cmdOk_;
};
