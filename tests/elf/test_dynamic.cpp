// The dynamic section: found through PT_DYNAMIC, names resolved through DT_STRTAB and
// address translation, text-relocation flags, end markers and hostile values.
#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include "ElfBuilder.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

using test::Variant;
using Entries = std::vector<std::pair<uint64_t, uint64_t>>;

constexpr uint64_t DT_NULL = 0, DT_NEEDED = 1, DT_STRTAB = 5, DT_SONAME = 14, DT_RPATH = 15, DT_TEXTREL = 22,
                   DT_RUNPATH = 29, DT_FLAGS = 30, DT_DEBUG = 21;
constexpr uint64_t kLoadVA = 0x10000;
// A DT_STRTAB value replaced by the string table's mapped address.
constexpr uint64_t kMapped = 0xFEEDu;

class DynamicTest : public ::testing::TestWithParam<Variant> {
protected:
    // Builds a file whose PT_DYNAMIC holds entries and whose last bytes are strings,
    // with one PT_LOAD mapping the whole file at kLoadVA. dynSize overrides p_filesz.
    std::shared_ptr<CElfDynamic> Load(Entries entries, const std::string& strings, uint64_t dynSize = 0,
                                      uint64_t dynOffset = ~0ull) {
        const Variant v = GetParam();
        test::ElfImage img(v);
        img.segments.resize(2);
        int dynIdx = img.AddSection(".dynamic", {}, test::DynamicBytes(v, entries));
        const size_t stringsAt = img.Build().size();
        for (auto& e : entries)
            if (e.first == DT_STRTAB && e.second == kMapped) e.second = kLoadVA + stringsAt;
        test::ElfImage final(v);
        final.segments.resize(2);
        final.AddSection(".dynamic", {}, test::DynamicBytes(v, entries));
        final.Build();
        const uint64_t total = stringsAt + strings.size();
        const uint64_t dynBytes = dynSize ? dynSize : entries.size() * (v.is64 ? 16 : 8);
        final.segments[0] = {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = kLoadVA,
                             .paddr = kLoadVA, .filesz = total, .memsz = total};
        final.segments[1] = {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W,
                             .offset = dynOffset == ~0ull ? final.OffsetOf(dynIdx) : dynOffset, .filesz = dynBytes,
                             .memsz = dynBytes};
        std::vector<uint8_t> bytes = final.Build();
        EXPECT_EQ(bytes.size(), stringsAt);
        bytes.insert(bytes.end(), strings.begin(), strings.end());
        file = std::make_unique<test::TempFile>(bytes);
        EXPECT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        return doc.Dynamic();
    }

    // The whole-table decoder names no entry either.
    void NoEntryNamed() {
        const auto entries = doc.DynamicEntries();
        for (const CElfDynamicEntry& e : entries->Entries()) EXPECT_EQ(entries->StringOf(e), "") << e.d_tag;
    }

    std::unique_ptr<test::TempFile> file;
    CElfEditor doc;
};

TEST_P(DynamicTest, NamesFlagsAndOrder) {
    test::StrTab s;
    const uint32_t libc = s.Add("libc.so.6"), libm = s.Add("libm.so.6"), so1 = s.Add("libold.so"),
                   so2 = s.Add("libnew.so.2"), rpath = s.Add("/opt/old"), runpath = s.Add("$ORIGIN/lib");
    // The needed entries come before DT_STRTAB: names are resolved after the whole table.
    auto d = Load({{DT_NEEDED, libc},
                   {DT_SONAME, so1},
                   {DT_NEEDED, libm},
                   {DT_DEBUG, 0},
                   {DT_NEEDED, libc},
                   {DT_STRTAB, kMapped},
                   {DT_SONAME, so2},
                   {DT_RPATH, rpath},
                   {DT_RUNPATH, runpath},
                   {DT_NULL, 0},
                   {DT_NEEDED, libm}},  // after the end marker: not read
                  s.bytes());
    EXPECT_TRUE(d->HasDynamic);
    EXPECT_EQ(d->NeededLibs, (std::vector<std::string>{"libc.so.6", "libm.so.6", "libc.so.6"}));
    EXPECT_EQ(d->SoName, "libnew.so.2");  // the later entry wins
    EXPECT_EQ(d->RPath, "/opt/old");
    EXPECT_EQ(d->RunPath, "$ORIGIN/lib");
    EXPECT_FALSE(d->TextRel);
    EXPECT_EQ(doc.Dynamic(), d);  // kept until the next load
}

TEST_P(DynamicTest, NullFirstEndsTheTable) {
    test::StrTab s;
    const uint32_t lib = s.Add("liba.so");
    auto d = Load({{DT_NULL, 0}, {DT_STRTAB, kMapped}, {DT_NEEDED, lib}, {DT_TEXTREL, 0}}, s.bytes());
    EXPECT_TRUE(d->HasDynamic);
    EXPECT_TRUE(d->NeededLibs.empty());
    EXPECT_FALSE(d->TextRel);
}

TEST_P(DynamicTest, TextRelocationFlags) {
    const std::pair<Entries, bool> cases[] = {
        {{{DT_FLAGS, 0x4}}, true},       {{{DT_FLAGS, 0x8}}, false},
        {{{DT_FLAGS, 0xFFFFFFFB}}, false}, {{{DT_TEXTREL, 0}}, true},
        {{{DT_TEXTREL, 77}}, true},      {{{DT_FLAGS, 0x8}, {DT_FLAGS, 0x4}, {DT_FLAGS, 0}}, true},
    };
    for (const auto& [entries, textRel] : cases) {
        Entries e = entries;
        e.push_back({DT_NULL, 0});
        auto d = Load(e, "");
        EXPECT_TRUE(d->HasDynamic);
        EXPECT_EQ(d->TextRel, textRel) << entries.front().first << " " << entries.front().second;
    }
}

TEST_P(DynamicTest, StringTableOutsideEveryLoadSegment) {
    test::StrTab s;
    const uint32_t lib = s.Add("liba.so");
    for (uint64_t strtab : {uint64_t{0x100}, kLoadVA - 1, uint64_t{0}}) {
        auto d = Load({{DT_NEEDED, lib}, {DT_STRTAB, strtab}, {DT_SONAME, lib}, {DT_TEXTREL, 0}, {DT_NULL, 0}},
                      s.bytes());
        EXPECT_TRUE(d->HasDynamic);
        EXPECT_TRUE(d->TextRel);
        EXPECT_TRUE(d->NeededLibs.empty()) << strtab;
        EXPECT_EQ(d->SoName, "");
        NoEntryNamed();
    }
    // No DT_STRTAB at all.
    auto d = Load({{DT_NEEDED, lib}, {DT_NULL, 0}}, s.bytes());
    EXPECT_TRUE(d->HasDynamic);
    EXPECT_TRUE(d->NeededLibs.empty());
    NoEntryNamed();
}

TEST_P(DynamicTest, LongNamesAreCutAndTheEndOfTheFileEndsAName) {
    const std::string longName(5000, 'n');
    auto d = Load({{DT_STRTAB, kMapped}, {DT_NEEDED, 1}, {DT_SONAME, 5002}, {DT_NULL, 0}},
                  std::string(1, '\0') + longName + std::string(1, '\0') + "tail");  // no final zero
    ASSERT_EQ(d->NeededLibs.size(), 1u);
    EXPECT_EQ(d->NeededLibs[0], std::string(4097, 'n'));
    EXPECT_EQ(d->SoName, "tail");
    auto e = Load({{DT_STRTAB, kMapped}, {DT_NEEDED, 1}, {DT_NULL, 0}}, std::string(1, '\0') + std::string(4097, 'x'));
    EXPECT_EQ(e->NeededLibs, std::vector<std::string>{std::string(4097, 'x')});
}

TEST_P(DynamicTest, SegmentRules) {
    test::StrTab s;
    const uint32_t lib = s.Add("liba.so");
    const Entries entries{{DT_STRTAB, kMapped}, {DT_NEEDED, lib}, {DT_NULL, 0}};
    EXPECT_FALSE(Load(entries, s.bytes(), 0, 0)->HasDynamic);             // table at offset 0
    EXPECT_FALSE(Load(entries, s.bytes(), 0, 0x80000000)->HasDynamic);    // offset beyond the 32-bit range
    EXPECT_FALSE(Load(entries, s.bytes(), 0x80000000)->HasDynamic);       // size beyond it
    auto part = Load(entries, s.bytes(), GetParam().is64 ? 16 + 15 : 8 + 7);  // one whole entry only
    EXPECT_TRUE(part->HasDynamic);
    EXPECT_TRUE(part->NeededLibs.empty());
    // A table that runs past the end of the file ends there: its bytes read as zeros.
    auto past = Load({{DT_STRTAB, kMapped}, {DT_NEEDED, lib}, {DT_NULL, 0}}, s.bytes(), 0x7FFFFFF0);
    EXPECT_EQ(past->NeededLibs, std::vector<std::string>{"liba.so"});
}

TEST_P(DynamicTest, StringOffsetsOutOfRange) {
    test::StrTab s;
    const uint32_t lib = s.Add("liba.so");
    // A negative offset gives an empty name; an offset sum past the 32-bit range ends
    // the decode, keeping what was read.
    auto d = Load({{DT_STRTAB, kMapped},
                   {DT_NEEDED, lib},
                   {DT_NEEDED, 0x10000},
                   {DT_NEEDED, 0x80000000},  // negative as a signed 32-bit offset
                   {DT_NEEDED, 0x7FFFFFFF},
                   {DT_NEEDED, lib},
                   {DT_TEXTREL, 0},
                   {DT_NULL, 0}},
                  s.bytes());
    EXPECT_TRUE(d->HasDynamic);
    EXPECT_TRUE(d->TextRel);
    EXPECT_EQ(d->NeededLibs, (std::vector<std::string>{"liba.so", "", ""}));
}

INSTANTIATE_TEST_SUITE_P(Variants, DynamicTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// ELF64: the tag is a whole 64-bit word. Only an all-zero tag ends the table, and the
// low half alone names the tag.
class Dynamic64Test : public DynamicTest {};

TEST_P(Dynamic64Test, TagsWithANonzeroHighHalf) {
    test::StrTab s;
    const uint32_t a = s.Add("liba.so"), b = s.Add("libb.so");
    auto d = Load({{DT_STRTAB, kMapped},
                   {0x100000001ull, a},           // DT_NEEDED
                   {0x8000000000000000ull, 0},    // low half 0: not the end
                   {DT_NEEDED, b | 0xABCD00000000ull},  // the value's low half is the offset
                   {DT_NULL, 0}},
                  s.bytes());
    EXPECT_EQ(d->NeededLibs, (std::vector<std::string>{"liba.so", "libb.so"}));
}

INSTANTIATE_TEST_SUITE_P(Variants, Dynamic64Test, ::testing::Values(Variant{true, true}, Variant{true, false}),
                         [](const auto& info) { return info.param.Name(); });

TEST(DynamicDocument, NoDynamicSegment) {
    test::ElfImage img({false, true});
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x1000,
                            .filesz = 0x40, .memsz = 0x40});
    test::TempFile f(img.Build());
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    auto d = doc.Dynamic();
    EXPECT_FALSE(d->HasDynamic);
    EXPECT_FALSE(d->TextRel);
    EXPECT_TRUE(d->NeededLibs.empty());
    EXPECT_EQ(d->SoName + d->RPath + d->RunPath, "");
}

}  // namespace
