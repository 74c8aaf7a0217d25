#pragma once

#include <QString>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

// Runs a step with an ordinary user's rights and hands back what it returns.
// As root (CI runs so) folders and files without write permission would not
// stop a write; the step then runs in a child process as "nobody".
inline QString RunUnprivileged(const std::function<QString()>& step) {
    if (::geteuid() != 0)
        return step();
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("<pipe failed>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        QByteArray result("<could not drop rights>");
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            result = step().toUtf8();
        [[maybe_unused]] const ssize_t written = ::write(channel[1], result.constData(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, n);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return QString::fromUtf8(result);
}

// While it lives, files this process writes may not grow beyond a limit,
// and going beyond it is an error of the write, not the end of the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};
