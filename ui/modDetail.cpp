/*
 * Produces the text for the detail box: a heading for the chosen row, followed where it applies by
 * a hex dump. RowDetail picks the record and its file offset, HexDumpAt reads that stretch from
 * disk, and HexDump formats it. The file is opened afresh on each dump, so the bytes are those on
 * disk at that moment, not values held in the editor. Failures become a short note or an empty
 * text; read errors do not reach the caller.
 */
#include "modDetail.h"

#include <kestrix/CElfEditor.h>
#include "CElfFile.h"
#include "modViewText.h"

#include <exception>

using namespace kestrix;

namespace modDetail {

std::string HexDump(const std::vector<uint8_t>& bytes, int32_t base) {
    static const char digits[] = "0123456789ABCDEF";
    const size_t n = bytes.size();
    std::string out;
    // A full row takes 77 characters: 8 for the address, 2 spaces, 48 for the bytes, 1 space, 16
    // for the text and 2 for the line break. The extra row covers a partial last one.
    out.reserve((n / 16 + 1) * 77);
    for (size_t r = 0; r < n; r += 16) {
        if (r) out += "\r\n";
        // Unsigned, so the shifts below bring in zeros. With base 0x40 the second row starts at
        // "00000050".
        const uint32_t pos = static_cast<uint32_t>(base) + static_cast<uint32_t>(r);
        for (int shift = 28; shift >= 0; shift -= 4) out += digits[(pos >> shift) & 0xF];
        out += "  ";
        for (size_t i = 0; i < 16; ++i) {
            if (r + i < n) {
                out += digits[bytes[r + i] >> 4];
                out += digits[bytes[r + i] & 0xF];
                out += ' ';
            } else {
                // Pads a short last row, keeping its text column under the others.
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

std::string HexDumpAt(const std::string& path, int32_t position, int32_t count) {
    if (position < 0) return "(not file-backed)";
    try {
        CElfFile file;
        file.Open(path, CElfFile::Mode::Read);
        const int64_t size = file.Size();
        if (position >= size) return "(offset past EOF)";
        // Summed in 64 bits, since position + count could overflow 32. At position 900 of a
        // 1000-byte file, a count of 256 shrinks to 100.
        if (static_cast<int64_t>(position) + count > size) count = static_cast<int32_t>(size - position);
        if (count <= 0) return {};
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        const size_t got = file.ReadAt(position, bytes.data(), bytes.size());
        file.Close();
        // A short read yields nothing rather than a dump with zeros in place of the unread bytes.
        if (got != bytes.size()) return {};
        return HexDump(bytes, position);
    } catch (const std::exception&) {
        return {};
    }
}

std::string RowDetail(const CElfEditor& editor, modViewText::ViewKind view, int row) {
    using modViewText::HexText;
    if (row < 0) return {};
    const size_t n = static_cast<size_t>(row);
    if (view == modViewText::ViewKind::Sections) {
        if (n >= editor.Sections.size()) return {};
        const CElfSection& sec = *editor.Sections[n];
        const std::string name(modViewText::ShownName(sec.NameView()));
        // Such a section occupies no bytes in the file, so dumping at its offset would show some
        // other content.
        if (!sec.HasFileData()) return name + "  (NOBITS / no file data)";
        return name + "  off=" + HexText(sec.sh_offset) + "  size=" + HexText(sec.sh_size) + "\r\n" +
               HexDumpAt(editor.LoadedFile, sec.sh_offset.LowPart(), kDumpBytes);
    }
    if (view == modViewText::ViewKind::ProgramHeaders) {
        if (n >= editor.Segments.size()) return {};
        const CElfSegment& seg = *editor.Segments[n];
        return seg.TypeName() + "  off=" + HexText(seg.p_offset) + "  filesz=" + HexText(seg.p_filesz) + "\r\n" +
               HexDumpAt(editor.LoadedFile, seg.p_offset.LowPart(), kDumpBytes);
    }
    if (view == modViewText::ViewKind::Problems) {
        // A warning about a section or segment shows that record as its own view would;
        // any other shows the warning whole.
        if (n >= editor.Warnings().size()) return {};
        const CElfWarning& w = editor.Warnings()[n];
        // Goes one level deep at most, as the section and segment branches never recurse. They
        // also check the warning's index, so one out of range gives an empty text.
        if (w.subject == CElfWarning::Subject::Section) return RowDetail(editor, modViewText::ViewKind::Sections, w.index);
        if (w.subject == CElfWarning::Subject::Segment)
            return RowDetail(editor, modViewText::ViewKind::ProgramHeaders, w.index);
        return w.Text();
    }
    return {};
}

}  // namespace modDetail
