#pragma once

#include "CFileMapModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {
class CElfEditor;
}  // namespace kestrix

namespace kestrix::view {

// The hex view of a whole file without any widget: rows of 16 bytes (or 32 or 64, as set) made on request from
// pages read through CElfEditor::ReadBytes and kept in a small cache, so a file of any size
// costs the same few pages; which structure owns each byte (header field, table entry,
// section, segment) and its kind for tinting, from the file map's spans; going to an offset
// or a virtual address; finding bytes forward and backward; copying a range as text.
class CHexRows {
public:
    using Kind = CFileMapModel::Kind;

    // The row widths offered: 16 bytes a row unless set otherwise, at most 64.
    static constexpr int kDefaultBytesPerRow = 16;
    static constexpr int kMaxBytesPerRow = 64;
    // A row width as offered: 32 and 64 as they are, anything else 16.
    static constexpr int ValidBytesPerRow(int bytes) { return bytes == 32 || bytes == 64 ? bytes : kDefaultBytesPerRow; }
    // The bytes one cached page holds, and how many pages are kept.
    static constexpr size_t kPageSize = 64 * 1024;
    static constexpr size_t kCachedPages = 16;
    // The bytes a search reads at a time; a match may cross from one block into the next.
    static constexpr size_t kSearchBlock = 4 * 1024 * 1024;
    // The longest byte string searched for.
    static constexpr size_t kMaxNeedle = 64 * 1024;
    // The longest text a copy makes; a larger selection is refused.
    static constexpr size_t kMaxCopyText = 64 * 1024 * 1024;
    // The characters of a row's hex text: its bytes as "XX" with a blank between, two after
    // every 8th (48 for 16 bytes).
    static constexpr int HexChars(int bytesPerRow) { return HexColumn(bytesPerRow - 1) + 2; }

    struct Row {
        int64_t offset = 0;
        int count = 0;   // the file's bytes in the row: the row's width, fewer in the last row
        int width = kDefaultBytesPerRow;
        std::array<uint8_t, kMaxBytesPerRow> bytes{};
    };

    // The innermost structure holding a byte: the ELF header, a header table entry or a
    // section; a gap when none does.
    struct Owner {
        Kind kind = Kind::Gap;
        // "ELF header: e_shoff", "program header [2] (LOAD): p_vaddr",
        // "header of section [5] \".data\": sh_addr", "section [5] \".data\" (PROGBITS)".
        std::string name;
        int32_t section = -1;  // the table position of the section whose bytes hold it
        int32_t segment = -1;  // that of the first segment whose file image holds it
    };

    enum class CopyFormat {
        Hex,     // "7F 45 4C 46 ...", a row's bytes a line
        CArray,  // "0x7f, 0x45, ...", a row's bytes a line
        Text,    // printable ASCII as it is, every other byte as '.'
    };

    CHexRows();
    ~CHexRows();
    CHexRows(const CHexRows&) = delete;
    CHexRows& operator=(const CHexRows&) = delete;

    // Shows the document's file as it was loaded (call again after another load); null or an
    // unloaded document shows no bytes.
    void SetDocument(std::shared_ptr<const CElfEditor> doc);
    const CElfEditor* Document() const { return doc_.get(); }

    int64_t FileSize() const { return size_; }
    // The bytes a row holds: 16, 32 or 64 (anything else is taken as 16).
    int BytesPerRow() const { return bytesPerRow_; }
    void SetBytesPerRow(int bytes);
    int64_t RowCount() const { return (size_ + bytesPerRow_ - 1) / bytesPerRow_; }
    Row RowAt(int64_t row) const;
    uint8_t ByteAt(int64_t offset) const;

    // The offset column: 8 upper-case hexadecimal digits, 16 for a file past 4 GiB.
    int OffsetDigits() const { return size_ > 0xFFFFFFFFLL ? 16 : 8; }
    std::string OffsetText(int64_t offset) const;
    // The row's hex text (HexChars(row.width) characters, blanks for bytes past the end) and its
    // characters (one for each byte of the file in the row).
    static std::string HexText(const Row& row);
    static std::string CharText(const Row& row);
    // Where byte i of a row starts in its hex text.
    static constexpr int HexColumn(int i) { return 3 * i + i / 8; }
    // The byte as the character column shows it: printable ASCII, else '.'.
    static char Printable(uint8_t b) { return b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.'; }

    // What owns the byte at offset, and the kind its cell is tinted with.
    Owner OwnerAt(int64_t offset) const;
    Kind KindAt(int64_t offset) const;
    // The hover text for a byte: its offset and owner, then every span of the file map that
    // holds it (overlapping structures and segments), one a line.
    std::string OwnerText(int64_t offset) const;
    // The span the file map draws for a section or segment, or null.
    const CFileMapModel::Span* RecordSpan(CFileMapModel::Record record, int32_t index) const;

    // Parses "7f 45 4c 46", "7f454c46" or "0x7f, 0x45": hexadecimal digit pairs, blanks and
    // commas between, "0x" before a group; a lone digit is one byte. False with a reason.
    static bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& out, std::string& error);
    // The first match starting at or after from (forward), or the last one starting before
    // from (backward); -1 when there is none or the needle is empty or too long.
    int64_t Find(const std::vector<uint8_t>& needle, int64_t from, bool forward) const;

    // The file offset of a virtual address, through the engine's translation; false with a
    // reason when no PT_LOAD segment's file image holds it.
    bool OffsetOfAddress(uint64_t va, int64_t& offset, std::string& error) const;

    // [start, start + size) as text in the format; false with a reason when the range is
    // empty, leaves the file or would make more than kMaxCopyText characters.
    bool CopyText(int64_t start, int64_t size, CopyFormat format, std::string& out, std::string& error) const;

private:
    // The cached page holding offset (read on first use); null past the end of the file.
    const std::vector<uint8_t>* Page(int64_t offset) const;
    void BuildOwners();
    // The names of the fields of a header or table entry, at a position inside it.
    std::string FieldName(Kind kind, int64_t offset, int32_t& entry) const;

    struct CachedPage {
        int64_t start = -1;
        uint64_t used = 0;  // the use clock when last read, for dropping the oldest
        std::vector<uint8_t> bytes;
    };
    // A stretch of bytes [start, end) whose innermost owner is spans[span].
    struct Piece {
        uint64_t start, end;
        size_t span;
    };
    struct FieldPlace {
        uint32_t offset, size;
        const char* name;
    };

    std::shared_ptr<const CElfEditor> doc_;
    int64_t size_ = 0;
    int bytesPerRow_ = kDefaultBytesPerRow;
    CFileMapModel map_;
    std::vector<Piece> pieces_;  // in order of start, disjoint
    std::vector<FieldPlace> headerFields_, segmentFields_, sectionFields_;
    mutable std::vector<CachedPage> pages_;
    mutable uint64_t clock_ = 0;
};

}  // namespace kestrix::view
