#pragma once

#include <vector>

// Which storage slots hold live rows, and the walk's positions over them.
// Rows stay in the slot they were stored in; a deleted one leaves a dead
// slot behind instead of shifting every later row. Positions and slots
// convert in O(log n) through a Fenwick tree of the live flags (O(1) while no
// slot is dead).
class RowOrder {
public:
    void reset(int liveSlots);
    int append();  // a new live slot at the end; returns it
    void remove(int slot);

    int slotCount() const { return static_cast<int>(live_.size()); }
    int count() const { return count_; }
    bool isLive(int slot) const { return slot >= 0 && slot < slotCount() && live_[slot]; }
    int slotAt(int position) const;    // the live slot at a 0-based position
    int positionOf(int slot) const;    // live slots before this one

private:
    void add(int slot, int delta);
    int prefix(int first) const;  // live slots among the first `first`

    std::vector<bool> live_;
    std::vector<int> tree_;  // 1-based Fenwick tree over live_
    int count_ = 0;
};
