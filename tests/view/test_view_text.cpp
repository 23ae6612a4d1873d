// The views' text functions, without a window: the hex dump, list copy, padding,
// display decoding and the number formats of the views.
#include "CSymbolRows.h"
#include "CTableSource.h"
#include "ElfBuilder.h"
#include "modDetail.h"
#include "modDisplayText.h"
#include "modListCopy.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/CElfSymbol.h>
#include "modViewText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

using namespace kestrix;
using namespace kestrix::view;

namespace {

using modDetail::HexDump;
using modDetail::HexDumpAt;
using modListCopy::ListViewPieces;
using modListCopy::ListViewToText;
using modListCopy::PadText;

std::string Tab(const std::string& cell, size_t width) { return cell + std::string(width - cell.size(), ' ') + "\t"; }

TEST(HexDump, WorkedExampleLine) {
    std::vector<uint8_t> bytes = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(HexDump(bytes, 0), "00000000  7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00  .ELF............");
    EXPECT_EQ(HexDump(bytes, 0).size(), 75u);
}

TEST(HexDump, RowsCharactersAndAbsolutePositions) {
    // 0x1F, 0x7F and 0xFF are dots; a space and the printable ends 0x21 and 0x7E show as themselves.
    const std::vector<uint8_t> bytes = {0x1F, 0x20, 0x21, 0x7E, 0x7F, 0xFF, 'a', 'a', 'a', 'a', 'a',
                                        'a',  'a',  'a',  'a',  'a',  0x00, 'z', 0xAB};
    const std::string dump = HexDump(bytes, 0x7FFFFFF0);
    EXPECT_EQ(dump,
              "7FFFFFF0  1F 20 21 7E 7F FF 61 61 61 61 61 61 61 61 61 61  . !~..aaaaaaaaaa\r\n"
              "80000000  00 7A AB " + std::string(13 * 3, ' ') + " .z.");
}

TEST(HexDump, TenBytesMakeOneShortRow) {
    std::vector<uint8_t> bytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(HexDump(bytes, 0x20), "00000020  30 31 32 33 34 35 36 37 38 39" + std::string(6 * 3 + 1, ' ') +
                                        " 0123456789");
}

TEST(HexDumpAt, LimitsAndMessages) {
    // A small file with 300 bytes of section data after its header.
    test::ElfImage img({true, true});
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
    img.AddSection(".data", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_WRITE, .addralign = 1}, data);
    const std::vector<uint8_t> bytes = img.Build();
    test::TempFile f(bytes);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    const auto size = static_cast<int32_t>(bytes.size());

    EXPECT_EQ(HexDumpAt(doc, -1, 256), "(not file-backed)");
    EXPECT_EQ(HexDumpAt(doc, size, 256), "(offset past EOF)");
    EXPECT_EQ(HexDumpAt(doc, size + 700, 256), "(offset past EOF)");
    EXPECT_EQ(HexDumpAt(doc, 0, 0), "");
    EXPECT_EQ(HexDumpAt(CElfEditor(), 0, 256), "");
    EXPECT_EQ(HexDumpAt(doc, size - 10, 256), HexDump(std::vector<uint8_t>(bytes.end() - 10, bytes.end()), size - 10));

    // 256 bytes from the start: 16 full lines, the last at 0xF0, no break after it.
    const std::string full = HexDumpAt(doc, 0, 256);
    EXPECT_EQ(full, HexDump(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 256), 0));
    EXPECT_EQ(full.size(), 16 * 75 + 15 * 2u);
    EXPECT_EQ(full.substr(full.size() - 75, 10), "000000F0  ");
    EXPECT_NE(full.back(), '\n');
}

TEST(PadText, FillsNeverCuts) {
    struct Case {
        std::string value;
        size_t width;
        char fill;
        bool right;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"ab", 5, ' ', true, "ab   "},   {"ab", 5, '0', false, "000ab"}, {"abcde", 5, ' ', true, "abcde"},
        {"abcdef", 3, ' ', true, "abcdef"}, {"", 2, '-', true, "--"},    {"\xCF\x80", 3, ' ', true, "\xCF\x80  "},
    };
    for (const Case& c : cases) EXPECT_EQ(PadText(c.value, c.width, c.fill, c.right), c.want) << c.value;
}

// A list given by its captions, rows and selected rows.
struct FakeList : CTableSource {
    std::vector<std::string> captions;
    std::vector<std::vector<std::string>> rows;
    std::set<size_t> selected;
    int ColumnCount() const override { return static_cast<int>(captions.size()); }
    std::string Caption(int k) const override { return captions[static_cast<size_t>(k)]; }
    size_t RowCount() const override { return rows.size(); }
    std::string Cell(size_t r, int k) const override {
        const auto& row = rows[r];
        return static_cast<size_t>(k) < row.size() ? row[static_cast<size_t>(k)] : std::string();
    }
    bool IsSelected(size_t r) const override { return selected.count(r) != 0; }
};

TEST(ListViewToText, WorkedExample) {
    FakeList lv;
    lv.captions = {"Name", "Address", "Size"};
    lv.rows = {{".text", "00401000", "1A0"}};
    EXPECT_EQ(ListViewToText(lv),
              "Name   \tAddress   \tSize  \t\r\n" + std::string(50, '-') + "\r\n.text  \t00401000  \t1A0   \t");
}

TEST(ListViewToText, SelectionHeaderAndPadding) {
    FakeList lv;
    lv.captions = {"N", "Value"};
    lv.rows = {{"a", "x"}, {"bbbbbbbb", "yy"}, {"cc", "zzz"}, {"d"}};
    const std::string rule = std::string(50, '-');

    // No row selected: the header and the rule only.
    EXPECT_EQ(ListViewToText(lv, {.selectedOnly = true}), Tab("N", 3) + Tab("Value", 7) + "\r\n" + rule);

    // Rows 0 and 2 selected: in list order, widths measured over the header and those rows only.
    lv.selected = {2, 0};
    EXPECT_EQ(ListViewToText(lv, {.selectedOnly = true}), Tab("N", 4) + Tab("Value", 7) + "\r\n" + rule + "\r\n" +
                                                         Tab("a", 4) + Tab("x", 7) + "\r\n" + Tab("cc", 4) +
                                                         Tab("zzz", 7));
    // The whole table measures row 1 as well; a missing cell is empty.
    EXPECT_EQ(ListViewToText(lv, {.header = false}), Tab("a", 10) + Tab("x", 5) + "\r\n" + Tab("bbbbbbbb", 10) +
                                                          Tab("yy", 5) + "\r\n" + Tab("cc", 10) + Tab("zzz", 5) +
                                                          "\r\n" + Tab("d", 10) + Tab("", 5));

    // autoPad false: every width is 0, so short cells fill to 2 and longer ones stay.
    EXPECT_EQ(ListViewToText(lv, {.selectedOnly = true, .header = false, .padded = false}), "a \tx \t\r\ncc\tzzz\t");

    // One line without a header carries no CR LF and still ends in a tab.
    lv.selected = {1};
    EXPECT_EQ(ListViewToText(lv, {.selectedOnly = true, .header = false}), Tab("bbbbbbbb", 10) + Tab("yy", 4));

    // No header and no row copied: nothing at all.
    lv.selected.clear();
    EXPECT_EQ(ListViewToText(lv, {.selectedOnly = true, .header = false}), "");
    FakeList empty;
    EXPECT_EQ(ListViewToText(empty, {.header = false}), "");
    EXPECT_EQ(ListViewToText(empty), "\r\n" + rule);
}

// A list whose first column writes its cells in place where the copy offers room, as the
// number columns of record views do.
struct WrittenList : FakeList {
    void VisitRow(size_t r, int columns, CCellSink& sink) const override {
        for (int k = 0; k < columns; ++k) {
            const std::string text = Cell(r, k);
            char* room = k == 0 ? sink.Room(k, modViewText::kMostWritten) : nullptr;
            if (room) {
                std::memcpy(room, text.data(), text.size());
                sink.Written(k, text.size());
            } else {
                sink(k, text);
            }
        }
    }
};

// The pieces of a long list, made on threads into buffers that are reused, join into the
// same text as the list made line by line: cells shorter than those they replace leave no
// trace, and rows with a cell of other characters (made whole) may fall anywhere.
TEST(ListViewPieces, SameTextAsLineByLine) {
    for (const size_t count : {size_t{5000}, size_t{40000}}) {
        WrittenList lv;
        lv.captions = {"Number", "Run", "Name"};
        for (size_t r = 0; r < count; ++r) {
            char number[24];
            std::snprintf(number, sizeof number, "0x%zX", (r * 7919) % (r % 3 == 0 ? 0x10 : 0x1000000));
            const std::string name = r % 97 == 0 ? "caf\xC3\xA9" : r % 5 == 0 ? "" : "abc";
            lv.rows.push_back({number, std::string(r % 13, 'x'), name});
        }
        std::string pieces;
        ListViewPieces(lv, true, true, "\r\n", [&](std::string_view piece) { pieces += piece; });
        const std::string lines = ListViewToText(lv) + "\r\n";
        // Where the texts first differ, shown around that place (the whole texts are large).
        const size_t at = static_cast<size_t>(std::mismatch(pieces.begin(), pieces.end(), lines.begin(), lines.end()).first -
                                              pieces.begin());
        EXPECT_EQ(pieces.size(), lines.size()) << count << " rows";
        EXPECT_EQ(pieces.substr(at, 80), lines.substr(at, 80)) << count << " rows, at byte " << at;
    }
}

TEST(ListViewToText, CharactersNotBytesAndLatin1Names) {
    FakeList lv;
    lv.captions = {"Name"};
    // "π" is one character in two bytes; "caf\xE9" is not UTF-8, so four Latin-1 characters.
    lv.rows = {{"\xCF\x80"}, {"caf\xE9"}};
    EXPECT_EQ(ListViewToText(lv, {.header = false}), "\xCF\x80     \t\r\ncaf\xC3\xA9  \t");
}

TEST(DisplayText, Utf8OrLatin1) {
    EXPECT_TRUE(modDisplayText::IsValidUtf8("plain"));
    EXPECT_TRUE(modDisplayText::IsValidUtf8("\xE2\x82\xAC\xF0\x9F\x98\x80"));
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"})
        EXPECT_FALSE(modDisplayText::IsValidUtf8(bad)) << bad;
    EXPECT_EQ(modDisplayText::ToUtf8("\xCF\x80"), "\xCF\x80");
    EXPECT_EQ(modDisplayText::ToUtf8("a\xE9\x80"), "a\xC3\xA9\xC2\x80");
    EXPECT_EQ(modDisplayText::Utf8Length("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(ViewText, NumberFormats) {
    EXPECT_EQ(modViewText::HexText(nullptr), "0x0");
    EXPECT_EQ(modViewText::HexText(U64Value::Of(0)), "0x0");
    EXPECT_EQ(modViewText::HexText(U64Value::Of(0xFFFFFFFF00000ABCull)), "0xFFFFFFFF00000ABC");
    CElfSymbol sym;
    sym.index = 7;
    sym.st_shndx = 0xFFF1;
    sym.st_info = 0x21;
    sym.st_value = U64Value::Of(0x10);
    using F = SymbolField;
    const std::pair<F, std::string> want[] = {{F::Index, "7"},    {F::Value, "0x10"},    {F::Size, "0x0"},
                                              {F::Bind, "WEAK"},  {F::Type, "OBJECT"},   {F::Shndx, "65521"},
                                              {F::Name, "n"}};
    for (const auto& [field, text] : want) EXPECT_EQ(CSymbolRows::FieldText(sym, "n", field), text);

    // The forms written in place, at the edges of their digit counts.
    char out[modViewText::kMostWritten];
    const auto written = [&](size_t n) { return std::string(out, n); };
    for (const auto& [value, text] : std::vector<std::pair<uint64_t, std::string>>{
             {0, "0x0"}, {0xF, "0xF"}, {0x10, "0x10"}, {0x8000000000000000ull, "0x8000000000000000"},
             {UINT64_MAX, "0xFFFFFFFFFFFFFFFF"}})
        EXPECT_EQ(written(modViewText::WriteHex(value, out)), text);
    EXPECT_EQ(written(modViewText::WriteSignedHex(-1, out)), "-0x1");
    EXPECT_EQ(written(modViewText::WriteSignedHex(INT64_MIN, out)), "-0x8000000000000000");
    EXPECT_EQ(modViewText::SignedHexText(INT64_MIN), "-0x8000000000000000");
    for (const auto& [value, text] : std::vector<std::pair<uint64_t, std::string>>{
             {0, "0"}, {9, "9"}, {10, "10"}, {UINT64_MAX, "18446744073709551615"}})
        EXPECT_EQ(written(modViewText::WriteDecimal(value, out)), text);
}

TEST(ViewText, NamesShowCutAfter4097BytesAtACharactersStart) {
    const std::string x(4096, 'x');
    struct Case {
        std::string name;
        size_t shown;
    };
    const std::vector<Case> cases = {
        {"printf", 6},
        {x + "y", 4097},
        {x + std::string(5000, 'y'), 4097},
        {x + "\xC3\xA9tail", 4096},                    // a two-byte character across the cut
        {x.substr(2) + "\xF0\x9F\x98\x80tail", 4094},  // a four-byte one
        {x + "\xC3\xA9", 4096},
        {x.substr(3) + std::string(8, '\x80'), 4097},  // no character starts nearby: cut at the byte
    };
    for (const Case& c : cases) {
        const std::string_view shown = modViewText::ShownName(c.name);
        EXPECT_EQ(shown.size(), c.shown) << c.name.size();
        EXPECT_EQ(shown, std::string_view(c.name).substr(0, c.shown));
    }
}

}  // namespace
