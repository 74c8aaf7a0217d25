#pragma once

#include "calc/CalibrationFit.h"

#include <QString>

// The sediment fit's settings as the window's fields hold them: the blank A
// given or found from the standards of known value 0, the threshold P given
// or searched, and U.
struct SedimentSettings {
    bool blankGiven = true;
    QString blank;
    bool thresholdGiven = true;
    QString threshold;
    QString u;

    // Throws CalibrationError naming the field that is no number; what the
    // numbers mean is for the fit to judge.
    SedimentFitOptions Options() const;
};
