#pragma once

// A TCP relay in front of the test server's Unix socket that holds every
// burst of bytes for a fixed delay in each direction, as a slow network does,
// and counts the turns a client takes. A turn begins when the client sends
// after the server has finished an answer (a ReadyForQuery, or a step of the
// login) and the client has waited at least the delay since it last sent.
// A client that waits for an answer waits twice the delay; one that streams
// a long pipeline while its first results come back finishes no answer in
// between, and its pipeline is one turn, with or without a delay.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TurnProxy {
public:
    using Clock = std::chrono::steady_clock;

    // serverFolder: the folder of the server's Unix socket.
    explicit TurnProxy(const std::string& serverFolder, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : serverSocket_(serverFolder + "/.s.PGSQL.5432"), delay_(delay) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the relay cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        if (::pipe(stop_) != 0)
            throw std::runtime_error("the relay cannot make its stop pipe");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~TurnProxy() {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(stop_[1], &byte, 1);
        acceptor_.join();
        for (std::thread& relay : relays_)
            relay.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    TurnProxy(const TurnProxy&) = delete;
    TurnProxy& operator=(const TurnProxy&) = delete;

    int port() const { return port_; }
    // A libpq URI through the relay; TLS and GSS are declined so that their
    // offers cost no turn of their own.
    std::string uri(const std::string& database, const std::string& user = "veradun") const {
        return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database +
               "?sslmode=disable&gssencmode=disable";
    }
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    int turns() const { return turns_; }
    void resetTurns() { turns_ = 0; }
    // Closes the relayed connection, as a failing network or server does,
    // once the client has sent `afterBytes` more bytes; what it sent past
    // them never reaches the server.
    void cutAfter(long afterBytes) { cutAfter_ = afterBytes; }

private:
    // Follows the server's messages across bursts (a type byte, then a
    // length that counts itself) and tells when one that ends an answer
    // has begun: ReadyForQuery, or a request of the login.
    class AnswerEnds {
    public:
        bool seenIn(const char* bytes, std::size_t length) {
            bool seen = false;
            while (length > 0) {
                if (skip_ > 0) {
                    const std::size_t skipped = std::min<std::size_t>(skip_, length);
                    skip_ -= skipped;
                    bytes += skipped;
                    length -= skipped;
                    continue;
                }
                header_[have_++] = static_cast<unsigned char>(*bytes++);
                --length;
                if (have_ < sizeof header_)
                    continue;
                have_ = 0;
                seen = seen || header_[0] == 'Z' || header_[0] == 'R';
                const std::uint32_t counted =
                    (std::uint32_t(header_[1]) << 24) | (header_[2] << 16) | (header_[3] << 8) | header_[4];
                skip_ = counted >= 4 ? counted - 4 : 0;
            }
            return seen;
        }

    private:
        unsigned char header_[5] = {};
        std::size_t have_ = 0;
        std::size_t skip_ = 0;
    };

    struct Burst {
        Clock::time_point due;
        std::string bytes;
    };
    struct Direction {
        int from;
        int to;
        std::deque<Burst> waiting;
    };

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents)
                return;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = connectServer();
            if (server < 0) {
                ::close(client);
                continue;
            }
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            relays_.emplace_back([this, client, server] { relay(client, server); });
        }
    }

    int connectServer() const {
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, serverSocket_.c_str(), sizeof address.sun_path - 1);
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return server;
        if (server >= 0)
            ::close(server);
        return -1;
    }

    // Both directions of one connection; nonblocking, so that a side that
    // is busy writing never keeps the other from being read.
    void relay(int client, int server) {
        ::fcntl(client, F_SETFL, O_NONBLOCK);
        ::fcntl(server, F_SETFL, O_NONBLOCK);
        Direction up{client, server, {}};
        Direction down{server, client, {}};
        bool answered = true;  // the client's first bytes begin a turn
        AnswerEnds answerEnds;
        Clock::time_point clientSent{};
        std::vector<char> buffer(1 << 16);
        for (bool open = true; open;) {
            const Clock::time_point now = Clock::now();
            int timeout = -1;
            for (Direction* d : {&up, &down})
                if (!d->waiting.empty()) {
                    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(d->waiting.front().due - now);
                    timeout = std::max(0, timeout < 0 ? int(wait.count()) : std::min(timeout, int(wait.count())));
                }
            const bool upDue = !up.waiting.empty() && up.waiting.front().due <= now;
            const bool downDue = !down.waiting.empty() && down.waiting.front().due <= now;
            pollfd fds[3] = {{client, short(POLLIN | (downDue ? POLLOUT : 0)), 0},
                             {server, short(POLLIN | (upDue ? POLLOUT : 0)), 0},
                             {stop_[0], POLLIN, 0}};
            ::poll(fds, 3, upDue || downDue ? 1 : timeout);
            if (fds[2].revents)
                break;
            for (Direction* d : {&up, &down}) {
                const ssize_t got = ::read(d->from, buffer.data(), buffer.size());
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    open = false;
                    break;
                }
                if (got < 0)
                    continue;
                if (d == &up) {
                    const Clock::time_point at = Clock::now();
                    if (answered && at - clientSent >= delay_.load())
                        ++turns_;
                    answered = false;
                    clientSent = at;
                    if (cutAfter_ >= 0 && (cutAfter_ -= got) < 0) {
                        open = false;
                        break;
                    }
                } else if (answerEnds.seenIn(buffer.data(), std::size_t(got))) {
                    answered = true;
                }
                d->waiting.push_back({Clock::now() + delay_.load(), std::string(buffer.data(), std::size_t(got))});
            }
            for (Direction* d : {&up, &down})
                while (open && !d->waiting.empty() && d->waiting.front().due <= Clock::now()) {
                    std::string& bytes = d->waiting.front().bytes;
                    const ssize_t sent = ::write(d->to, bytes.data(), bytes.size());
                    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        break;
                    if (sent < 0) {
                        open = false;
                        break;
                    }
                    bytes.erase(0, std::size_t(sent));
                    if (bytes.empty())
                        d->waiting.pop_front();
                }
        }
        ::close(client);
        ::close(server);
    }

    std::string serverSocket_;
    std::atomic<std::chrono::milliseconds> delay_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread acceptor_;
    std::vector<std::thread> relays_;  // joined at the end: a test's few connections
    std::atomic<int> turns_{0};
    std::atomic<long> cutAfter_{-1};
};
