#pragma once

#include <QtGlobal>

#include <bit>

// A double's bits, for comparing numbers that must come back exactly
// (0.1 + 0.2 is not 0.3, -0 is not 0, every NaN its own).
inline quint64 BitsOf(double value) {
    return std::bit_cast<quint64>(value);
}

inline quint32 BitsOf(float value) {
    return std::bit_cast<quint32>(value);
}
