#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <kestrix/CElfFileMap.h>
#include <kestrix/CElfBytes.h>
#include "MemoryHints.h"

namespace kestrix {

// A string table taken from the file as one block, through the byte source: in place in its
// map or read (CElfBytes). Only the part of the block that lies inside the file is held;
// the rest of the stated size reads as zero bytes, so a hostile size never allocates more
// than the file can supply. Decoded records keep their names as a position and length
// inside the block, so every name is held once.
class CElfStringTable {
public:
    CElfStringTable() = default;
    CElfStringTable(const CElfStringTable&) = delete;
    CElfStringTable& operator=(const CElfStringTable&) = delete;

    // Takes the table of the stated size whose bytes inside the file are bytes. With
    // indexZeros, an index of its zero bytes is built as well, so that the many names of a
    // symbol table are measured without a scan each; DropZeroIndex frees it once they are.
    void Read(CElfBytes bytes, int32_t size, bool indexZeros = false);
    void DropZeroIndex() {
        zeroBits_ = nullptr;
        ownBits_.reset();
    }

    // The bytes from offset up to the first zero byte or the end of the part held; empty
    // when offset is negative or past the last byte.
    std::string_view At(int64_t offset) const {
        if (offset < 0 || offset >= held_) return {};
        return {chars_ + offset, NameLength(offset)};
    }
    // The length of the name At(offset), for an offset inside the part held. A name costs at
    // most a scan of kChunk bytes: longer ones are measured through an index of zero bytes,
    // so hostile tables that point millions of names into one long run stay cheap.
    size_t NameLength(int64_t offset) const {
        if (zeroBits_) return IndexedNameLength(static_cast<size_t>(offset));
        const char* start = chars_ + offset;
        const size_t left = static_cast<size_t>(held_ - offset);
        const size_t n = strnlen(start, std::min(left, kChunk));
        return n < kChunk || left == kChunk ? n : LongNameLength(offset);
    }
    // Asks the processor to fetch what measuring the name at offset reads, so that it need
    // not wait for memory.
    // With the zero index, the index's bits are what measuring reads.
    void Prefetch(int64_t offset) const {
        if (static_cast<uint64_t>(offset) >= static_cast<uint64_t>(held_)) return;
        if (zeroBits_)
            __builtin_prefetch(zeroBits_ + offset / 64);
        else
            __builtin_prefetch(chars_ + offset);
    }
    // The part held, as At views it.
    const char* data() const { return chars_; }
    bool empty() const { return size_ <= 0; }
    int64_t size() const { return size_; }
    // The number of the table's bytes that lie inside the file.
    int64_t held() const { return held_; }

private:
    static constexpr size_t kChunk = 256, kWordsPerChunk = kChunk / 64;
    size_t LongNameLength(int64_t offset) const;
    // NameLength through the zero index. The 128 bits from the name's start on are taken
    // from three words without a branch, which measures almost every name; a longer one
    // reads the rest of its chunk's bits, then the chunk list, so no name costs more than
    // a chunk's words.
    size_t IndexedNameLength(size_t at) const {
        const uint64_t* bits = zeroBits_;
        size_t w = at / 64;
        const unsigned shift = at % 64;
        const uint64_t a = bits[w], b = bits[w + 1], c = bits[w + 2];
        // x << 1 << (63 - shift) is x << (64 - shift), and 0 for a shift of 0.
        const uint64_t low = (a >> shift) | (b << 1 << (63 - shift));
        const uint64_t high = (b >> shift) | (c << 1 << (63 - shift));
        size_t n = static_cast<size_t>(std::countr_zero(low));
        if (n == 64) n += static_cast<size_t>(std::countr_zero(high));
        if (n < 128) return n;
        const size_t chunk = at / kChunk, chunkEnd = std::min((chunk + 1) * kWordsPerChunk, zeroWords_);
        for (w += 2; w < chunkEnd; ++w)
            if (bits[w] != 0) return w * 64 + static_cast<size_t>(std::countr_zero(bits[w])) - at;
        return (chunk + 1 < nextZero_.size() ? nextZero_[chunk + 1] : static_cast<size_t>(held_)) - at;
    }
    // Sets the bits of the zero bytes among the n bytes at offset from, a multiple of 64.
    void IndexZeros(size_t from, size_t n);
    // Ends the index: the bit just past the last byte held, and the chunk list.
    void FinishZeroIndex();

    const char* chars_ = nullptr;  // the part of the table inside the file, in bytes_
    CElfBytes bytes_;
    int64_t held_ = 0;               // its length (never more than the stated size)
    int64_t size_ = 0;               // the table's stated size
    // For each kChunk-byte chunk, the position of the first zero byte at or after its start
    // (held_ when there is none); built with the zero index, or on the first long name.
    mutable std::vector<uint32_t> nextZero_;
    // The zero index: one bit for each byte held, set for a zero byte, and one more bit set
    // just past the last byte, in zeroWords_ 64-bit words and two more of zeros that let
    // IndexedNameLength read past the end, in ownBits_.
    uint64_t* zeroBits_ = nullptr;
    MemoryHints::Buffer ownBits_;
    size_t zeroWords_ = 0;
};

}  // namespace kestrix
