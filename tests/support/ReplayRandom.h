#pragma once

#include "calc/RandomSource.h"

#include <QStringList>
#include <QVector>

// Hands out set draws in order and records every call, so a test can check
// both the voltages of a run and that each draw follows its own re-seed.
class ReplayRandom final : public RandomSource {
public:
    explicit ReplayRandom(QVector<float> draws) : draws_(std::move(draws)) {}
    void ReseedFromClock() override { calls << QStringLiteral("reseed"); }
    float Draw() override {
        calls << QStringLiteral("draw");
        return draws_.at(next_++ % draws_.size());
    }
    QStringList calls;

private:
    QVector<float> draws_;
    int next_ = 0;
};

// The draw that makes floor(lowest + span * r) come out as the wanted voltage.
inline float DrawFor(double voltage, double lowest, double span) {
    return static_cast<float>((voltage - lowest + 0.5) / span);
}
