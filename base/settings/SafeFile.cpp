#include "base/settings/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace {

const QString kTemporaryInfix = QStringLiteral(".veradun-");

QString causeOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满。");
    case EFBIG:
        return QStringLiteral("文件超过了系统允许的大小。");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限。");
    case EROFS:
        return QStringLiteral("磁盘是只读的。");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在。");
    case EISDIR:
        return QStringLiteral("这是一个文件夹。");
    case EIO:
        return QStringLiteral("写入时出现磁盘错误。");
    default:
        return QStringLiteral("写入失败(系统错误 %1)。").arg(error);
    }
}

// The file the bytes are for: a symbolic link is followed, so that the link
// stays and its target gets the content.
QString finalTarget(const QString& path) {
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// Every byte, or the error that stopped it; a short write is retried, so a
// count that falls short without an error cannot pass for a complete write.
int writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
}

int syncAndClose(int fd) {
    int error = 0;
    if (::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // the rename's durability; the content is already safe
        ::close(fd);
    }
}

}  // namespace

// A temporary nobody holds is left by a writer that was killed: each keeps
// its own locked from its making to its rename, and a lock goes with the
// process that held it. So every one of this target that can be locked goes
// at once, whatever its age, and one being written right now stays. Its
// companions go first, so that a cleaning cut short leaves the temporary
// for the next one.
void RemoveLeftTemporaries(const QString& target, const QString& infix, const QStringList& companions) {
    const QFileInfo info(target);
    const QString prefix = info.fileName() + infix;
    const QString pattern = prefix + QStringLiteral("??????");
    const QDir folder = info.absoluteDir();
    const auto removeCompanions = [&](const QString& temporary) {
        for (const QString& suffix : companions)
            ::unlink(QFile::encodeName(temporary + suffix).constData());
    };
    for (const QFileInfo& candidate : folder.entryInfoList({pattern}, QDir::Files | QDir::Hidden)) {
        const QByteArray name = QFile::encodeName(candidate.absoluteFilePath());
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeCompanions(candidate.absoluteFilePath());
            ::unlink(name.constData());
        }
        ::close(fd);
    }
    for (const QString& suffix : companions)
        for (const QFileInfo& candidate : folder.entryInfoList({pattern + suffix}, QDir::Files | QDir::Hidden)) {
            const QString temporary = candidate.absoluteFilePath().chopped(suffix.size());
            if (!QFileInfo::exists(temporary))
                ::unlink(QFile::encodeName(candidate.absoluteFilePath()).constData());
        }
}

// Made again in the rare case that another writer's cleaning took it
// between its making and its locking.
int MakeLockedTemporary(const QString& target, const QString& infix, QByteArray& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = QFile::encodeName(target + infix + QStringLiteral("XXXXXX"));
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

SafeFileWriter::SafeFileWriter(const QString& path) : target_(finalTarget(path)) {
    const QByteArray targetName = QFile::encodeName(target_);
    struct stat existing {};
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        failure_ = causeOf(EISDIR);
        return;
    }
    RemoveLeftTemporaries(target_, kTemporaryInfix);
    // Replacing would cut the other names of a hard-linked file loose.
    if (exists && existing.st_nlink > 1) {
        openInPlace();
        return;
    }
    fd_ = MakeLockedTemporary(target_, kTemporaryInfix, temporary_);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        if (exists && (error == EACCES || error == EPERM) && ::access(targetName.constData(), W_OK) == 0)
            openInPlace();  // a folder we may not add to, a file we may write
        else
            failure_ = causeOf(error);
        return;
    }
    // Held open, and so locked, until it has its name or is gone.
    if (::fchmod(fd_, exists ? (existing.st_mode & 07777) : ModeForNewFile()) != 0)
        error_ = errno;
}

void SafeFileWriter::openInPlace() {
    fd_ = ::open(QFile::encodeName(target_).constData(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0)
        failure_ = causeOf(errno);
    inPlace_ = true;
}

SafeFileWriter::~SafeFileWriter() {
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    if (fd_ >= 0)
        ::close(fd_);
}

void SafeFileWriter::Write(const QByteArray& bytes) {
    if (fd_ < 0 || error_ != 0)
        return;
    error_ = writeAll(fd_, bytes);
    if (error_ == 0)
        written_ += bytes.size();
}

QString SafeFileWriter::Commit() {
    if (!failure_.isEmpty())
        return failure_;
    const int fd = std::exchange(fd_, -1);
    if (inPlace_) {
        int error = error_;
        if (error == 0 && ::ftruncate(fd, static_cast<off_t>(written_)) != 0)
            error = errno;
        const int closing = syncAndClose(fd);
        if (error == 0)
            error = closing;
        return error == 0 ? QString() : causeOf(error) + QStringLiteral("文件可能只写入了一部分。");
    }
    int error = error_;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0 && ::rename(temporary_.constData(), QFile::encodeName(target_).constData()) != 0)
        error = errno;
    if (error == 0)
        temporary_.clear();  // it has the target's name now
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return causeOf(error);
    syncFolder(QFileInfo(target_).absolutePath());
    return QString();
}

QString WriteFileSafely(const QString& path, const QByteArray& bytes) {
    SafeFileWriter writer(path);
    writer.Write(bytes);
    return writer.Commit();
}

QString MakeFolders(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return QString();
    // One level at a time from the first missing one, so that the cause is
    // the one of the folder that could not be made.
    QStringList missing;
    for (QString at = absolute; !QFileInfo::exists(at) && at != QStringLiteral("/"); at = QFileInfo(at).path())
        missing.prepend(at);
    for (const QString& level : missing) {
        if (::mkdir(QFile::encodeName(level).constData(), 0777) != 0 && errno != EEXIST)
            return QStringLiteral("无法创建文件夹“%1”:%2").arg(level, causeOf(errno));
    }
    return QString();
}

mode_t ModeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
