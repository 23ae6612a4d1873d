#include "modViewText.h"

namespace kestrix::view::modViewText {

std::string_view ShownName(std::string_view name) {
    if (name.size() <= kMaxShownName) return name;
    size_t cut = kMaxShownName;
    // Up to three continuation bytes (10xxxxxx) before the cut belong to the character it splits.
    for (size_t back = 0; back < 3 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back) --cut;
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut = kMaxShownName;  // not UTF-8 there
    return name.substr(0, cut);
}

// "0x" and the upper-case digits without leading zeros, made in place (U64Value::ToText's digits).
std::string HexText(uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[18];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    return std::string(p, static_cast<size_t>(end - p));
}
std::string HexText(const U64Value* value) { return HexText(value ? value->Value() : uint64_t{0}); }
std::string HexText(const U64Value& value) { return HexText(value.Value()); }

std::string SignedHexText(int64_t value) {
    if (value >= 0) return HexText(static_cast<uint64_t>(value));
    std::string text(1, '-');
    return text += HexText(0 - static_cast<uint64_t>(value));
}

std::string Decimal(int32_t value) { return std::to_string(value); }

std::string ProblemCount(size_t count) {
    if (count == 0) return {};
    return std::to_string(count) + (count == 1 ? " problem" : " problems");
}

}  // namespace kestrix::view::modViewText
