/*
 * Builds the text of numbers and names for view cells. The Write functions fill a caller's buffer
 * and return a length, while HexText and SignedHexText run them on a stack buffer and copy out
 * just that many characters.
 */
#include "modViewText.h"

#include <kestrix/support/Hex.h>

namespace kestrix::view::modViewText {

std::string_view ShownName(std::string_view name) {
    if (name.size() <= kMaxShownName) return name;
    // name[cut] is the first byte dropped, and it exists because the name is longer than the
    // limit. If it starts a character, the cut stays.
    size_t cut = kMaxShownName;
    // Up to three continuation bytes (10xxxxxx) before the cut belong to the character it splits.
    for (size_t back = 0; back < 3 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back) --cut;
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut = kMaxShownName;  // not UTF-8 there
    return name.substr(0, cut);
}

// "0x" and the upper-case digits without leading zeros, made in place (U64Value::ToText's digits).
size_t WriteHex(uint64_t value, char* out) {
    out[0] = '0';
    out[1] = 'x';
    return static_cast<size_t>(support::WriteHexDigits(out + 2, value) - out);
}

size_t WriteSignedHex(int64_t value, char* out) {
    if (value >= 0) return WriteHex(static_cast<uint64_t>(value), out);
    out[0] = '-';
    // Negating as unsigned is defined even for the smallest int64_t, whose magnitude has no
    // positive int64_t.
    return 1 + WriteHex(0 - static_cast<uint64_t>(value), out + 1);
}

size_t WriteDecimal(uint64_t value, char* out) {
    // Counted first because digits come out last to first: 305 counts 3, then stores 5, 0, 3
    // backwards. Zero keeps one digit.
    size_t digits = 1;
    for (uint64_t rest = value; rest >= 10; rest /= 10) ++digits;
    for (char* p = out + digits; p != out; value /= 10) *--p = static_cast<char>('0' + value % 10);
    return digits;
}

std::string HexText(uint64_t value) {
    char buf[kMostWritten];
    return std::string(buf, WriteHex(value, buf));
}
std::string HexText(const U64Value* value) { return HexText(value ? value->Value() : uint64_t{0}); }
std::string HexText(const U64Value& value) { return HexText(value.Value()); }

std::string SignedHexText(int64_t value) {
    char buf[kMostWritten];
    return std::string(buf, WriteSignedHex(value, buf));
}

std::string Decimal(int32_t value) { return std::to_string(value); }

std::string ProblemCount(size_t count) {
    if (count == 0) return {};
    return std::to_string(count) + (count == 1 ? " problem" : " problems");
}

}  // namespace kestrix::view::modViewText
