// support/: hex text, ASCII case folding, paths as text and the file-system queries.
#include <kestrix/support/CaseFold.h>
#include <kestrix/support/FileSystem.h>
#include <kestrix/support/Hex.h>
#include <kestrix/support/Path.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrix::support;

namespace {

TEST(SupportHex, NumbersInEitherCaseAndFixedWidths) {
    const struct {
        uint64_t value;
        HexCase letters;
        std::string digits, fixed8;
    } cases[] = {
        {0, HexCase::Upper, "0", "00000000"},
        {0xABCDEF, HexCase::Upper, "ABCDEF", "00ABCDEF"},
        {0xABCDEF, HexCase::Lower, "abcdef", "00abcdef"},
        {0x1234567890ull, HexCase::Upper, "1234567890", "34567890"},  // only the low digits fit
        {UINT64_MAX, HexCase::Upper, "FFFFFFFFFFFFFFFF", "FFFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexDigits(c.value, c.letters), c.digits) << c.digits;
        EXPECT_EQ(Hex(c.value, c.letters), "0x" + c.digits) << c.digits;
        EXPECT_EQ(HexFixed(c.value, 8, c.letters), c.fixed8) << c.digits;
    }
    EXPECT_EQ(HexFixed(UINT64_MAX, 16), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(HexFixed(0x2A, 1), "A");
    EXPECT_EQ(HexFixed(0x2A, 0), "");
}

TEST(SupportHex, BytesTwoDigitsEachWithASeparatorBetween) {
    const std::vector<uint8_t> bytes{0x7F, 0x45, 0x00, 0xAB};
    EXPECT_EQ(HexBytes(bytes), "7F4500AB");
    EXPECT_EQ(HexBytes(bytes, HexCase::Lower, " "), "7f 45 00 ab");
    EXPECT_EQ(HexBytes(bytes, HexCase::Upper, ", "), "7F, 45, 00, AB");
    EXPECT_EQ(HexBytes({}, HexCase::Upper, " "), "");
    for (const int b : {0x00, 0x09, 0x0A, 0x9F, 0xF0, 0xFF}) {
        char pair[2];
        WriteHexByte(pair, static_cast<uint8_t>(b), HexCase::Lower);
        EXPECT_EQ(std::string(pair, 2), HexFixed(static_cast<uint64_t>(b), 2, HexCase::Lower));
    }
}

TEST(SupportCaseFold, OnlyAsciiLettersFold) {
    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"-DUMP", "-dump", true},
        {"-XDump", "-xdump", true},
        {"-dump", "-dumps", false},
        {"@", "`", false},  // the bytes just below 'A' and 'a'
        {"[", "{", false},  // and just past 'Z' and 'z'
        {"\xC4", "\xE4", false},  // Latin-1 letters stay apart in any locale
        {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(LowerAscii(u'Q'), u'q');
    EXPECT_EQ(LowerAscii(u'\u00C4'), u'\u00C4');
}

TEST(SupportPath, SplitAndJoinAtSlashesOnly) {
    const struct {
        std::string path, parent, prefix, name;
    } cases[] = {
        {"a/b/c", "a/b", "a/b", "c"},
        {"/c", "/", "", "c"},
        {"c", ".", ".", "c"},
        {"a/b/", "a/b", "a/b", ""},
        {"a\\b", ".", ".", "a\\b"},  // a backslash is part of the name
        {"", ".", ".", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(FolderPrefix(c.path), c.prefix) << c.path;
        EXPECT_EQ(FileName(c.path), c.name) << c.path;
    }
    EXPECT_EQ(JoinPath("a", "b"), "a/b");
    EXPECT_EQ(JoinPath("a/", "b"), "a/b");
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(JoinPath("a\\", "b"), "a\\/b");
}

TEST(SupportFileSystem, AbsolutePathFoldsDotsFromTheCurrentFolder) {
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(AbsolutePath("x/../y/./z"), JoinPath(here, "y/z"));
    EXPECT_EQ(AbsolutePath("/a/b/../c"), "/a/c");
    EXPECT_TRUE(FolderExists(here));
    EXPECT_FALSE(FileExists(here));
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
