#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "MemoryHints.h"

namespace kestrix {

class CElfReader;

// A string table read from the file as one block. Only the part of the block that lies
// inside the file is held in memory; the rest of the stated size reads as zero bytes,
// so a hostile size never allocates more than the file can supply. Decoded records keep
// their names as a position and length inside the block, so every name is held once.
class CElfStringTable {
public:
    CElfStringTable() = default;
    CElfStringTable(const CElfStringTable&) = delete;
    CElfStringTable& operator=(const CElfStringTable&) = delete;

    // Reads size bytes at the reader's current position.
    void Read(CElfReader& reader, int32_t size);

    // The bytes from offset up to the first zero byte or the end of the part held; empty
    // when offset is negative or past the last byte.
    std::string_view At(int64_t offset) const {
        if (offset < 0 || offset >= held_) return {};
        return {bytes_.get() + offset, NameLength(offset)};
    }
    // The length of the name At(offset), for an offset inside the part held. A name costs at
    // most a scan of kChunk bytes: longer ones are measured through an index of zero bytes,
    // so hostile tables that point millions of names into one long run stay cheap.
    size_t NameLength(int64_t offset) const {
        const char* start = bytes_.get() + offset;
        const size_t left = static_cast<size_t>(held_ - offset);
        const size_t n = strnlen(start, std::min(left, kChunk));
        return n < kChunk || left == kChunk ? n : LongNameLength(offset);
    }
    // The len bytes at offset, as a name found by At; empty when they are not all held.
    std::string_view Span(int64_t offset, size_t len) const {
        if (offset < 0 || offset > held_ || len > static_cast<size_t>(held_ - offset)) return {};
        return {bytes_.get() + offset, len};
    }
    // Asks the processor to fetch the first bytes of the name at offset, so that measuring
    // it later need not wait for memory.
    void Prefetch(int64_t offset) const {
        if (static_cast<uint64_t>(offset) < static_cast<uint64_t>(held_)) __builtin_prefetch(bytes_.get() + offset);
    }
    bool empty() const { return size_ <= 0; }
    int64_t size() const { return size_; }
    // The number of the table's bytes that lie inside the file.
    int64_t held() const { return held_; }

private:
    static constexpr size_t kChunk = 256;
    size_t LongNameLength(int64_t offset) const;

    MemoryHints::Buffer bytes_;  // the part of the table inside the file
    int64_t held_ = 0;               // its length (never more than the stated size)
    int64_t size_ = 0;               // the table's stated size
    // For each kChunk-byte chunk, the position of the first zero byte at or after its start
    // (held_ when there is none); built on the first long name, while the table is decoded.
    mutable std::vector<uint32_t> nextZero_;
};

}  // namespace kestrix
