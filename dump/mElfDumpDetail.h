#pragma once

// The text routines of the JSON dump, exposed for the dump's own tests only.

#include <kestrix/U64Value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix {

namespace mElfDump::detail {

// The text as a JSON string literal. Backslash, double quote, CR, LF and tab get their
// two-character escapes; every other character below 0x20 becomes \u00xx. Bytes 0x80 and
// above pass unchanged, so names keep their bytes.
std::string JsonQuote(std::string_view text);

// "0x" and the value's lower-case hexadecimal digits without leading zeros; "0x0" for zero
// and for an absent value (null).
std::string JsonHexText(const U64Value* value);
inline std::string JsonHexText(const U64Value& value) { return JsonHexText(&value); }

// "key":value pairs: a signed decimal, a quoted hex text, a quoted string.
std::string JsonNum(std::string_view key, int32_t value);
std::string JsonHex(std::string_view key, const U64Value& value);
std::string JsonStr(std::string_view key, std::string_view text);

}  // namespace mElfDump::detail

}  // namespace kestrix
