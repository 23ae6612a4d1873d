#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kestrix {

// A mode's text gathered into large writes (a large piece is written as it is, without a
// copy); the first failed write is remembered. No more than the budget is written: the piece
// that would pass it raises OverBudget instead, which ends the making of the text.
class CBudgetOut {
public:
    struct OverBudget {};
    CBudgetOut(std::FILE* to, uint64_t budget);
    void Add(std::string_view text);
    // Raises OverBudget when bytes more would pass the budget.
    void Expect(uint64_t bytes) const {
        if (bytes > budget_ - taken_) throw OverBudget{};
    }
    // Writes what is gathered; false when a write failed.
    bool Finish();
    uint64_t Taken() const { return taken_; }
    // "the first N bytes were written" or "nothing is written", for the line that ends a
    // text past its budget.
    std::string WrittenText() const;

private:
    void Flush();
    void Write(std::string_view text);
    static constexpr size_t kChunk = 1 << 20, kDirect = 64 << 10;
    std::FILE* to_;
    uint64_t budget_, taken_ = 0;
    std::string buffer_;
    bool ok_ = true;
};

}  // namespace kestrix
