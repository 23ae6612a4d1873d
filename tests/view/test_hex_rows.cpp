// The hex view's rows without a widget: row texts, the owner of every kind of byte, going to
// virtual addresses, searching over several read blocks both ways, and the three copies.
#include "CHexRows.h"
#include "HexSample.h"
#include <kestrix/CElfEditor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using kestrix::CElfEditor;
using kestrix::view::CHexRows;
using test::HexSample;
using Kind = CHexRows::Kind;

namespace {

// Members are built in declared order and destroyed in reverse, so the file is there before the
// constructor body loads it and outlives both the document and the rows that read it. The load is
// checked with EXPECT because gtest's ASSERT macros return from the function, which a constructor
// does not allow; a failed load is reported and the test runs on.
struct Loaded {
    explicit Loaded(const std::vector<uint8_t>& bytes) : file(bytes), doc(std::make_shared<CElfEditor>()) {
        EXPECT_TRUE(doc->LoadFile(file.path())) << doc->errMessage();
        rows.SetDocument(doc);
    }
    test::TempFile file;
    std::shared_ptr<CElfEditor> doc;
    CHexRows rows;
};

class HexRows : public ::testing::TestWithParam<test::Variant> {};

TEST_P(HexRows, RowsShowTheFileSixteenBytesARow) {
    const HexSample s(GetParam());
    Loaded l(s.bytes);
    const auto size = static_cast<int64_t>(s.bytes.size());
    ASSERT_EQ(l.rows.FileSize(), size);
    // Rounds up, so a partly filled last row counts: 17 bytes give (17 + 15) / 16 = 2 rows.
    EXPECT_EQ(l.rows.RowCount(), (size + 15) / 16);

    const CHexRows::Row first = l.rows.RowAt(0);
    EXPECT_EQ(first.count, 16);
    EXPECT_EQ(l.rows.OffsetText(first.offset), "00000000");
    const std::string cls = GetParam().is64 ? "02" : "01", data = GetParam().le ? "01" : "02";
    // An extra blank parts the eighth and ninth bytes. With it a full row is 16 * 2 digits + 15
    // separators + 1 = 48 characters, the width the last row is held to below.
    EXPECT_EQ(CHexRows::HexText(first), "7F 45 4C 46 " + cls + " " + data + " 01 00  00 00 00 00 00 00 00 00");
    EXPECT_EQ(CHexRows::CharText(first), ".ELF............");

    // The last row holds what is left, blanks after it; the tail's 0x5A reads as 'Z'.
    const CHexRows::Row last = l.rows.RowAt(l.rows.RowCount() - 1);
    // A size that is a multiple of 16 leaves a full last row, not an empty one; a size of 0x1A35
    // would leave 5.
    const int rest = static_cast<int>(size % 16 == 0 ? 16 : size % 16);
    EXPECT_EQ(last.count, rest);
    EXPECT_EQ(l.rows.OffsetText(0x1A30), "00001A30");
    // The character text stops at the last byte, while the hex text is padded to full width.
    EXPECT_EQ(CHexRows::CharText(last), std::string(static_cast<size_t>(rest), 'Z'));
    const std::string hex = CHexRows::HexText(last);
    EXPECT_EQ(hex.size(), 48u);
    EXPECT_EQ(hex.substr(static_cast<size_t>(CHexRows::HexColumn(rest - 1)), 2), "5A");
    // Searching starts just behind the last byte's two digits. With a full row that is position
    // 48, the end of the string, and the result is npos as well.
    EXPECT_EQ(hex.find_first_not_of(' ', static_cast<size_t>(CHexRows::HexColumn(rest - 1)) + 2), std::string::npos);

    // The code section's bytes through its row.
    const CHexRows::Row code = l.rows.RowAt(static_cast<int64_t>(s.textOff / 16));
    EXPECT_EQ(code.bytes[s.textOff % 16], 0xC0);
}

TEST_P(HexRows, EveryByteNamesItsOwner) {
    const HexSample s(GetParam());
    Loaded l(s.bytes);
    const bool is64 = GetParam().is64;
    // Entry sizes of the program and section header tables in ELF64 and ELF32; adding one of them
    // to a table's offset reaches entry [1].
    const uint64_t phent = is64 ? 56 : 32, shent = is64 ? 64 : 40;
    struct Case {
        uint64_t offset;
        Kind kind;
        std::string name;
        int32_t section, segment;
    };
    // Field offsets differ by class: the last byte of e_shoff is 0x2F in ELF64 and 0x23 in ELF32,
    // and p_flags sits at 4 or 24 within its entry. Several cases take the last byte of a range to
    // catch an end that is off by one. A section or segment of -1 means that none holds the byte,
    // as for .comment, which has a section but no segment.
    const std::vector<Case> cases = {
        {5, Kind::ElfHeader, "ELF header: e_ident[EI_DATA]", -1, -1},
        {is64 ? 0x2Fu : 0x23u, Kind::ElfHeader, "ELF header: e_shoff", -1, -1},
        {s.phoff + phent + (is64 ? 4 : 24), Kind::ProgramHeaders, "program header [1] (LOAD): p_flags", -1, -1},
        {s.shoff + shent + (is64 ? 24 : 16), Kind::SectionHeaders, "header of section [1] \".text\": sh_offset", -1, -1},
        {s.textOff + 3, Kind::Code, "section [1] \".text\" (PROGBITS)", 1, 0},
        {s.dataOff + HexSample::kDataSize - 1, Kind::Data, "section [2] \".data\" (PROGBITS)", 2, 1},
        {s.commentOff, Kind::NonAlloc, "section [3] \".comment\" (PROGBITS)", 3, -1},
        {s.bytes.size() - 1, Kind::Gap, "gap: no header, table or section owns it", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Hex(c.offset));
        const CHexRows::Owner owner = l.rows.OwnerAt(static_cast<int64_t>(c.offset));
        EXPECT_EQ(owner.kind, c.kind);
        EXPECT_EQ(l.rows.KindAt(static_cast<int64_t>(c.offset)), c.kind);
        EXPECT_EQ(owner.name, c.name);
        EXPECT_EQ(owner.section, c.section);
        EXPECT_EQ(owner.segment, c.segment);
    }
    // The hover text: the offset and owner, then the section's and the segment's spans.
    const std::string text = l.rows.OwnerText(static_cast<int64_t>(s.textOff + 3));
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(text.rfind(test::Hex(s.textOff + 3) + ": section [1] \".text\" (PROGBITS)\n", 0), 0u) << text;
    // The leading newline ties the match to the start of a later line; the first line names the
    // same section but has no newline before it.
    EXPECT_NE(text.find("\nsection [1] \".text\" (PROGBITS): " + test::Hex(s.textOff)), std::string::npos) << text;
    EXPECT_NE(text.find("\nprogram header [0] (LOAD): " + test::Hex(s.textOff)), std::string::npos) << text;
}

TEST_P(HexRows, VirtualAddressesGoThroughTheLoadSegments) {
    const HexSample s(GetParam());
    Loaded l(s.bytes);
    int64_t offset = -1;
    std::string error;
    ASSERT_TRUE(l.rows.OffsetOfAddress(HexSample::kTextAddr + 5, offset, error)) << error;
    EXPECT_EQ(offset, static_cast<int64_t>(s.textOff + 5));
    // 0x1F is the last of the segment's 0x20 file bytes, so this address and the refused one after
    // it stand on either side of the boundary.
    ASSERT_TRUE(l.rows.OffsetOfAddress(HexSample::kDataAddr + 0x1F, offset, error)) << error;
    EXPECT_EQ(offset, static_cast<int64_t>(s.dataOff + 0x1F));
    // Past the data's file bytes but inside its memory image, and outside every segment.
    EXPECT_FALSE(l.rows.OffsetOfAddress(HexSample::kDataAddr + 0x20, offset, error));
    EXPECT_EQ(error, "address 0x602020 lies in the memory image of program header [1] (LOAD) past its file bytes");
    EXPECT_FALSE(l.rows.OffsetOfAddress(0x10, offset, error));
    EXPECT_EQ(error, "no PT_LOAD segment's file image holds address 0x10");
}

// Each TEST_P above runs once per variant. Name() becomes part of the test's name, so it has to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, HexRows, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(HexRowsText, HexInputForms) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;  // empty: refused
        std::string error;
    };
    // Blanks and commas split the text into groups, and a 0x or 0X prefix is dropped. A single
    // digit is a whole byte, so "7" gives 0x07, but a longer group needs an even number of digits.
    // An error quotes the whole group, not the bad digit.
    const std::vector<Case> cases = {
        {"7f 45 4c 46", {0x7F, 0x45, 0x4C, 0x46}, ""},
        {"7f454C46", {0x7F, 0x45, 0x4C, 0x46}, ""},
        {" 0x7f, 0x45,0X4c ", {0x7F, 0x45, 0x4C}, ""},
        {"7 45", {0x07, 0x45}, ""},
        {"7f 4g", {}, "\"4g\" is not hexadecimal"},
        {"7f454", {}, "\"7f454\" has an odd number of digits"},
        {" , ", {}, "no bytes given"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        // An empty list of expected bytes stands for refusal, so the return value is compared with
        // its being non-empty.
        EXPECT_EQ(CHexRows::ParseHexBytes(c.text, out, error), !c.bytes.empty()) << c.text;
        if (!c.bytes.empty()) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A file of three search blocks and more, with a marker early, across the first forward
// block edge, across the first backward block edge (counted from the end) and near the end.
struct BigFile {
    static constexpr size_t kBlock = CHexRows::kSearchBlock;
    BigFile() : sample(test::Variant{true, true}, 3 * kBlock) {
        // The marker has its initializer at its declaration, so its size is already known here.
        // The second position, kBlock - 2, puts two of the five marker bytes before the block edge
        // and three after it.
        const uint64_t size = sample.bytes.size();
        // Backward blocks end at the last place a match can start, size - marker.size() + 1.
        at = {sample.bigOff + 100, kBlock - 2, size - marker.size() + 1 - kBlock - 2, sample.bigOff + 3 * kBlock - 10};
        // The markers must be written before Loaded is made, since it builds its file from the
        // bytes as they are then. That is also why it is held by pointer and not built with the
        // other members.
        for (uint64_t p : at) sample.Put(p, marker);
        loaded = std::make_unique<Loaded>(sample.bytes);
    }
    int64_t At(int i) const { return static_cast<int64_t>(at[static_cast<size_t>(i)]); }
    const std::vector<uint8_t> marker = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
    HexSample sample;
    std::vector<uint64_t> at;
    std::unique_ptr<Loaded> loaded;
};

TEST(HexRowsSearch, ForwardAndBackwardOverBlockEdges) {
    const BigFile f;
    const CHexRows& rows = f.loaded->rows;
    const int64_t size = rows.FileSize();
    struct Case {
        int64_t from;
        bool forward;
        int64_t expected;
    };
    // A forward search counts a match that starts at `from`; a backward one takes only matches
    // starting before it. Stepping on therefore means hit + 1 forward but the hit itself backward.
    // From At(0) + 1 backward, At(0) is found although its bytes reach past `from`. Nothing wraps
    // round: past the last match the result is -1.
    const std::vector<Case> cases = {
        {0, true, f.At(0)},           {f.At(0), true, f.At(0)},    {f.At(0) + 1, true, f.At(1)},
        {f.At(1) + 1, true, f.At(2)}, {f.At(2) + 1, true, f.At(3)}, {f.At(3) + 1, true, -1},
        {size, false, f.At(3)},       {f.At(3), false, f.At(2)},   {f.At(2), false, f.At(1)},
        {f.At(1), false, f.At(0)},    {f.At(0), false, -1},        {f.At(0) + 1, false, f.At(0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows.Find(f.marker, c.from, c.forward), c.expected)
            << (c.forward ? "forward from " : "backward from ") << test::Hex(static_cast<uint64_t>(c.from));

    // Bytes that occur nowhere, and one byte more than the marker.
    std::vector<uint8_t> longer = f.marker;
    longer.push_back(0x42);
    for (bool forward : {true, false}) {
        // This shares its first three bytes with the marker, so a partial match must not count.
        EXPECT_EQ(rows.Find({0xDE, 0xAD, 0xBE, 0xEE}, forward ? 0 : size, forward), -1);
        EXPECT_EQ(rows.Find(longer, forward ? 0 : size, forward), -1);
        // An empty pattern matches nowhere, rather than at every offset.
        EXPECT_EQ(rows.Find({}, 0, forward), -1);
    }
    // The text of the section-name table, found as bytes.
    const std::string name = ".comment";
    const int64_t hit = rows.Find(std::vector<uint8_t>(name.begin(), name.end()), 0, true);
    ASSERT_GT(hit, f.At(3));
    // The first hit forward equals the last hit backward, so the name occurs once.
    EXPECT_EQ(rows.Find(std::vector<uint8_t>(name.begin(), name.end()), size, false), hit);

    // Rows read after the searches, through pages dropped and read again, show the markers.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 4; ++i) {
            const CHexRows::Row row = rows.RowAt(f.At(i) / 16);
            // For the second marker, at 0x3FFFFE, the column is 14, whose digits start at 14 * 3 +
            // 1 = 43 because of the extra blank in mid-row.
            const int col = static_cast<int>(f.At(i) % 16);
            EXPECT_EQ(CHexRows::HexText(row).substr(static_cast<size_t>(CHexRows::HexColumn(col)), 2), "DE");
        }
}

TEST(HexRowsCopy, FormatsAndBounds) {
    const HexSample s(test::Variant{true, true});
    Loaded l(s.bytes);
    std::string text, error;
    // Eighteen bytes show the line break after sixteen. Unlike a row's hex text, the copy has no
    // wider gap in the middle, and no separator follows the last byte.
    ASSERT_TRUE(l.rows.CopyText(static_cast<int64_t>(s.dataOff), 18, CHexRows::CopyFormat::Hex, text, error));
    EXPECT_EQ(text, "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50\n51 52");
    ASSERT_TRUE(l.rows.CopyText(0, 17, CHexRows::CopyFormat::CArray, text, error));
    EXPECT_EQ(text.substr(0, 24), "0x7f, 0x45, 0x4c, 0x46, ");
    EXPECT_EQ(text.substr(text.size() - 10), "0x00,\n0x02");  // the last byte of e_ident, then e_type's first
    // sizeof counts the terminating null, so 16 + 1 = 17 bytes are copied; the null and the byte
    // after it both come out as dots.
    ASSERT_TRUE(l.rows.CopyText(static_cast<int64_t>(s.commentOff), sizeof HexSample::kCommentText + 1,
                                CHexRows::CopyFormat::Text, text, error));
    EXPECT_EQ(text, "hex view sample..");

    const int64_t size = l.rows.FileSize();
    // An empty selection, one running a byte past the end, a negative start and a start at the
    // end. A range that is partly inside is refused whole, not cut to fit.
    for (auto [start, n] : {std::pair<int64_t, int64_t>{0, 0}, {size - 2, 3}, {-1, 2}, {size, 1}}) {
        EXPECT_FALSE(l.rows.CopyText(start, n, CHexRows::CopyFormat::Text, text, error)) << start << " " << n;
        EXPECT_EQ(error, "nothing of the file is selected");
    }
}

TEST(HexRowsCopy, RefusesMoreThanItsBoundOfText) {
    const BigFile f;
    const CHexRows& rows = f.loaded->rows;
    std::string text, error;
    // 12 MiB as a C array would take 72 MiB of text; as hex, 36 MiB are made.
    const auto n = static_cast<int64_t>(3 * BigFile::kBlock);
    // Each byte takes six characters, four for the value and two for the separator, but the last
    // has no separator. That makes 72 MiB less 2 characters, which the message rounds down to 71.
    EXPECT_FALSE(rows.CopyText(static_cast<int64_t>(f.sample.bigOff), n, CHexRows::CopyFormat::CArray, text, error));
    EXPECT_EQ(error, "the selection of 0xC00000 bytes would make 71 MiB of text; at most 64 MiB is copied");
    ASSERT_TRUE(rows.CopyText(static_cast<int64_t>(f.sample.bigOff), n, CHexRows::CopyFormat::Hex, text, error));
    // Two digits and one separator a byte, less the separator after the last.
    EXPECT_EQ(text.size(), static_cast<size_t>(3 * n - 1));
    // A line break takes one character just as a blank does, so byte i always starts at 3 * i. The
    // first marker lies 100 bytes into the selection, hence at 300, and its five bytes fill 15
    // characters.
    EXPECT_EQ(text.substr(100 * 3, 15), "DE AD BE EF 42 ");
}

}  // namespace

// Rows of 32 and 64 bytes: the rows, their hex text with a wider blank after every 8th byte,
// and the hex copy's lines; any other width is taken as 16.
TEST(HexRowsWidth, RowsTextsAndCopiesFollowTheBytesPerRow) {
    const HexSample s(test::Variant{true, true});
    Loaded l(s.bytes);
    const auto size = static_cast<int64_t>(s.bytes.size());
    for (auto [set, bytes] : {std::pair{32, 32}, {64, 64}, {24, 16}, {16, 16}}) {
        l.rows.SetBytesPerRow(set);
        ASSERT_EQ(l.rows.BytesPerRow(), bytes) << set;
        EXPECT_EQ(l.rows.RowCount(), (size + bytes - 1) / bytes) << set;
        const CHexRows::Row row = l.rows.RowAt(1);
        EXPECT_EQ(row.offset, bytes);
        ASSERT_EQ(row.count, bytes);
        std::string expected;
        for (int i = 0; i < bytes; ++i) {
            if (i > 0) expected += i % 8 == 0 ? "  " : " ";
            const uint8_t b = s.bytes[static_cast<size_t>(bytes + i)];
            expected += "0123456789ABCDEF"[b >> 4];
            expected += "0123456789ABCDEF"[b & 15];
        }
        EXPECT_EQ(CHexRows::HexText(row), expected) << set;
        EXPECT_EQ(CHexRows::CharText(row).size(), static_cast<size_t>(bytes));
        const CHexRows::Row last = l.rows.RowAt(l.rows.RowCount() - 1);
        EXPECT_EQ(last.offset + last.count, size) << set;
        EXPECT_EQ(CHexRows::HexText(last).size(), static_cast<size_t>(CHexRows::HexChars(bytes)));
        std::string text, error;
        ASSERT_TRUE(l.rows.CopyText(5, 2 * bytes + 1, CHexRows::CopyFormat::Hex, text, error));
        EXPECT_EQ(text.find('\n'), static_cast<size_t>(3 * bytes - 1)) << set;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << set;
    }
}
