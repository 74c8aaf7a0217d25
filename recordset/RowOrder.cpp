/*
 * Keeps the bit words, the tree of their counts and the two totals in step. reset must come first,
 * as it lays down the tree's unused node 0; append and remove then flip one bit and pass the
 * change up through add. While the totals agree no slot is dead, and both conversions return their
 * argument. append can leave the remembered conversion alone, since a slot added at the end moves
 * no earlier position.
 */
#include "recordset/RowOrder.h"

#include <bit>

namespace {

int lowBit(int i) {
    return i & -i;
}

}  // namespace

void RowOrder::reset(int liveSlots) {
    const int words = (liveSlots + 63) / 64;
    words_.assign(words, ~std::uint64_t{0});
    // 70 slots need two words, the second with only its 6 low bits set; popcount would count stray
    // bits past the end.
    if (liveSlots % 64)
        words_.back() = (std::uint64_t{1} << (liveSlots % 64)) - 1;
    // Built in O(words): each node adds itself to its parent.
    tree_.assign(words + 1, 0);
    for (int i = 1; i <= words; ++i) {
        tree_[i] += std::popcount(words_[i - 1]);
        if (const int parent = i + lowBit(i); parent <= words)
            tree_[parent] += tree_[i];
    }
    slots_ = liveSlots;
    count_ = liveSlots;
    lastPosition_ = -1;
}

void RowOrder::appendWord() {
    words_.push_back(0);
    const int i = static_cast<int>(words_.size());
    // The new node covers words (i - lowBit(i), i]: all but itself are there already.
    tree_.push_back(prefix(i - 1) - prefix(i - lowBit(i)));
}

int RowOrder::append() {
    const int slot = slots_++;
    if ((slot & 63) == 0)
        appendWord();
    words_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    add(slot >> 6, 1);
    ++count_;
    return slot;
}

void RowOrder::remove(int slot) {
    // Removing a dead slot again would lower the counts twice.
    if (!isLive(slot))
        return;
    words_[slot >> 6] &= ~(std::uint64_t{1} << (slot & 63));
    add(slot >> 6, -1);
    --count_;
    lastPosition_ = -1;
}

void RowOrder::add(int word, int delta) {
    for (int i = word + 1; i < static_cast<int>(tree_.size()); i += lowBit(i))
        tree_[i] += delta;
}

int RowOrder::prefix(int words) const {
    int sum = 0;
    for (int i = words; i > 0; i -= lowBit(i))
        sum += tree_[i];
    return sum;
}

int RowOrder::positionOf(int slot) const {
    if (count_ == slots_)
        return slot;
    const std::uint64_t before = words_[slot >> 6] & ((std::uint64_t{1} << (slot & 63)) - 1);
    return prefix(slot >> 6) + std::popcount(before);
}

// Needs 0 <= position < count().
int RowOrder::slotAt(int position) const {
    if (count_ == slots_)
        return position;
    if (position == lastPosition_)
        return lastSlot_;
    // Descend the tree to the word holding the position...
    const int words = static_cast<int>(words_.size());
    int word = 0;
    int remaining = position;
    int step = 1;
    while (step * 2 <= words)
        step *= 2;
    for (; step > 0; step /= 2) {
        const int next = word + step;
        // On equality the position lies past those words: with two full words, position 64 takes
        // node 1 and ends at word 1, remaining 0.
        if (next <= words && tree_[next] <= remaining) {
            word = next;
            remaining -= tree_[next];
        }
    }
    // ...then to its live bit of that rank.
    std::uint64_t bits = words_[word];
    for (; remaining > 0; --remaining)
        bits &= bits - 1;
    lastPosition_ = position;
    lastSlot_ = word * 64 + std::countr_zero(bits);
    return lastSlot_;
}
