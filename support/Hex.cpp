#include <kestrix/support/Hex.h>

#include <algorithm>

namespace kestrix::support {

char* WriteHexFixed(char* out, uint64_t value, int width, HexCase letters) {
    if (width <= 0) return out;
    const auto w = static_cast<size_t>(std::min<int>(width, kMostHexDigits));
    if (w < kMostHexDigits) value &= (uint64_t{1} << (4 * w)) - 1;  // only the digits that fit
    char digits[kMostHexDigits];
    const auto n = static_cast<size_t>(WriteHexDigits(digits, value, letters) - digits);
    out = std::fill_n(out, w - n, '0');
    return std::copy_n(digits, n, out);
}

std::string HexDigits(uint64_t value, HexCase letters) {
    char buf[kMostHexDigits];
    return std::string(buf, WriteHexDigits(buf, value, letters));
}

std::string Hex(uint64_t value, HexCase letters) {
    char buf[2 + kMostHexDigits] = {'0', 'x'};
    return std::string(buf, WriteHexDigits(buf + 2, value, letters));
}

std::string HexFixed(uint64_t value, int width, HexCase letters) {
    char buf[kMostHexDigits];
    return std::string(buf, WriteHexFixed(buf, value, width, letters));
}

std::string HexBytes(std::span<const uint8_t> bytes, HexCase letters, std::string_view separator) {
    std::string out;
    if (bytes.empty()) return out;
    out.resize(bytes.size() * (2 + separator.size()) - separator.size());
    char* p = out.data();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) p = std::copy(separator.begin(), separator.end(), p);
        p = WriteHexByte(p, bytes[i], letters);
    }
    return out;
}

}  // namespace kestrix::support
