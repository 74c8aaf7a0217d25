#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// A growing array in fixed-size chunks: appending never moves what is
// stored, so filling it costs the same per element at any size and never
// holds an old and a new copy at once (as a vector's growth does).
template <typename T, int ChunkBits = 12>
class Chunked {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << ChunkBits;

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i >> ChunkBits][i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> ChunkBits][i & (kChunk - 1)]; }

    // Appends count value-initialized elements and returns the index of the
    // first (chunks are never reused, so new elements are always fresh).
    std::size_t grow(std::size_t count) {
        const std::size_t first = size_;
        size_ += count;
        while (chunks_.size() * kChunk < size_)
            chunks_.push_back(std::make_unique<T[]>(kChunk));
        return first;
    }
    void push_back(const T& value) { (*this)[grow(1)] = value; }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};
