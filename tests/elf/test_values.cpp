// U64Value, the byte reader's byte-order and sign rules, and the constant names.
#include <kestrix/CElfError.h>
#include "CElfFile.h"
#include <kestrix/CElfReader.h>
#include "ElfBuilder.h"
#include <kestrix/U64Value.h>
#include <kestrix/modElfConst.h>

#include <gtest/gtest.h>

using namespace kestrix;

using namespace modElfConst;

namespace {

// Widens its argument to unsigned 64 bits before Of sees it, so V(0x80000000) is 2147483648 and
// not a negative int.
U64Value V(uint64_t v) { return U64Value::Of(v); }

TEST(U64Value, PartsArithmeticAndComparison) {
    U64Value v;
    EXPECT_TRUE(v.IsZero());
    // The high half comes first. Both halves are signed ints joined as bit patterns: -1 gives
    // FFFFFFFF above 80000000, and each part still reads back negative.
    v.SetParts(-1, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(v.Value(), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(v.HighPart(), -1);
    EXPECT_LT(v.LowPart(), 0);
    EXPECT_EQ(V(0xFFFFFFFFFFFFFFFFull).Plus(V(2)).Value(), 1u);  // wraps
    EXPECT_EQ(V(1).Minus(V(2)).Value(), 0xFFFFFFFFFFFFFFFFull);
    // As signed numbers the right side would be the lowest value there is, and the answer would be
    // false.
    EXPECT_TRUE(V(1).IsLessThan(V(0x8000000000000000ull)));  // unsigned
    EXPECT_TRUE(V(5).IsAtLeast(V(5)));
    EXPECT_FALSE(V(5).IsLessThan(V(5)));
}

TEST(U64Value, TextRoundTrip) {
    EXPECT_EQ(V(0).ToText(), "0");
    EXPECT_EQ(V(0x401000).ToText(), "401000");
    EXPECT_EQ(V(0xFEDCBA9876543210ull).ToText(), "FEDCBA9876543210");
    for (uint64_t x : {0ull, 1ull, 0x10ull, 0xABCDEFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
        // Starts from 7, which is not among the inputs, so a FromText that returned true without
        // storing anything would be caught.
        U64Value y = V(7);
        ASSERT_TRUE(y.FromText(V(x).ToText(), 2));
        EXPECT_EQ(y.Value(), x);
    }
}

TEST(U64Value, FromTextForms) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // Accepted are hex digits in either case, an optional 0x, blanks around the number and single
    // backticks between digits. Blanks or backticks elsewhere, a sign or a text without digits are
    // refused. The limit is on the value, not the length: leading zeros are free, but 1 followed
    // by sixteen Fs needs 65 bits.
    const Case cases[] = {
        {"1f", true, 0x1F},         {"0x1F", true, 0x1F},       {"0X1f", true, 0x1F},
        {"  401000 ", true, 0x401000}, {"0000`0040`1000", true, 0x401000}, {"0", true, 0},
        {"00000000000000000000ff", true, 0xFF},  // leading zeros are not significant
        {"FFFFFFFFFFFFFFFF", true, 0xFFFFFFFFFFFFFFFFull},
        {"1FFFFFFFFFFFFFFFF", false, 0}, {"", false, 0},  {"0x", false, 0},   {"   ", false, 0},
        {"12g4", false, 0},         {"-1", false, 0},           {"`12", false, 0},
        {"12`", false, 0},          {"1``2", false, 0},         {"1 2", false, 0},
        {"0x 12", false, 0},
    };
    for (const Case& c : cases) {
        // A rejected text must leave the old value in place, so those rows expect 0x1234 and
        // ignore their own value column.
        U64Value v = V(0x1234);
        EXPECT_EQ(v.FromText(c.text), c.ok) << c.text;
        EXPECT_EQ(v.Value(), c.ok ? c.value : 0x1234u) << c.text;
    }
}

class ReaderTest : public ::testing::Test {
protected:
    // Opens a file holding bytes and attaches a reader with the given flags.
    void Open(const std::vector<uint8_t>& bytes, bool le, bool is64 = false) {
        file_ = std::make_unique<test::TempFile>(bytes);
        f_.Open(file_->path(), CElfFile::Mode::ReadWrite);
        r_.AttachFile(f_);
        r_.LittleEndian = le;
        r_.is64 = is64;
    }
    // Members are destroyed in reverse order: the reader goes first, then the open file, then the
    // temporary file under both.
    std::unique_ptr<test::TempFile> file_;
    CElfFile f_;
    CElfReader r_;
};

TEST_F(ReaderTest, ByteOrderAndSign) {
    // Three fields back to back: two bytes, four bytes of FF, then eight bytes at offset 6. Each
    // read moves the position on, so only the second look at the FFs needs a seek.
    Open({0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0x02, 0, 0, 0}, true);
    EXPECT_EQ(r_.u16(), 0x1234);
    EXPECT_EQ(r_.u32(), -1);
    r_.SeekTo(2);
    // The same four bytes as the -1 above, now zero-extended into 64 bits, so the high half is 0.
    U64Value u = r_.u32u();
    EXPECT_EQ(u.HighPart(), 0);
    EXPECT_EQ(u.Value(), 4294967295u);
    U64Value w = r_.u64();
    EXPECT_EQ(w.HighPart(), 2);
    EXPECT_EQ(w.LowPart(), 1);

    r_.LittleEndian = false;
    r_.SeekTo(0);
    EXPECT_EQ(r_.u16(), 0x3412);
    r_.SeekTo(6);
    U64Value be = r_.u64();
    // Bytes 01 00 00 00 02 00 00 00 taken most significant first. The changed byte order applies
    // to the next read without attaching the file again.
    EXPECT_EQ(be.Value(), 0x0100000002000000ull);
}

TEST_F(ReaderTest, NativeWidthFollowsClass) {
    Open(std::vector<uint8_t>(16, 0x11), true);
    r_.ReadAddr();
    EXPECT_EQ(r_.pos(), 4);
    r_.is64 = true;
    r_.ReadOff();
    EXPECT_EQ(r_.pos(), 12);
}

TEST_F(ReaderTest, ReadsPastTheEndAreZero) {
    Open({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, true);
    r_.SeekTo(4);
    EXPECT_EQ(static_cast<uint32_t>(r_.u32()), 0x0000FFEEu);  // two real bytes, two zeros
    r_.SeekTo(100);
    EXPECT_EQ(r_.u64().Value(), 0u);
    r_.SeekTo(3);
    std::vector<uint8_t> raw = r_.RawBytes(6);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0xDD, 0xEE, 0xFF, 0, 0, 0}));
    // The position moves by the count asked for, 3 + 6 = 9, not by the three bytes found.
    EXPECT_EQ(r_.pos(), 9);
    EXPECT_TRUE(r_.RawBytes(0).empty());
    EXPECT_TRUE(r_.RawBytes(-3).empty());
    EXPECT_EQ(r_.pos(), 9);
    // A huge block from a hostile size only allocates what the file holds.
    r_.SeekTo(2);
    // From offset 2 only four of the six bytes remain. Unlike RawBytes, the result is clipped and
    // not padded with zeros.
    EXPECT_EQ(r_.RawBytesInFile(0x7FFFFFFF).size(), 4u);
    EXPECT_EQ(r_.FileSize(), 6);
}

TEST_F(ReaderTest, NegativeSeekRaisesEngineError) {
    Open({1, 2, 3}, true);
    // A seek past the end is accepted, as the one to 100 in the test above; a negative one throws.
    EXPECT_THROW(r_.SeekTo(-1), CElfError);
}

TEST_F(ReaderTest, WritesInBothOrders) {
    Open(std::vector<uint8_t>(16, 0), true);
    r_.w32(-2);
    r_.LittleEndian = false;
    r_.w32(-2);
    r_.w16(0x1234);
    r_.LittleEndian = true;
    r_.w16(0x1234);
    U64Value v;
    v.SetParts(1, 5);
    r_.wNative(v);  // ELF32: low half only
    r_.w8(0x1AB);
    // 4 + 4 + 2 + 2 + 4 + 1 = 17 bytes, so the last write makes the 16-byte file one longer. w8
    // keeps the low eight bits of 0x1AB.
    EXPECT_EQ(file_->Read(), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34,
                                                   0x34, 0x12, 5, 0, 0, 0, 0xAB}));
    // The read window sees what was written.
    r_.SeekTo(0);
    EXPECT_EQ(r_.u32(), -2);
}

TEST(Reader, ToFileOffLimits) {
    EXPECT_EQ(CElfReader::ToFileOff(V(0)), 0);
    EXPECT_EQ(CElfReader::ToFileOff(V(0x7FFFFFFF)), 0x7FFFFFFF);
    EXPECT_EQ(CElfReader::ToFileOff(V(0x80000000)), -1);
    // The low 32 bits are all zero here, so plain truncation would give the valid offset 0 instead
    // of -1.
    EXPECT_EQ(CElfReader::ToFileOff(V(0x100000000ull)), -1);
}

TEST(ConstNames, Tables) {
    struct Case {
        std::string got, want;
    };
    // Most lookups put a number they have no name for into the text, but the flag strings drop
    // unknown bits: 0x300 gives an empty string. Section flag letters come in a fixed order: 0x407
    // is 1 + 2 + 4 + 0x400, WAXT. 0xFDFF and 0xFE00 sit on either side of the start of the
    // OS-specific range.
    const Case cases[] = {
        {Hex8(255), "0x000000FF"},
        {Hex8(-1), "0xFFFFFFFF"},
        {ElfTypeStr(0), "NONE"},
        {ElfTypeStr(3), "DYN (shared object / PIE)"},
        {ElfTypeStr(5), "Unknown (0x00000005)"},
        {ElfTypeStr(0xFE00), "OS-specific (0x0000FE00)"},
        {ElfTypeStr(0xFFFF), "Proc-specific (0x0000FFFF)"},
        {ElfTypeStr(0xFDFF), "Unknown (0x0000FDFF)"},
        {MachineStr(0), "None"},
        {MachineStr(62), "x86-64"},
        {MachineStr(183), "AArch64"},
        {MachineStr(244), "Unknown (0x000000F4)"},
        {OsAbiStr(3), "Linux"},
        {OsAbiStr(97), "ABI 97"},
        {SectionTypeStr(11), "DYNSYM"},
        {SectionTypeStr(0x6FFFFFF6), "GNU_HASH"},
        {SectionTypeStr(12), "0x0000000C"},
        {SectionTypeStr(0x70000000), "0x70000000"},
        {SectionTypeStr(static_cast<int32_t>(0x80000000u)), "0x80000000"},
        {SegmentTypeStr(1), "LOAD"},
        {SegmentTypeStr(0x6474E553), "GNU_PROPERTY"},
        {SegmentTypeStr(0x6474E554), "0x6474E554"},
        {SegmentFlagsStr(5), "R-X"},
        {SegmentFlagsStr(7), "RWX"},
        {SegmentFlagsStr(8), "---"},
        {SegmentFlagsStr(0), "---"},
        {SectionFlagsStr(0x6), "AX"},
        {SectionFlagsStr(0x32), "AMS"},
        {SectionFlagsStr(0x407), "WAXT"},
        {SectionFlagsStr(0x300), ""},
        {SectionFlagsStr(0xC0), "IL"},
        {SymBindStr(10), "GNU_UNIQUE"},
        {SymBindStr(3), "bind3"},
        {SymTypeStr(10), "IFUNC"},
        {SymTypeStr(11), "type11"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
