#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>

// Two pseudo-terminal pairs joined by the test, as a cable would join a
// PC and a device: the client opens one slave, the server the other, and
// the bytes the server answers pass through `alter` on their way back.
// The test keeps both slaves open itself, so that a client in a child
// process may come and go without the line hanging up.
class PtyLine : public QObject {
public:
    std::function<QByteArray(QByteArray)> alter = [](QByteArray bytes) { return bytes; };

    bool Open() {
        if (openpty(&clientMaster_, &clientSlave_, clientName_, nullptr, nullptr) != 0 ||
            openpty(&serverMaster_, &serverSlave_, serverName_, nullptr, nullptr) != 0) {
            return false;
        }
        // A child the test starts opens its end by name; an inherited copy
        // of a master would be a second reader of the line.
        for (int fd : {clientMaster_, clientSlave_, serverMaster_, serverSlave_}) {
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
        return true;
    }
    // The masters are read only once both slaves are in use, so that the
    // terminal's own line settings never see a byte. (A client that opens
    // its end later, in a child process, writes nothing before it has made
    // its end raw, so the line may be joined before it starts.)
    void Join() {
        for (int fd : {clientMaster_, serverMaster_}) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        fromClient_ = std::make_unique<QSocketNotifier>(clientMaster_, QSocketNotifier::Read);
        connect(fromClient_.get(), &QSocketNotifier::activated, this,
                [this] { Forward(clientMaster_, serverMaster_, false); });
        fromServer_ = std::make_unique<QSocketNotifier>(serverMaster_, QSocketNotifier::Read);
        connect(fromServer_.get(), &QSocketNotifier::activated, this,
                [this] { Forward(serverMaster_, clientMaster_, true); });
    }
    // The client's end goes away under it, as a USB adapter pulled out
    // does: its master closed, every read and write of the client's port
    // fails from now on.
    void HangUp() {
        fromClient_.reset();
        ::close(clientMaster_);
        clientMaster_ = -1;
    }
    // The client's writes are held in its terminal, as on a line whose
    // hardware flow control never lets it send: its request never leaves.
    void HoldClientOutput() { tcflow(clientSlave_, TCOOFF); }
    QString ClientName() const { return QString::fromLocal8Bit(clientName_); }
    QString ServerName() const { return QString::fromLocal8Bit(serverName_); }
    ~PtyLine() override {
        fromClient_.reset();
        fromServer_.reset();
        for (int fd : {clientMaster_, clientSlave_, serverMaster_, serverSlave_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

private:
    void Forward(int from, int to, bool answer) {
        char buffer[512];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        QByteArray bytes(buffer, got);
        if (answer) {
            bytes = alter(bytes);
        }
        if (!bytes.isEmpty()) {
            [[maybe_unused]] const ssize_t written = ::write(to, bytes.constData(), bytes.size());
        }
    }

    int clientMaster_ = -1, clientSlave_ = -1, serverMaster_ = -1, serverSlave_ = -1;
    char clientName_[128] = {};
    char serverName_[128] = {};
    std::unique_ptr<QSocketNotifier> fromClient_, fromServer_;
};
