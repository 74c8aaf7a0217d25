#pragma once

#include "devices/DeviceSetting.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

class QModbusDataUnit;
class QModbusDevice;
class QModbusReply;

// Which voltages a formula can take. The sediment formula takes the
// logarithm of A / V and so needs V > 0; the temperature formula divides by
// a coefficient and only needs a finite V. The caller picks per kind.
struct VoltageCheck {
    QString formula;  // named in the refusal: "含沙量公式"
    std::function<bool(float voltage)> accepts;

    static VoltageCheck Sediment();
    static VoltageCheck WaterTemp();
};

// How long one read request may take, all its tries together, before the
// reader gives up on it by itself, whatever the client and the line do:
// Qt's RTU client starts its timer only once the request has left, so that
// a serial line that takes no bytes would hold a run for ever. The margin
// lets the client's own, more telling, timeout speak first, and on a slow
// serial line covers the time the request itself takes on the wire.
int RequestDeadlineMs(const DeviceSetting& setting);

// Reads a run of voltages from one device, one reading per interval, all
// asynchronously on the caller's event loop. A run ends with exactly one of
// Finished (all readings) or Failed (a reason for the technician, and no
// readings at all); Cancel ends it with neither.
class VoltageReader : public QObject {
    Q_OBJECT

public:
    explicit VoltageReader(QObject* parent = nullptr);
    ~VoltageReader() override;

    // A run of `count` readings. A run still going is cancelled first.
    void Start(const DeviceSetting& setting, int count, const VoltageCheck& check);
    // One reading for the "测试连接" button: ends with TestFinished or
    // Failed; the value is not checked against any formula, so that the
    // technician sees what the device really sends.
    void StartTest(const DeviceSetting& setting);
    void Cancel();
    bool IsRunning() const { return running_; }

signals:
    void Progress(int done, int count);
    void Finished(QVector<float> voltages);
    void TestFinished(QVector<quint16> registers, double voltage);
    void Failed(QString reason);

private:
    void begin(const DeviceSetting& setting, int count);
    void onStateChanged(int state);
    void onErrorOccurred(int error);
    void sendRead();
    QModbusReply* request(const QModbusDataUnit& unit);
    void onDeadline();
    void onReplyFinished(QModbusReply* reply, quint64 run);
    void fail(const QString& reason);
    QString connectFailure() const;
    void teardown();
    QString describeReplyError(QModbusReply* reply) const;

    DeviceSetting setting_;
    VoltageCheck check_;
    bool test_ = false;
    bool running_ = false;
    bool connected_ = false;
    quint64 run_ = 0;  // replies of an earlier run are ignored
    int count_ = 0;
    QVector<float> voltages_;
    // Qt's RTU client, or for TCP our own, which checks every answer whole.
    QModbusDevice* client_ = nullptr;
    QPointer<QModbusReply> pending_;
    QTimer intervalTimer_;
    QTimer connectTimer_;
    QTimer deadlineTimer_;
};
