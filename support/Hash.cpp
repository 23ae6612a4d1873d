#include <kestrix/support/Hash.h>

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace kestrix::support {

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t n) {
    // zlib takes a length of 32 bits: a longer run goes in pieces.
    uLong c = crc;
    while (n > 0) {
        const size_t piece = std::min<size_t>(n, std::numeric_limits<uInt>::max());
        c = crc32(c, bytes, static_cast<uInt>(piece));
        bytes += piece;
        n -= piece;
    }
    return static_cast<uint32_t>(c);
}

}  // namespace kestrix::support
