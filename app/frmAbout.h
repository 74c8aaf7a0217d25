#pragma once

#include "app/RegistryReader.h"
#include "base/forms/FormFrame.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Reads the value SubKeyRef of the key KeyName under KeyRoot into KeyVal.
// False (and KeyVal "") when the key or value is missing.
bool GetKeyValue(RegistryReader::Root KeyRoot, const QString& KeyName, const QString& SubKeyRef, QString& KeyVal);

// The about box: title, version, description, warning, and the system
// information tool.
class frmAbout : public QDialog, public LoadableForm {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
    bool Load() override;
    void StartSysInfo();

private:
    QLabel* lblVersion_;
    QLabel* lblTitle_;
};
