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
// Bytes read at a time while the zero index is built, so that each piece is indexed while
// it is still in the cache; a multiple of 64.
constexpr int64_t kIndexPiece = 256 << 10;
}  // namespace

void CElfStringTable::Read(CElfReader& reader, int32_t size, bool indexZeros) {
    // The buffers are left uninitialised: only the bytes read are ever looked at.
    const int64_t avail = CheckedMath::BytesInFile(reader.pos(), size, reader.FileSize());
    size_ = size > 0 ? size : 0;
    if (!indexZeros || avail <= 0) {
        bytes_ = avail > 0 ? MemoryHints::AllocateBuffer(static_cast<size_t>(avail)) : nullptr;
        chars_ = bytes_.get();
        held_ = reader.ReadInFile(reinterpret_cast<uint8_t*>(bytes_.get()), size);
        return;
    }
    // The index goes in the same buffer when it fits in what the table's own buffer is
    // rounded up to anyway (huge pages), else in one of its own.
    zeroWords_ = static_cast<size_t>(avail) / 64 + 1;
    const size_t tableBytes = (static_cast<size_t>(avail) + 7) / 8 * 8, bitBytes = (zeroWords_ + 2) * sizeof(uint64_t);
    if (MemoryHints::ReservedBytes(static_cast<size_t>(avail)) >= tableBytes + bitBytes) {
        bytes_ = MemoryHints::AllocateBuffer(tableBytes + bitBytes);
        zeroBits_ = reinterpret_cast<uint64_t*>(bytes_.get() + tableBytes);
    } else {
        bytes_ = MemoryHints::AllocateBuffer(static_cast<size_t>(avail));
        ownBits_ = MemoryHints::AllocateBuffer(bitBytes);
        zeroBits_ = reinterpret_cast<uint64_t*>(ownBits_.get());
    }
    chars_ = bytes_.get();
    // Piece by piece; the last read takes the rest of the stated size, so the reader ends
    // where one read of the whole table leaves it. A file that shrank meanwhile gives a
    // short piece, and nothing after it.
    held_ = 0;
    for (int64_t at = 0; at < avail; at += kIndexPiece) {
        const int64_t want = avail - at > kIndexPiece ? kIndexPiece : size - at;
        const int64_t got = reader.ReadInFile(reinterpret_cast<uint8_t*>(bytes_.get()) + at, static_cast<int32_t>(want));
        IndexZeros(static_cast<size_t>(at), static_cast<size_t>(got));
        held_ += got;
    }
    FinishZeroIndex();
}

bool CElfStringTable::Map(CElfReader& reader, int32_t size) {
    auto map = std::make_unique<CElfFileMap>();
    if (!reader.MapInFile(*map, size)) return false;
    size_ = size;
    held_ = static_cast<int64_t>(map->size());
    chars_ = reinterpret_cast<const char*>(map->data());
    map_ = std::move(map);
    return true;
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
