#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "MemoryHints.h"

namespace kestrix {

class CElfReader;

// A string table read from the file as one block. Only the part of the block that lies
// inside the file is held in memory; the rest of the stated size reads as zero bytes,
// so a hostile size never allocates more than the file can supply.
class CElfStringTable {
public:
    CElfStringTable() = default;
    // Reads size bytes at the reader's current position.
    void Read(CElfReader& reader, int32_t size);

    // The bytes from offset up to the first zero byte or the end of the table; empty
    // when offset is negative or past the last byte.
    std::string At(int64_t offset) const { return At(offset, SIZE_MAX); }
    // The same, cut after maxLen bytes.
    std::string At(int64_t offset, size_t maxLen) const;
    bool empty() const { return size_ <= 0; }
    int64_t size() const { return size_; }
    // The number of the table's bytes that lie inside the file.
    int64_t held() const { return held_; }

private:
    std::unique_ptr<char[], MemoryHints::FreeDeleter> bytes_;  // the part of the table inside the file
    int64_t held_ = 0;               // its length
    int64_t size_ = 0;               // the table's stated size
};

}  // namespace kestrix
