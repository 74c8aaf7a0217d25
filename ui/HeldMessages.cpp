#include "ui/HeldMessages.h"

namespace {

// The windows live on the one interface thread.
HeldMessages* current = nullptr;

}  // namespace

HeldMessages::HeldMessages() : outer_(current) {
    current = this;
}

HeldMessages::~HeldMessages() {
    current = outer_;
}

HeldMessages* HeldMessages::Current() {
    return current;
}
