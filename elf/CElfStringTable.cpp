#include "CElfStringTable.h"

#include <kestrix/CElfReader.h>
#include <kestrix/CheckedMath.h>
#include "MemoryHints.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrix {

namespace {
// Bytes indexed at a time while the zero index is built; a multiple of 64.
constexpr int64_t kIndexPiece = 256 << 10;
}  // namespace

void CElfStringTable::Read(CElfBytes bytes, int32_t size, bool indexZeros) {
    size_ = size > 0 ? size : 0;
    bytes_ = std::move(bytes);
    chars_ = bytes_.chars().data();
    held_ = static_cast<int64_t>(bytes_.size());
    if (!indexZeros || held_ == 0) return;
    // Left uninitialised: IndexZeros writes every word of the part held, FinishZeroIndex the rest.
    zeroWords_ = static_cast<size_t>(held_) / 64 + 1;
    ownBits_ = MemoryHints::AllocateBuffer((zeroWords_ + 2) * sizeof(uint64_t));
    zeroBits_ = reinterpret_cast<uint64_t*>(ownBits_.get());
    for (int64_t at = 0; at < held_; at += kIndexPiece)
        IndexZeros(static_cast<size_t>(at), static_cast<size_t>(std::min(kIndexPiece, held_ - at)));
    FinishZeroIndex();
}

void CElfStringTable::IndexZeros(size_t from, size_t n) {
    uint64_t* bits = zeroBits_ + from / 64;
    const char* p = chars_ + from;
    size_t done = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; done + 64 <= n; done += 64, p += 64) {
        uint64_t word = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            word |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << (16 * k);
        }
        *bits++ = word;
    }
#endif
    for (; done < n; done += 64, p += 64) {
        uint64_t word = 0;
        const size_t take = std::min<size_t>(64, n - done);
        for (size_t k = 0; k < take; ++k) word |= static_cast<uint64_t>(p[k] == 0) << k;
        *bits++ = word;
    }
}

void CElfStringTable::FinishZeroIndex() {
    uint64_t* const bits = zeroBits_;
    const size_t held = static_cast<size_t>(held_);
    // Words past the part held (a file that shrank while it was read) hold no zeros.
    const size_t used = (held + 63) / 64;
    std::fill(bits + used, bits + zeroWords_ + 2, uint64_t{0});
    if (held % 64 != 0) bits[held / 64] &= (uint64_t{1} << (held % 64)) - 1;
    bits[held / 64] |= uint64_t{1} << (held % 64);
    // One pass down the words: each chunk's entry is the first zero at or after its start.
    const size_t chunks = (held + kChunk - 1) / kChunk;
    nextZero_.resize(chunks);
    uint32_t next = static_cast<uint32_t>(held);
    for (size_t w = std::min(chunks * kWordsPerChunk, used); w-- > 0;) {
        const uint32_t zero = static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits[w])));
        next = bits[w] != 0 ? zero : next;
        if (w % kWordsPerChunk == 0) nextZero_[w / kWordsPerChunk] = next;
    }
}

size_t CElfStringTable::LongNameLength(int64_t offset) const {
    const size_t held = static_cast<size_t>(held_);
    const size_t chunks = (held + kChunk - 1) / kChunk;
    if (nextZero_.empty()) {
        nextZero_.resize(chunks);
        uint32_t next = static_cast<uint32_t>(held);
        for (size_t c = chunks; c-- > 0;) {
            const char* start = chars_ + c * kChunk;
            const void* zero = std::memchr(start, 0, std::min(kChunk, held - c * kChunk));
            if (zero) next = static_cast<uint32_t>(static_cast<const char*>(zero) - chars_);
            nextZero_[c] = next;
        }
    }
    // The first zero at or after offset: inside offset's own chunk, or the next chunk's entry.
    const size_t at = static_cast<size_t>(offset), chunk = at / kChunk;
    const size_t chunkEnd = std::min(held, (chunk + 1) * kChunk);
    const void* zero = std::memchr(chars_ + at, 0, chunkEnd - at);
    if (zero) return static_cast<size_t>(static_cast<const char*>(zero) - (chars_ + at));
    const size_t end = chunk + 1 < chunks ? nextZero_[chunk + 1] : held;
    return end - at;
}

}  // namespace kestrix
