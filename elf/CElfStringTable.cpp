#include "CElfStringTable.h"

#include "CElfReader.h"
#include "CheckedMath.h"
#include "MemoryHints.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kestrix {

void CElfStringTable::Read(CElfReader& reader, int32_t size) {
    // The buffer is left uninitialised: only the bytes read are ever looked at.
    const int64_t avail = CheckedMath::BytesInFile(reader.pos(), size, reader.FileSize());
    bytes_ = avail > 0 ? MemoryHints::AllocateBuffer(static_cast<size_t>(avail)) : nullptr;
    if (avail > 0 && !bytes_) throw std::bad_alloc();
    held_ = reader.ReadInFile(reinterpret_cast<uint8_t*>(bytes_.get()), size);
    size_ = size > 0 ? size : 0;
}

size_t CElfStringTable::LongNameLength(int64_t offset) const {
    const size_t held = static_cast<size_t>(held_);
    const size_t chunks = (held + kChunk - 1) / kChunk;
    if (nextZero_.empty()) {
        nextZero_.resize(chunks);
        uint32_t next = static_cast<uint32_t>(held);
        for (size_t c = chunks; c-- > 0;) {
            const char* start = bytes_.get() + c * kChunk;
            const void* zero = std::memchr(start, 0, std::min(kChunk, held - c * kChunk));
            if (zero) next = static_cast<uint32_t>(static_cast<const char*>(zero) - bytes_.get());
            nextZero_[c] = next;
        }
    }
    // The first zero at or after offset: inside offset's own chunk, or the next chunk's entry.
    const size_t at = static_cast<size_t>(offset), chunk = at / kChunk;
    const size_t chunkEnd = std::min(held, (chunk + 1) * kChunk);
    const void* zero = std::memchr(bytes_.get() + at, 0, chunkEnd - at);
    if (zero) return static_cast<size_t>(static_cast<const char*>(zero) - (bytes_.get() + at));
    const size_t end = chunk + 1 < chunks ? nextZero_[chunk + 1] : held;
    return end - at;
}

}  // namespace kestrix
