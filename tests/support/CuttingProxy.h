#pragma once

#include <QByteArray>
#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

// Stands between libpq and the test server on Unix sockets (listening as
// FOLDER/.s.PGSQL.5432, so a connection string names it by host=FOLDER) and
// passes bytes both ways, one client at a time, until told to break the
// connection where a lost network would: at the next COMMIT, before the
// server gets it (the transaction rolls back) or after the server answered
// it (committed, but the answer never arrives). Every later connection,
// libpq's reconnect among them, passes unharmed.
class CuttingProxy {
public:
    enum class Cut { None, BeforeCommit, AfterCommit };

    CuttingProxy(const QString& listenFolder, const QString& serverFolder)
        : listenPath_((listenFolder + QStringLiteral("/.s.PGSQL.5432")).toUtf8()),
          serverPath_((serverFolder + QStringLiteral("/.s.PGSQL.5432")).toUtf8()) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(listenPath_);
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0)
            qFatal("the proxy cannot listen at %s", listenPath_.constData());
        if (pipe(stop_) != 0)
            qFatal("no pipe for the proxy");
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingProxy() {
        const char byte = 0;
        (void)!write(stop_[1], &byte, 1);
        thread_.join();
        close(listener_);
        close(stop_[0]);
        close(stop_[1]);
        unlink(listenPath_.constData());
    }
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    void cutAtNextCommit(Cut cut) { cut_ = cut; }
    int cuts() const { return cuts_; }
    int connections() const { return connections_; }

private:
    static sockaddr_un addressOf(const QByteArray& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        return address;
    }

    // Waits for fd to be readable; false when the proxy is told to stop.
    bool readable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        poll(fds, 2, -1);
        return !(fds[1].revents & POLLIN);
    }

    void serve() {
        while (readable(listener_)) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = addressOf(serverPath_);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                ++connections_;
                pump(client, server);
            }
            close(server);
            close(client);
        }
    }

    void pump(int client, int server) {
        bool dropNextAnswer = false;
        char buffer[65536];
        for (;;) {
            pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            poll(fds, 3, -1);
            if (fds[2].revents & POLLIN)
                return;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                const bool commit = QByteArray::fromRawData(buffer, n).contains("COMMIT");
                if (commit && cut_ == Cut::BeforeCommit) {
                    cut();
                    return;
                }
                if (commit && cut_ == Cut::AfterCommit)
                    dropNextAnswer = true;
                if (write(server, buffer, n) != n)
                    return;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = read(server, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                if (dropNextAnswer) {
                    cut();
                    return;
                }
                if (write(client, buffer, n) != n)
                    return;
            }
        }
    }

    void cut() {
        cut_ = Cut::None;
        ++cuts_;
    }

    QByteArray listenPath_;
    QByteArray serverPath_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<Cut> cut_{Cut::None};
    std::atomic<int> cuts_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};
