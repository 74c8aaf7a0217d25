// An Access file from any bytes: opening it and reading every table either
// gives the rows or a JetReadError with a message; nothing else comes out.
#include "legacy/JetFile.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/Files.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Data.mdb"));
    FUZZ_CHECK(WriteFile(file, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))));
    try {
        const JetFile jet(file);
        FUZZ_CHECK(IsAccessDatabase(file));
        for (const QString& name : jet.TableNames()) {
            try {
                const std::optional<JetTableInfo> info = jet.Table(name);
                FUZZ_CHECK(info.has_value());
                qint64 rows = 0;
                const qint64 read = jet.ReadRows(name, [&](const std::vector<JetValue>& values) {
                    FUZZ_CHECK(values.size() == info->columns.size());
                    ++rows;
                });
                FUZZ_CHECK(read == rows && read == info->declaredRows);
            } catch (const JetReadError& error) {
                FUZZ_CHECK(!error.Description().isEmpty());
            }
        }
    } catch (const JetReadError& error) {
        FUZZ_CHECK(!error.Description().isEmpty());
    }
    return 0;
}
