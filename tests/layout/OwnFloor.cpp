// Compiles: the engines' own floor.
#include "db/DbSession.h"

int OwnFloorProbe() {
    return kBusyTimeoutMs;
}
