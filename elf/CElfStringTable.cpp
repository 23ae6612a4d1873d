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

std::string CElfStringTable::At(int64_t offset, size_t maxLen) const {
    if (offset < 0 || offset >= size_ || offset >= held_) return {};
    const char* start = bytes_.get() + offset;
    size_t left = std::min(static_cast<size_t>(held_ - offset), maxLen);
    const void* zero = std::memchr(start, 0, left);
    return std::string(start, zero ? static_cast<size_t>(static_cast<const char*>(zero) - start) : left);
}

}  // namespace kestrix
