// A link file from any bytes: it names no server, names one whose address
// carries no password, or is refused with a message; nothing else. A link
// it names can be judged for travelling in the clear.
#include "db/DbError.h"
#include "db/ServerLink.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray start(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString uri;
    try {
        uri = ServerUriOfText(start, QStringLiteral("Data.mdb"));
    } catch (const DbError& error) {
        FUZZ_CHECK(!error.Description().isEmpty());
        return 0;
    }
    if (uri.isEmpty())
        return 0;
    FUZZ_CHECK(IsServerUri(uri));
    FUZZ_CHECK(uri == uri.trimmed());
    FUZZ_CHECK(!CarriesPassword(uri));
    FUZZ_CHECK(QString::fromUtf8(start).contains(uri));
    // Every link is judged for the warning at opening, whatever it says.
    static_cast<void>(TravelsInClear(uri));
    return 0;
}
