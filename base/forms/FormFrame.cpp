/*
 * Holds one unowned pointer to the current frame, null until set.
 */
#include "base/forms/FormFrame.h"

namespace {
FormFrame* theFrame = nullptr;
}

FormFrame* TheFormFrame() {
    return theFrame;
}

void SetFormFrame(FormFrame* frame) {
    theFrame = frame;
}
