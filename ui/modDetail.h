#pragma once

#include "modViewText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {
class CElfEditor;
}  // namespace kestrix

// The detail pane's texts: a record's summary line and a hexadecimal dump of the file
// at its offset, read from disk at the moment of asking.
namespace modDetail {

// The bytes shown under a record, whatever its size.
inline constexpr int32_t kDumpBytes = 256;

// Sixteen bytes a line: the absolute position (8 hex digits), two spaces, 16 three-character
// byte columns, one space, the printable characters ("." for others); lines joined by CR LF.
std::string HexDump(const std::vector<uint8_t>& bytes, int32_t base);

// Up to count bytes of the file at position, dumped; "(not file-backed)" for a negative
// position, "(offset past EOF)" at or beyond the end, "" when nothing can be read.
std::string HexDumpAt(const std::string& path, int32_t position, int32_t count);

// The text for a row (0-based, in table order) of a view: a summary line and the dump for
// "Sections" and "Program Headers"; in "Problems", that of the record a warning names, or the
// warning itself; the empty text for every other view.
std::string RowDetail(const kestrix::CElfEditor& editor, modViewText::ViewKind view, int row);

}  // namespace modDetail
