#pragma once

#include <cstdint>
#include <vector>

// Which storage slots hold live rows, and the walk's positions over them.
// Rows stay in the slot they were stored in; a deleted one leaves a dead
// slot behind instead of shifting every later row. The live flags are bits,
// 64 slots to a word, with a Fenwick tree of the words' counts: positions
// and slots convert in O(log n) over a tree 64 times smaller than the set
// (it stays in the processor's cache at a million rows), and in O(1) while
// no slot is dead.
class RowOrder {
public:
    void reset(int liveSlots);
    int append();  // a new live slot at the end; returns it
    void remove(int slot);

    int slotCount() const { return slots_; }
    int count() const { return count_; }
    bool isLive(int slot) const { return slot >= 0 && slot < slots_ && (words_[slot >> 6] >> (slot & 63) & 1u); }
    int slotAt(int position) const;  // the live slot at a 0-based position
    int positionOf(int slot) const;  // live slots before this one

private:
    void add(int word, int delta);
    int prefix(int words) const;  // live slots in the first `words` words
    void appendWord();

    // The last conversion: record sets mostly ask for the current row again.
    mutable int lastPosition_ = -1;
    mutable int lastSlot_ = -1;
    std::vector<std::uint64_t> words_;
    std::vector<int> tree_;  // 1-based Fenwick tree over the words' live counts
    int slots_ = 0;
    int count_ = 0;
};
