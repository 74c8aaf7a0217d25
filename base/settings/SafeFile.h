#pragma once

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <sys/types.h>

// Replaces a file's whole content so that a reader finds either the old or
// the new bytes, never a mixture: the bytes go to a temporary file beside the
// target, are checked to have reached the disk, and the temporary is renamed
// over the target. Where the folder cannot take a temporary file but the
// target itself is writable, or the target has further hard links, it is
// written in place instead (every byte checked, but no longer atomic).
// Returns "" once every byte is on disk, otherwise why not, in Chinese; on
// failure an atomic replacement leaves the old file untouched.
QString WriteFileSafely(const QString& path, const QByteArray& bytes);

// The same for bytes that come in pieces (a large export written as it is
// read): the pieces go to the temporary, and only Commit gives it the
// target's name. A writer dropped before its Commit leaves the target as it
// was (in place: as far as it was written).
class SafeFileWriter {
public:
    explicit SafeFileWriter(const QString& path);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // After a failure the rest is not written; Commit says why.
    void Write(const QByteArray& bytes);
    // "" once every byte is on disk under the target's name, otherwise why
    // not, in Chinese.
    QString Commit();

private:
    void openInPlace();

    QString target_;
    QByteArray temporary_;  // "" when written in place, or once renamed
    int fd_ = -1;
    bool inPlace_ = false;
    qint64 written_ = 0;
    int error_ = 0;
    QString failure_;  // why nothing could be opened
};

// Makes the folder and the folders above it that are missing; "" once it
// is there, otherwise which folder could not be made and why, in Chinese.
QString MakeFolders(const QString& folder);

// The temporary files of the writer are named "<target>.veradun-XXXXXX"
// and held locked while in use; one nobody holds was left by a save that
// was killed, and the next save of the same target removes it.

// The mode a file made now gets, as open(2) would give it: 0666 less the umask.
mode_t ModeForNewFile();

// A temporary file beside target for another writer that builds a file
// and names it only when complete: target + infix + six characters, made
// new and held locked for as long as the returned descriptor stays open
// (the lock goes with the process). -1, with errno, when it cannot be made;
// name receives the file's name.
int MakeLockedTemporary(const QString& target, const QString& infix, QByteArray& name);

// Removes the temporaries of target made so that nobody holds: they were
// left by a writer that was killed. The files named after one (with these
// suffixes, a database's "-journal") go with it, and go too where their
// temporary is already gone.
void RemoveLeftTemporaries(const QString& target, const QString& infix, const QStringList& companions = {});
