/*
 * Formats file bytes as a hex and character dump. HexDumpAt turns a position and count into a
 * range that lies within the loaded file, and HexDump lays out the bytes.
 */
#include "modDetail.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/support/Hex.h>

namespace kestrix::view::modDetail {

std::string HexDump(const std::vector<uint8_t>& bytes, int32_t base) {
    const size_t n = bytes.size();
    std::string out;
    // A full line takes 8 + 2 + 48 + 1 + 16 = 75 characters, plus 2 for CR LF.
    out.reserve((n / 16 + 1) * 77);
    for (size_t r = 0; r < n; r += 16) {
        if (r) out += "\r\n";
        const uint32_t pos = static_cast<uint32_t>(base) + static_cast<uint32_t>(r);
        out += support::HexFixed(pos, 8);
        out += "  ";
        for (size_t i = 0; i < 16; ++i) {
            if (r + i < n) {
                char byte[3] = {0, 0, ' '};
                support::WriteHexByte(byte, bytes[r + i]);
                out.append(byte, sizeof byte);
            } else {
                // Blank columns keep a short last line's characters aligned with those above.
                out += "   ";
            }
        }
        out += ' ';
        for (size_t i = 0; i < 16 && r + i < n; ++i) {
            const uint8_t b = bytes[r + i];
            out += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
        }
    }
    return out;
}

std::string HexDumpAt(const CElfEditor& doc, int32_t position, int32_t count) {
    if (position < 0) return "(not file-backed)";
    if (!doc.isLoaded) return {};
    const int64_t size = doc.LoadedFileSize();
    if (position >= size) return "(offset past EOF)";
    // Added in 64 bits, so a large count cannot overflow: size 100, position 90, count 256 leaves
    // 10.
    if (static_cast<int64_t>(position) + count > size) count = static_cast<int32_t>(size - position);
    if (count <= 0) return {};
    return HexDump(doc.ReadBytes(position, static_cast<size_t>(count)), position);
}

}  // namespace kestrix::view::modDetail
