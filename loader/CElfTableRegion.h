#pragma once

#include <kestrix/CElfBytes.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

class CElfEditor;

// A table of a loaded file as the symbol index reads it, through the document's byte source:
// in place in the file's map when the program opted in to mapped reads, else on demand in
// chunks, so that the lookups into a large library read only the parts of its tables they
// touch. Either way every range passes the byte source's one bounds check. The chunks are
// shared by the binding's threads.
class CElfTableRegion {
public:
    static constexpr uint64_t kChunk = 16384;
    // mapped: whether the document's ranges are handed out in place.
    void Read(const CElfEditor& doc, bool mapped, uint64_t offset, uint64_t size);
    uint64_t size() const { return size_; }
    // n bytes at at (n <= 32), in place when they lie in the map or in one chunk, else copied
    // into scratch; null when they pass the region's end.
    const uint8_t* At(uint64_t at, uint64_t n, uint8_t* scratch) const {
        if (at > size_ || n > size_ - at) return nullptr;
        if (base_) return base_ + at;
        const uint64_t c = at / kChunk;
        if ((at + n - 1) / kChunk == c) return Chunk(c) + (at - c * kChunk);
        for (uint64_t k = 0; k < n; ++k) scratch[k] = Chunk((at + k) / kChunk)[(at + k) % kChunk];
        return scratch;
    }
    // The zero-terminated string at at, as a view that lives as long as the region; empty
    // when no zero byte ends it.
    std::string_view String(uint64_t at) const;
    // Whether String(at) is empty, found without reading the string to its end where the
    // region is mapped: a string is cut off (and so empty) only when no zero byte follows it.
    bool EmptyString(uint64_t at) const {
        if (!base_) return String(at).empty();
        return at >= size_ || base_[at] == 0 || at >= lastZero_;
    }
    // Whether the string at at is name: in the map, its bytes compared in place without
    // finding its end.
    bool StringIs(uint64_t at, std::string_view name) const {
        if (!base_) return String(at) == name;
        if (at >= size_ || name.size() >= size_ - at) return false;
        const uint8_t* p = base_ + at;
        return p[name.size()] == 0 && std::memcmp(p, name.data(), name.size()) == 0;
    }

private:
    const uint8_t* Chunk(uint64_t c) const;

    const CElfEditor* doc_ = nullptr;
    uint64_t offset_ = 0, size_ = 0;
    CElfBytes whole_;                // mapped: the region in place
    const uint8_t* base_ = nullptr;  // its bytes, or null when read in chunks
    uint64_t lastZero_ = 0;          // mapped: one past the last zero byte, 0 when none
    std::unique_ptr<std::atomic<const uint8_t*>[]> chunks_;
    // Held by pointer, so that growing the lists moves no bytes handed out.
    mutable std::vector<std::unique_ptr<CElfBytes>> held_;
    mutable std::vector<std::unique_ptr<std::vector<uint8_t>>> padded_;  // chunks the file holds in part
    mutable std::vector<std::unique_ptr<std::string>> spans_;
    mutable std::mutex lock_;
};

}  // namespace kestrix
