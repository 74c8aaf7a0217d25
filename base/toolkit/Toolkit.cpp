#include "base/toolkit/Toolkit.h"

#include <cstdlib>

namespace {
Toolkit* installed = nullptr;
}

Toolkit& TheToolkit() {
    if (!installed)
        std::abort();  // a programming error: main() and every test install one first
    return *installed;
}

void InstallToolkit(Toolkit* toolkit) {
    installed = toolkit;
}
