#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix {

// An unsigned 64-bit integer with 32-bit halves: every address, offset and size
// that ELF64 widens to 64 bits is held as one, in both ELF classes.
class U64Value {
public:
    U64Value() = default;
    static U64Value Of(uint64_t v) {
        U64Value r;
        r.value_ = v;
        return r;
    }

    // Bits 63..32 and 31..0 as signed 32-bit bit patterns.
    int32_t HighPart() const { return static_cast<int32_t>(static_cast<uint32_t>(value_ >> 32)); }
    int32_t LowPart() const { return static_cast<int32_t>(static_cast<uint32_t>(value_)); }
    // Sets the value to high * 2^32 + low, both taken as unsigned bit patterns.
    void SetParts(int32_t high, int32_t low) {
        value_ = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    }

    // Both wrap modulo 2^64; neither operand changes.
    U64Value Plus(const U64Value& other) const { return Of(value_ + other.value_); }
    U64Value Minus(const U64Value& other) const { return Of(value_ - other.value_); }
    bool IsLessThan(const U64Value& other) const { return value_ < other.value_; }
    bool IsAtLeast(const U64Value& other) const { return value_ >= other.value_; }
    bool IsZero() const { return value_ == 0; }

    // Upper-case hexadecimal digits, no leading zeros ("0" for zero), no grouping.
    std::string ToText() const;
    // Optional 0x/0X prefix, either letter case, blanks around the number and grave
    // accents between digits, 1 to 16 significant digits. On failure the value is left
    // unchanged and false is returned.
    bool FromText(std::string_view text);
    // The same, for hosts that pass a mode: there is one form, so the mode is not read.
    std::string ToText(int /*mode*/) const { return ToText(); }
    bool FromText(std::string_view text, int /*mode*/) { return FromText(text); }

    uint64_t Value() const { return value_; }
    bool operator==(const U64Value& other) const = default;

private:
    uint64_t value_ = 0;
};

}  // namespace kestrix
