#include "calc/ReportFile.h"

#include "base/settings/GbkFile.h"

#include <QFile>
#include <QFileInfo>

QString WriteReportFile(const QString& path, const QString& text) {
    const QFileInfo target(path);
    // The replacement is renamed over the old file, which would succeed even
    // on a read-only one: refuse that here, as writing it in place would.
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    if (target.exists() && (!(permissions & QFileDevice::WriteOwner) || !(permissions & QFileDevice::WriteUser)))
        return QStringLiteral("文件是只读的。");
    return WriteGbkFile(path, text);
}
