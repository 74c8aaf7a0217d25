#pragma once

#include "calc/MeasurementRun.h"
#include "devices/VoltageReader.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QSpinBox;

// A voltage for a check or a re-zeroing: typed, or the mean of N readings
// from the sensor's stored measuring device, as the single the conversion
// takes. The text shows the voltage taken, so that what is saved is what
// was seen.
class DeviceVoltageBox : public QWidget {
    Q_OBJECT
public:
    DeviceVoltageBox(MeasurementKind kind, QWidget* parent = nullptr);

    // None while the text is no voltage.
    std::optional<float> Voltage() const;
    // 1 for a typed voltage.
    int Readings() const { return readings_; }

signals:
    void Changed();

private:
    void read();
    void showProgress(int done, int count);
    void finished(const QVector<float>& voltages);
    void failed(const QString& reason);
    void endReading();

    MeasurementKind kind_;
    int readings_ = 1;
    QLineEdit* txtVoltage_;
    QSpinBox* spnReadings_;
    QPushButton* cmdRead_;
    VoltageReader reader_;
};
