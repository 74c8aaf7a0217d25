#pragma once

#include "devices/DeviceSetting.h"
#include "devices/VoltageReader.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The measuring device of one sensor: how to reach it, where its reading
// lies and how it becomes a voltage. "测试连接" reads once and shows what the
// device sent; 确定 stores the setting under the sensor's key.
class frmDevice : public QDialog {
    Q_OBJECT
public:
    // sensor: "泥沙传感器"; key: where the setting is stored ("Sediment").
    frmDevice(const QString& sensor, const QString& key, const std::optional<DeviceSetting>& setting,
              QWidget* parent = nullptr);

    // The setting as stored by 确定.
    const DeviceSetting& Setting() const { return stored_; }

private:
    void buildNetworkRows(QFormLayout* form);
    void buildSerialRows(QFormLayout* form);
    void buildRegisterFields(QFormLayout* form);
    void buildAddressRow(QFormLayout* form);
    void buildTestRow(QFormLayout* form);
    // Every change of a field shows its protocol's rows and the address anew.
    void followFields();
    void showSetting(const DeviceSetting& setting);
    // The fields as a setting; throws DeviceError naming the field at fault by its label.
    DeviceSetting fieldsSetting() const;
    QString labelOf(QWidget* field) const;
    void fieldsChanged();
    void testConnection();
    void testFinished(const QVector<quint16>& registers, double voltage);
    void testFailed(const QString& reason);
    void accept() override;

    QString key_;
    DeviceSetting stored_;
    VoltageReader tester_;

    QComboBox* comProtocol_;
    QFormLayout* form_;
    QList<QWidget*> networkRows_;  // shown for the protocol chosen
    QList<QWidget*> serialRows_;
    QList<std::pair<QString, QWidget*>> keyFields_;  // the address' keys, by the fields that edit them
    QLineEdit* txtHost_;
    QSpinBox* spnPort_;
    QComboBox* comSerialPort_;
    QComboBox* comBaud_;
    QComboBox* comParity_;
    QComboBox* comDataBits_;
    QComboBox* comStopBits_;
    QSpinBox* spnUnit_;
    QComboBox* comFunction_;
    QLineEdit* txtRegister_;
    QComboBox* comFormat_;
    QComboBox* comOrder_;
    QLineEdit* txtScale_;
    QLineEdit* txtOffset_;
    QSpinBox* spnInterval_;
    QSpinBox* spnTimeout_;
    QSpinBox* spnRetries_;
    QPlainTextEdit* txtUri_;
    QPushButton* cmdTest_;
    QLabel* lblTestResult_;
};
