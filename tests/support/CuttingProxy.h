/*
 * A background thread runs a poll loop that owns the listening socket and the client/server socket
 * pairs, moving one read's bytes at a time between the two ends of a pair. The test's thread
 * shares only atomics with it: it arms a cut, which the loop spends on the next client chunk
 * containing COMMIT, and reads the counters. A pipe wakes the loop for shutdown, since the poll
 * has no timeout.
 */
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
#include <vector>

// Stands between libpq and the test server on Unix sockets (listening as
// FOLDER/.s.PGSQL.5432, so a connection string names it by host=FOLDER) and
// passes bytes both ways for every client, until told to break a
// connection where a lost network would: at the next COMMIT, before the
// server gets it (the transaction rolls back) or after the server answered
// it (committed, but the answer never arrives). Every later connection,
// libpq's reconnect among them, passes unharmed.
class CuttingProxy {
public:
    enum class Cut { None, BeforeCommit, AfterCommit };

    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns; it waits in the backlog until the loop accepts it.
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
    // The byte wakes the poll and ends the loop. The join must come before the closes, because the
    // thread still uses these descriptors. Closing a Unix socket leaves its path behind, hence the
    // unlink.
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
        // Copying one byte less than the field holds into a zeroed struct keeps the path
        // null-terminated.
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        return address;
    }

    struct Link {
        int client;
        int server;
        bool dropNextAnswer = false;
    };

    void serve() {
        std::vector<Link> links;
        for (;;) {
            // Rebuilt each round so that slots match links: link i has its client at 2 + 2i and
            // its server at 3 + 2i, so link 1 uses slots 4 and 5.
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Link& link : links) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
            poll(fds.data(), fds.size(), -1);
            if (fds[0].revents & POLLIN)
                break;
            for (std::size_t i = 0; i < links.size(); ++i) {
                const short fromClient = fds[2 + 2 * i].revents, fromServer = fds[3 + 2 * i].revents;
                // Hangups and errors go through pass() too: its read returns 0 or less once
                // nothing is left, which ends the link.
                if (((fromClient & (POLLIN | POLLHUP | POLLERR)) && !pass(links[i], true)) ||
                    ((fromServer & (POLLIN | POLLHUP | POLLERR)) && !pass(links[i], false))) {
                    close(links[i].client);
                    close(links[i].server);
                    // Only marked here, since erasing inside the loop would shift later links away
                    // from their poll slots.
                    links[i].client = -1;
                }
            }
            std::erase_if(links, [](const Link& link) { return link.client < 0; });
            // Accepted last, because a new link has no slots in this round's fds.
            if (fds[1].revents & POLLIN)
                accepted(links);
        }
        for (const Link& link : links) {
            close(link.client);
            close(link.server);
        }
    }

    void accepted(std::vector<Link>& links) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(serverPath_);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(server);
            close(client);
            return;
        }
        ++connections_;
        links.push_back({client, server});
    }

    // One read's bytes passed on, or the link cut; false when it ends.
    bool pass(Link& link, bool fromClient) {
        char buffer[65536];
        const ssize_t n = read(fromClient ? link.client : link.server, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        if (fromClient) {
            const bool commit = QByteArray::fromRawData(buffer, n).contains("COMMIT");
            if (commit && cut_ == Cut::BeforeCommit) {
                cut();
                return false;
            }
            if (commit && cut_ == Cut::AfterCommit) {
                cut();
                // The COMMIT is still forwarded below; the server's next bytes are then discarded
                // and the link closed.
                link.dropNextAnswer = true;
            }
            return write(link.server, buffer, n) == n;
        }
        if (link.dropNextAnswer)
            return false;
        return write(link.client, buffer, n) == n;
    }

    void cut() {
        // Disarming makes the cut one-shot, so a reconnecting client can commit.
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
