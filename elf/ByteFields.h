#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrix {

// Fields of a block of file bytes already read (CElfEditor::ReadBytes), in the file's byte
// order: a field that runs past the end of the block reads as 0, as bytes past the end of
// the file do, so decoders of hostile tables need no check before each read.
struct ByteFields {
    const uint8_t* p = nullptr;
    size_t n = 0;
    bool le = true;

    ByteFields() = default;
    ByteFields(const std::vector<uint8_t>& bytes, bool little) : p(bytes.data()), n(bytes.size()), le(little) {}
    ByteFields(const uint8_t* data, size_t size, bool little) : p(data), n(size), le(little) {}

    // The unsigned value of width bytes (1, 2, 4 or 8) at off.
    uint64_t U(size_t off, int width) const {
        if (off > n || static_cast<size_t>(width) > n - off) return 0;
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | p[off + (le ? width - 1 - i : i)];
        return v;
    }
    uint16_t U16(size_t off) const { return static_cast<uint16_t>(U(off, 2)); }
    uint32_t U32(size_t off) const { return static_cast<uint32_t>(U(off, 4)); }
    uint64_t U64(size_t off) const { return U(off, 8); }
    // The bytes from off on, at most len of them, ending at the block's end.
    ByteFields Sub(size_t off, size_t len) const {
        if (off >= n) return {p + n, 0, le};
        return {p + off, std::min(len, n - off), le};
    }
    // The zero-terminated text at off, ending at the block's end when no zero follows.
    std::string_view Text(size_t off) const {
        if (off >= n) return {};
        const auto* start = reinterpret_cast<const char*>(p + off);
        return {start, static_cast<size_t>(std::find(start, start + (n - off), '\0') - start)};
    }
};

}  // namespace kestrix
