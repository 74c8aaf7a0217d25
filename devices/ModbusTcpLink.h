#pragma once

#include <QByteArray>
#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QPointer>
#include <QTimer>

class QModbusReply;
class QTcpSocket;

// A Modbus TCP client that reads registers (function 03 or 04) and takes an
// answer only when every part of it belongs to the request: its transaction
// and protocol id, its unit, its function and its byte count. Qt's own TCP
// client checks the transaction alone and stops its timer once a header has
// come, so that another unit's answer is taken and a cut one waited for for
// ever. It is a QModbusDevice with Qt's client's ways (state, errors,
// replies), so that a run reads through it as through Qt's RTU client:
//   - an answer with another transaction id is counted in the reply's
//     intermediate errors and skipped, as Qt skips one;
//   - an answer to this transaction with another protocol id, unit, function
//     or byte count, or a header whose length no Modbus answer has, ends the
//     reply with InvalidResponseError, its text naming what was wrong;
//   - an exception answer ends it with ProtocolError, the exception code as
//     the one byte of the raw result;
//   - every try, a cut answer's too, ends after the timeout, and the last
//     with TimeoutError, or InvalidResponseError when a part of an answer
//     had come.
class ModbusTcpLink : public QModbusDevice {
    Q_OBJECT

public:
    explicit ModbusTcpLink(QObject* parent = nullptr);
    ~ModbusTcpLink() override;

    void setTimeout(int milliseconds) { timeoutMs_ = milliseconds; }
    void setNumberOfRetries(int retries) { retries_ = retries; }
    // One read at a time: nullptr while one is open or when not connected.
    // The reply is the caller's.
    QModbusReply* sendReadRequest(const QModbusDataUnit& read, int serverAddress);

protected:
    bool open() override;
    void close() override;

private:
    void send();
    void onReadyRead();
    void onTimeout();
    // Ends the open reply with this error (NoError: with its result).
    void finish(QModbusDevice::Error error, const QString& text);
    // The answer in the buffer, once whole: false while it is not.
    bool takeAnswer();

    QTcpSocket* socket_ = nullptr;
    QTimer tryTimer_;
    int timeoutMs_ = 1000;
    int retries_ = 1;
    int triesLeft_ = 0;
    quint16 transaction_ = 0;
    QByteArray request_;  // the ADU as sent
    QModbusDataUnit read_;
    int unit_ = 0;
    QByteArray buffer_;
    QPointer<QModbusReply> reply_;
};
