#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {
class CElfEditor;
}  // namespace kestrix

namespace kestrix::view {

// The detail pane's hexadecimal dump of the file's bytes under a record.
namespace modDetail {

// The bytes shown under a record, whatever its size.
inline constexpr int32_t kDumpBytes = 256;

// Sixteen bytes a line: the absolute position (8 hex digits), two spaces, 16 three-character
// byte columns, one space, the printable characters ("." for others); lines joined by CR LF.
std::string HexDump(const std::vector<uint8_t>& bytes, int32_t base);

// Up to count bytes of the loaded file at position, dumped; "(not file-backed)" for a negative
// position, "(offset past EOF)" at or beyond the end, "" when nothing is loaded or count is 0.
std::string HexDumpAt(const kestrix::CElfEditor& doc, int32_t position, int32_t count);

}  // namespace modDetail

}  // namespace kestrix::view
