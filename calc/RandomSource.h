#pragma once

#include <cstdint>

// Where the simulated sensor voltages come from.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void ReseedFromClock() = 0;
    // A single in [0, 1).
    virtual float Draw() = 0;
};

// splitmix64 generator. A re-seed mixes the clock into the running state
// instead of replacing it: the ten draws of a run fall within microseconds
// of each other, and restarting from the clock alone would repeat a voltage.
class ClockSeededRandom final : public RandomSource {
public:
    ClockSeededRandom();
    void ReseedFromClock() override;
    float Draw() override;

private:
    void MixIn(std::uint64_t value);
    std::uint64_t next();
    std::uint64_t state_;
};
