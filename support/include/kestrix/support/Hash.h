#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrix::support {

// The GNU hash of a symbol or library name (DT_GNU_HASH tables, the loader's cache).
constexpr uint32_t GnuHash(std::string_view name) {
    uint32_t h = 5381;
    for (const char c : name) h = h * 33 + static_cast<uint8_t>(c);
    return h;
}

// The System V ELF hash of a name (DT_HASH tables, vna_hash and vd_hash).
constexpr uint32_t SysvHash(std::string_view name) {
    uint32_t h = 0;
    for (const char c : name) {
        h = (h << 4) + static_cast<uint8_t>(c);
        const uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

// The CRC-32 of IEEE 802.3 (as .gnu_debuglink records it), continued from crc over n bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t n);

}  // namespace kestrix::support
