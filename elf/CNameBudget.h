#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrix {

// Bounds the bytes that the names of one decoded table take together. Names are cut from
// string tables by offset, so a small hostile file can make millions of symbols, or a
// hundred thousand sections, name the same long run of bytes, or the dynamic table repeat
// long strings. Real files stay far below the budget: 16 MiB plus eight times the bytes the
// names are cut from. Once it is spent, later names come out cut, down to empty.
class CNameBudget {
public:
    explicit CNameBudget(int64_t sourceBytes)
        : left_(kBase + (sourceBytes > 0 ? static_cast<uint64_t>(sourceBytes) : 0) * kFactor) {}

    // How many bytes the next name may take.
    size_t Left() const { return static_cast<size_t>(left_); }
    void Spend(size_t bytes) { left_ -= bytes < left_ ? bytes : left_; }

private:
    static constexpr uint64_t kBase = 16ull << 20;
    static constexpr uint64_t kFactor = 8;
    uint64_t left_;
};

}  // namespace kestrix
