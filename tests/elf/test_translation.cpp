// Address translation between virtual addresses and file offsets over PT_LOAD segments.
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfError.h>
#include "ElfAddress.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

using test::SegmentFields;
using test::Variant;


class TranslationTest : public ::testing::TestWithParam<Variant> {
protected:
    // Loads a file whose program header table holds segs.
    void Load(const std::vector<SegmentFields>& segs, uint64_t entry = 0) {
        test::ElfImage img(GetParam());
        img.header.entry = entry;
        img.segments = segs;
        file = std::make_unique<test::TempFile>(img.Build());
        ASSERT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        ASSERT_EQ(doc.Segments.size(), segs.size());
    }
    int32_t ToOffset(uint64_t va) const { return doc.VAtoOffset(U64Value::Of(va)); }
    int32_t SegmentAt(uint64_t va) const {
        auto seg = doc.getSegmentForVA(U64Value::Of(va));
        return seg ? seg->index : -1;
    }
    uint64_t ToVA(int32_t off) const { return doc.OffsetToVA(off).Value(); }

    std::unique_ptr<test::TempFile> file;
    CElfEditor doc;
};

// A: vaddr 0x400, offset 0, filesz = memsz = 0x100. B: vaddr 0x800, offset 0x100,
// filesz 0x20, memsz 0x80 (a zero-filled tail from 0x820).
const std::vector<SegmentFields> kTwoLoads = {{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0,
                                               .vaddr = 0x400, .paddr = 0x400, .filesz = 0x100, .memsz = 0x100},
                                              {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x100,
                                               .vaddr = 0x800, .paddr = 0x800, .filesz = 0x20, .memsz = 0x80}};

TEST_P(TranslationTest, TwoLoadSegments) {
    Load(kTwoLoads);
    const std::pair<uint64_t, int32_t> toOffset[] = {
        {0x410, 0x10}, {0x400, 0},  {0x4FF, 0xFF}, {0x500, -1}, {0x3FF, -1}, {0x810, 0x110},
        {0x800, 0x100}, {0x81F, 0x11F}, {0x820, -1}, {0x830, -1}, {0x880, -1}, {0, -1},
    };
    for (auto [va, off] : toOffset) EXPECT_EQ(ToOffset(va), off) << std::hex << va;

    const std::pair<uint64_t, int32_t> segmentAt[] = {
        {0x410, 0}, {0x4FF, 0}, {0x500, -1}, {0x830, 1}, {0x87F, 1}, {0x880, -1}, {0x3FF, -1},
    };
    for (auto [va, index] : segmentAt) EXPECT_EQ(SegmentAt(va), index) << std::hex << va;

    const std::pair<int32_t, uint64_t> toVA[] = {
        {0x110, 0x810}, {0x120, 0}, {0, 0x400}, {0xFF, 0x4FF}, {0x100, 0x800}, {0x11F, 0x81F}, {-1, 0}, {0x7FFFFFFF, 0},
    };
    for (auto [off, va] : toVA) EXPECT_EQ(ToVA(off), va) << std::hex << off;
}

TEST_P(TranslationTest, OnlyFileBackedLoadSegmentsTakePartAndTheFirstDecides) {
    Load({
        // other types never count
        {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = 0x40, .vaddr = 0x1000, .filesz = 0x100,
         .memsz = 0x100},
        {.type = elf::PT_NOTE, .flags = elf::PF_R, .offset = 0x40, .vaddr = 0x1000, .filesz = 0x100, .memsz = 0x100},
        // no file image: skipped by both directions
        {.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = 0x500, .vaddr = 0x1000, .memsz = 0x100},
        // decides for 0x1000..0x107F
        {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x200, .vaddr = 0x1000, .filesz = 0x80,
         .memsz = 0x80},
        // overlaps the one before
        {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x240, .vaddr = 0x1040, .filesz = 0x80,
         .memsz = 0x80},
    });
    EXPECT_EQ(ToOffset(0x1010), 0x210);
    EXPECT_EQ(ToOffset(0x1050), 0x250);  // the earlier segment wins
    EXPECT_EQ(ToOffset(0x1090), 0x290);  // only the later one holds it
    EXPECT_EQ(ToVA(0x250), 0x1050u);     // offset 0x250 is in both: the earlier decides
    EXPECT_EQ(ToVA(0x2A0), 0x10A0u);
    EXPECT_EQ(ToVA(0x40), 0u);           // only the dynamic and note segments hold it
    EXPECT_EQ(SegmentAt(0x1010), 2);     // getSegmentForVA uses the memory size
}

TEST_P(TranslationTest, EntryOffset) {
    Load(kTwoLoads, 0x810);
    EXPECT_EQ(doc.EntryPoint().Value(), 0x810u);
    EXPECT_EQ(doc.EntryOffset(), 0x110);
    Load({{.type = elf::PT_NOTE, .flags = elf::PF_R, .offset = 0, .vaddr = 0x810, .filesz = 0x100,
           .memsz = 0x100}}, 0x810);
    EXPECT_EQ(doc.EntryOffset(), -1);
}

TEST_P(TranslationTest, OffsetToVAOverflowOfATriedSegmentRaises) {
    Load({{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x100, .vaddr = 0x400, .filesz = 0x100,
           .memsz = 0x100}, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x7FFFFFF0,
                             .vaddr = 0x9000, .filesz = 0x20, .memsz = 0x20}});
    EXPECT_EQ(ToVA(0x110), 0x410u);                    // matched before the bad segment is tried
    EXPECT_THROW(doc.OffsetToVA(0x300), CElfError);    // tries the bad segment
    EXPECT_THROW(doc.OffsetToVA(0x7FFFFFF8), CElfError);
    EXPECT_EQ(doc.errMessage(), "");
}

TEST_P(TranslationTest, EditedSegmentsTranslateAtOnce) {
    Load(kTwoLoads);
    doc.Segments[1]->p_vaddr = U64Value::Of(0x9000);
    EXPECT_EQ(ToOffset(0x9010), 0x110);
    EXPECT_EQ(ToOffset(0x810), -1);
    EXPECT_EQ(ToVA(0x110), 0x9010u);
}

// .tbss (SHF_TLS, SHT_NOBITS) spans addresses that are offsets into each thread's block; the
// image holds .fini_array there, so an address in both is .fini_array's and one only .tbss
// spans is no section's. A .bss without SHF_TLS keeps its addresses.
TEST_P(TranslationTest, ThreadLocalBssHoldsNoAddress) {
    test::ElfImage img(GetParam());
    img.AddSection(".tbss", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_TLS,
                             .addr = 0x5000, .offset = 0x400, .size = 0x100, .addralign = 8}, "", true);
    img.AddSection(".fini_array", {.type = elf::SHT_FINI_ARRAY, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                   .addr = 0x5010, .addralign = 8, .entsize = 8}, std::string(16, '\0'));
    img.AddSection(".bss", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .addr = 0x6000,
                            .offset = 0x400, .size = 0x100, .addralign = 8}, "", true);
    file = std::make_unique<test::TempFile>(img.Build());
    ASSERT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
    const std::pair<uint64_t, int32_t> sectionAt[] = {{0x5018, 2}, {0x5010, 2}, {0x5008, -1}, {0x5020, -1}, {0x6080, 3}};
    for (auto [va, index] : sectionAt) EXPECT_EQ(ElfAddress::Section(doc, va), index) << std::hex << va;
    EXPECT_FALSE(doc.Sections[1]->OccupiesImage());
    EXPECT_TRUE(doc.Sections[2]->OccupiesImage());
    EXPECT_TRUE(doc.Sections[3]->OccupiesImage());
}

INSTANTIATE_TEST_SUITE_P(Variants, TranslationTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// ELF64 only: a matching segment whose offset reaches 2 GiB gives -1, and the search
// does not go on to a later segment that also holds the address.
TEST(Translation64, OffsetBeyondTheSigned32BitRangeEndsTheSearch) {
    test::ElfImage img({true, true});
    img.segments = {{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x7FFFFF00, .vaddr = 0x10000,
                     .filesz = 0x1000, .memsz = 0x1000},
                    {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x100, .vaddr = 0x10000,
                     .filesz = 0x1000, .memsz = 0x1000},
                    {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x100000000ull, .vaddr = 0x40000,
                     .filesz = 0x1000, .memsz = 0x1000}};
    test::TempFile f(img.Build());
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    EXPECT_EQ(doc.VAtoOffset(U64Value::Of(0x100FF)), 0x7FFFFFFF);
    EXPECT_EQ(doc.VAtoOffset(U64Value::Of(0x10100)), -1);
    EXPECT_EQ(doc.VAtoOffset(U64Value::Of(0x40000)), -1);  // high half set
    // OffsetToVA tries the first segment first, whose low-half end overflows.
    EXPECT_THROW(doc.OffsetToVA(0x100), CElfError);
    // Only the low halves take part: without the first segment, the third starts at 0.
    doc.Segments.erase(doc.Segments.begin());
    EXPECT_EQ(doc.OffsetToVA(0x20).Value(), 0x40020u);
    EXPECT_EQ(doc.OffsetToVA(0x1000).Value(), 0x10F00u);
}

}  // namespace
