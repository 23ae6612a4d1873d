#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Hexadecimal text of numbers and bytes, in the letter case each caller shows.
namespace kestrix::support {

enum class HexCase { Upper, Lower };

// The most digits a 64-bit value takes.
constexpr size_t kMostHexDigits = 16;

// The digits of value without leading zeros ("0" for zero) at out, which has room for
// kMostHexDigits characters; returns the end of what was written.
inline char* WriteHexDigits(char* out, uint64_t value, HexCase letters = HexCase::Upper) {
    char* const end = std::to_chars(out, out + kMostHexDigits, value, 16).ptr;
    if (letters == HexCase::Upper)
        for (char* p = out; p != end; ++p)
            if (*p >= 'a') *p = static_cast<char>(*p - 'a' + 'A');
    return end;
}

// The two digits of a byte at out; returns out + 2.
inline char* WriteHexByte(char* out, uint8_t byte, HexCase letters = HexCase::Upper) {
    const char ten = letters == HexCase::Upper ? 'A' : 'a';
    const auto digit = [ten](unsigned d) { return static_cast<char>(d < 10 ? '0' + d : ten + (d - 10)); };
    out[0] = digit(byte >> 4);
    out[1] = digit(byte & 15u);
    return out + 2;
}

// The low `width` digits of value (width at most kMostHexDigits), zeros first, at out;
// returns the end.
char* WriteHexFixed(char* out, uint64_t value, int width, HexCase letters = HexCase::Upper);

// WriteHexDigits as a string: "1F".
std::string HexDigits(uint64_t value, HexCase letters = HexCase::Upper);
// The same after "0x": "0x1F".
std::string Hex(uint64_t value, HexCase letters = HexCase::Upper);
// WriteHexFixed as a string: "0000001F" for width 8.
std::string HexFixed(uint64_t value, int width, HexCase letters = HexCase::Upper);
// Two digits a byte, separator between each two bytes: "7F 45 4C" with " ".
std::string HexBytes(std::span<const uint8_t> bytes, HexCase letters = HexCase::Upper,
                     std::string_view separator = {});

}  // namespace kestrix::support
