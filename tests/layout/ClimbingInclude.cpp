// Must not compile: the record set stands a floor above the engines, which
// do not link it.
#include "recordset/Recordset.h"

int ClimbingProbe() {
    return Recordset::adLockOptimistic;
}
