#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content so that a reader finds either the old or
// the new bytes, never a mixture: the bytes go to a temporary file beside the
// target, are checked to have reached the disk, and the temporary is renamed
// over the target. Where the folder cannot take a temporary file but the
// target itself is writable, or the target has further hard links, it is
// written in place instead (every byte checked, but no longer atomic).
// Returns "" once every byte is on disk, otherwise why not, in Chinese; on
// failure an atomic replacement leaves the old file untouched.
QString WriteFileSafely(const QString& path, const QByteArray& bytes);

// Makes the folder and the folders above it that are missing; "" once it
// is there, otherwise which folder could not be made and why, in Chinese.
QString MakeFolders(const QString& folder);

// The temporary files of the writer are named "<target>.veradun-XXXXXX"
// and held locked while in use; one nobody holds was left by a save that
// was killed, and the next save of the same target removes it.
