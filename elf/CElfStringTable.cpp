#include "CElfStringTable.h"

#include "CElfReader.h"

#include <cstring>

void CElfStringTable::Read(CElfReader& reader, int32_t size) {
    bytes_ = reader.RawBytesInFile(size);
    size_ = size > 0 ? size : 0;
}

std::string CElfStringTable::At(int64_t offset) const {
    if (offset < 0 || offset >= size_ || offset >= static_cast<int64_t>(bytes_.size())) return {};
    const char* start = bytes_.data() + offset;
    size_t left = bytes_.size() - static_cast<size_t>(offset);
    const void* zero = std::memchr(start, 0, left);
    return std::string(start, zero ? static_cast<size_t>(static_cast<const char*>(zero) - start) : left);
}
