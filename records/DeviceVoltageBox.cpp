/*
 * Supplies one voltage, either typed or averaged from readings of the stored device. The text
 * field is the only place the voltage is kept: Voltage() parses it anew on each call, and a
 * finished read writes its mean there. A read goes from read() through reader_, whose signals move
 * the progress window on and end in finished() or failed(). readings_ goes along with the text and
 * changes before Changed is emitted.
 */
#include "records/DeviceVoltageBox.h"

#include "base/toolkit/Toolkit.h"
#include "calc/CalibrationFit.h"
#include "calc/CoefficientText.h"
#include "devices/StoredDevice.h"
#include "ui/Attempt.h"
#include "ui/modFunction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

DeviceVoltageBox::DeviceVoltageBox(MeasurementKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    txtVoltage_ = new QLineEdit(this);
    txtVoltage_->setObjectName(QStringLiteral("txtVoltage"));
    spnReadings_ = new QSpinBox(this);
    spnReadings_->setObjectName(QStringLiteral("spnReadings"));
    spnReadings_->setRange(1, 1000);
    spnReadings_->setValue(10);
    spnReadings_->setSuffix(QStringLiteral(" 次"));
    cmdRead_ = new QPushButton(QStringLiteral("从设备读取(&R)"), this);
    cmdRead_->setObjectName(QStringLiteral("cmdRead"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txtVoltage_, 1);
    layout->addWidget(new QLabel(QStringLiteral("mV"), this));
    layout->addWidget(spnReadings_);
    layout->addWidget(cmdRead_);
    // A voltage typed over one read is a typed one.
    connect(txtVoltage_, &QLineEdit::textEdited, this, [this] {
        // textEdited is emitted for the user's typing but not for setText(), so the mean written
        // by finished() keeps its own count.
        readings_ = 1;
        emit Changed();
    });
    connect(cmdRead_, &QPushButton::clicked, this, &DeviceVoltageBox::read);
    connect(&reader_, &VoltageReader::Finished, this, &DeviceVoltageBox::finished);
    connect(&reader_, &VoltageReader::Failed, this, &DeviceVoltageBox::failed);
    connect(&reader_, &VoltageReader::Progress, this, [this](int done, int count) {
        // With 10 readings, done = 9 announces the tenth; done = 10 has no next reading to
        // announce and is skipped.
        if (done < count)
            showProgress(done, count);
    });
}

// Pressed in the progress window, which is closed once its press is handled.
void DeviceVoltageBox::showProgress(int done, int count) {
    // done counts the readings finished, so the one under way is done + 1: 0 of 10 shows 1/10.
    TheToolkit().ShowProgress(QStringLiteral("正在读取 %1/%2…").arg(done + 1).arg(count), [this] {
        reader_.Cancel();
        QMetaObject::invokeMethod(this, &DeviceVoltageBox::endReading, Qt::QueuedConnection);
    });
}

std::optional<float> DeviceVoltageBox::Voltage() const {
    const CoefficientReading reading = ReadCoefficientText(txtVoltage_->text());
    if (reading.problem != CoefficientTextProblem::None)
        return std::nullopt;
    return reading.value;
}

void DeviceVoltageBox::read() {
    const bool sediment = kind_ == MeasurementKind::Sediment;
    std::optional<DeviceSetting> setting;
    // A failed lookup ends here; a lookup that finds no device leaves setting empty and is
    // answered below with where to set one.
    if (!Attempt([&] { setting = ReadStoredDevice(sediment ? SedimentDeviceKey() : WaterTempDeviceKey()); }))
        return;
    if (!setting) {
        ShowWindowMsg(QStringLiteral("还没有设置%1传感器的测量设备。请在计算窗口中点“测量设备…”设置。")
                          .arg(sediment ? QStringLiteral("泥沙") : QStringLiteral("水温")));
        return;
    }
    const int count = spnReadings_->value();
    // Shown before the start, so that a failure signalled at once would still find the window
    // there to close.
    showProgress(0, count);
    reader_.Start(*setting, count, sediment ? VoltageCheck::Sediment() : VoltageCheck::WaterTemp());
}

// The mean in double, taken as the single the conversion takes, and shown
// in the shortest text that reads back to that single.
void DeviceVoltageBox::finished(const QVector<float>& voltages) {
    endReading();
    double sum = 0;
    for (float voltage : voltages)
        sum += voltage;
    // Divided by the readings delivered, not by the spin box's value; the list must not be empty.
    // Readings 1, 2 and 4 give 7 / 3, about 2.3333.
    const auto mean = static_cast<float>(sum / static_cast<double>(voltages.size()));
    txtVoltage_->setText(SavedCoefficientText(mean));
    readings_ = static_cast<int>(voltages.size());
    emit Changed();
}

void DeviceVoltageBox::failed(const QString& reason) {
    // Closed before the message is shown. The text and readings_ keep what they held before the
    // read.
    endReading();
    ShowWindowMsg(QStringLiteral("电压没有读取。\n\n原因:%1").arg(reason));
}

void DeviceVoltageBox::endReading() {
    TheToolkit().ShowProgress(QString(), {});
}
