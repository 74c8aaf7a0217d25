/*
 * Holds the one process-wide host pointer that opening a database consults.
 */
#include "currentdb/OpeningHost.h"

namespace {
// Not owned: replacing it deletes nothing.
OpeningHost* installed = nullptr;
}

OpeningHost* TheOpeningHost() {
    return installed;
}

void InstallOpeningHost(OpeningHost* host) {
    installed = host;
}
