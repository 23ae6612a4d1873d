#pragma once

#include <kestrix/U64Value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix::view {

// The number and name forms every view shows. Byte texts as the engine holds them; no
// display decoding.
namespace modViewText {

// The most bytes of a name from the file that the views show, as many as the dynamic section's
// strings keep. Only hostile files hold longer names (thousands of records can name one huge
// string); cut, they cost every cell, sort, filter and copy a bounded amount.
inline constexpr size_t kMaxShownName = 4097;
// The name as the views show it: cut after kMaxShownName bytes, back at the start of a UTF-8
// sequence when the cut would split one.
std::string_view ShownName(std::string_view name);

// "0x0" without a value, otherwise "0x" and the value's hexadecimal text.
std::string HexText(const kestrix::U64Value* value);
std::string HexText(const kestrix::U64Value& value);
// A plain 64-bit value in the same form, and a signed one as "0x..." or "-0x...".
std::string HexText(uint64_t value);
std::string SignedHexText(int64_t value);
// The same forms written to out, which has room for kMostWritten characters; each returns
// the characters written (no terminating zero).
inline constexpr size_t kMostWritten = 24;
size_t WriteHex(uint64_t value, char* out);
size_t WriteSignedHex(int64_t value, char* out);
size_t WriteDecimal(uint64_t value, char* out);
// A signed 32-bit decimal, as record indexes and numbers show.
std::string Decimal(int32_t value);

// What the file line adds for count warnings: "" for none, "1 problem", "3 problems".
std::string ProblemCount(size_t count);

}  // namespace modViewText

}  // namespace kestrix::view
