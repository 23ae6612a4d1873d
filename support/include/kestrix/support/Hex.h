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

namespace detail {
// The digits of each case, for the upper-case numbers std::to_chars does not make and for
// bytes, whose two digits are looked up.
inline constexpr char kHexDigits[2][17] = {"0123456789ABCDEF", "0123456789abcdef"};
inline const char* DigitsOf(HexCase letters) { return kHexDigits[letters == HexCase::Upper ? 0 : 1]; }
}  // namespace detail

// The digits of value without leading zeros ("0" for zero) at out, which has room for
// kMostHexDigits characters; returns the end of what was written. The lower-case digits
// are std::to_chars's; the upper-case ones are counted first, then written from the last
// back, as fast for the tables of millions of values the views and the dump write.
inline char* WriteHexDigits(char* out, uint64_t value, HexCase letters = HexCase::Upper) {
    if (letters == HexCase::Lower) return std::to_chars(out, out + kMostHexDigits, value, 16).ptr;
    const auto digits = static_cast<size_t>((64 - __builtin_clzll(value | 1) + 3) / 4);
    char* const end = out + digits;
    for (char* p = end; p != out; value >>= 4) *--p = detail::kHexDigits[0][value & 15];
    return end;
}

// The two digits of a byte at out; returns out + 2.
inline char* WriteHexByte(char* out, uint8_t byte, HexCase letters = HexCase::Upper) {
    const char* digits = detail::DigitsOf(letters);
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 15];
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
