#include "RowOrder.h"

namespace {

int lowBit(int i) {
    return i & -i;
}

}  // namespace

void RowOrder::reset(int liveSlots) {
    live_.assign(liveSlots, true);
    tree_.assign(liveSlots + 1, 0);
    for (int i = 1; i <= liveSlots; ++i)
        tree_[i] = lowBit(i);
    count_ = liveSlots;
}

int RowOrder::append() {
    const int slot = slotCount();
    live_.push_back(true);
    const int i = slot + 1;
    // The new node covers (i - lowBit(i), i]: the live ones among those before it, plus itself.
    tree_.push_back(prefix(i - 1) - prefix(i - lowBit(i)) + 1);
    ++count_;
    return slot;
}

void RowOrder::remove(int slot) {
    if (!isLive(slot))
        return;
    live_[slot] = false;
    add(slot, -1);
    --count_;
}

void RowOrder::add(int slot, int delta) {
    for (int i = slot + 1; i < static_cast<int>(tree_.size()); i += lowBit(i))
        tree_[i] += delta;
}

int RowOrder::prefix(int first) const {
    int sum = 0;
    for (int i = first; i > 0; i -= lowBit(i))
        sum += tree_[i];
    return sum;
}

int RowOrder::positionOf(int slot) const {
    return count_ == slotCount() ? slot : prefix(slot);
}

int RowOrder::slotAt(int position) const {
    if (count_ == slotCount())
        return position;
    // Descend the tree: the largest prefix holding at most `position` live slots.
    int at = 0;
    int remaining = position;
    int step = 1;
    while (step * 2 <= slotCount())
        step *= 2;
    for (; step > 0; step /= 2) {
        const int next = at + step;
        if (next <= slotCount() && tree_[next] <= remaining) {
            at = next;
            remaining -= tree_[next];
        }
    }
    return at;  // 0-based slot = count of tree nodes skipped
}
