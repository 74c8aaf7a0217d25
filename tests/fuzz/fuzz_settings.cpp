// The settings file from any bytes: reading never fails, and a write stores
// the key while every other line stays as it was, byte for byte.
#include "base/settings/modIni.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/Files.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

namespace {

QList<QByteArray> linesOf(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool namesTheKey(const QByteArray& line) {
    return line.trimmed().toLower().startsWith("databasefilepath");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("UserDefault.ini"));
    // The last bytes choose the value, from characters a stored path may hold.
    static const QString alphabet = QStringLiteral("/abcXYZ019._-数据泥沙 ");
    QString value;
    const size_t valueLength = std::min<size_t>(size, 8);
    for (size_t i = size - valueLength; i < size; ++i)
        value += alphabet[data[i] % alphabet.size()];
    value = value.trimmed();
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size - valueLength));
    FUZZ_CHECK(WriteFile(file, content));

    ReadIni(QStringLiteral("DataBaseFilePath"), file);
    const QString problem = WriteIni(QStringLiteral("DataBaseFilePath"), value, file);
    if (!problem.isEmpty())
        return 0;  // a value the file's encoding cannot hold; nothing written
    FUZZ_CHECK(ReadIni(QStringLiteral("DataBaseFilePath"), file) == value);
    QList<QByteArray> after = linesOf(FileBytes(file));
    for (const QByteArray& line : linesOf(content)) {
        if (namesTheKey(line))
            continue;
        const auto found = std::find(after.begin(), after.end(), line);
        FUZZ_CHECK(found != after.end());
        after.erase(found);
    }
    return 0;
}
