#include "calc/RandomSource.h"

#include <chrono>

ClockSeededRandom::ClockSeededRandom() : state_(0x9E3779B97F4A7C15ull) {
    ReseedFromClock();
}

std::uint64_t ClockSeededRandom::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void ClockSeededRandom::MixIn(std::uint64_t value) {
    state_ ^= value;
    next();
}

void ClockSeededRandom::ReseedFromClock() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    MixIn(static_cast<std::uint64_t>(ticks));
}

float ClockSeededRandom::Draw() {
    // 24 random bits give every single in [0, 1) with step 2^-24; the largest
    // is 1 - 2^-24, so the voltage floor never reaches the top of its span.
    return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
}
