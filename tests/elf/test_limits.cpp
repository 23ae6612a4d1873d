// Hostile files that point millions of names at one long run of bytes: every name comes out
// whole, and costs nothing, since each is a view into the one block read from the file.
#include <kestrix/CElfEditor.h>
#include "ElfBuilder.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

using test::SectionFields;
using test::Variant;

class NameLimitsTest : public ::testing::TestWithParam<Variant> {};

// A 1 MiB string table without a zero byte and a .symtab of 2,000,000 one-byte entries lying
// past the end of the file: every entry reads as zeros and so names the whole table.
TEST_P(NameLimitsTest, SymbolNamesShareTheirStringTable) {
    Variant v = GetParam();
    const std::string blob(1u << 20, 'n');
    test::ElfImage img(v);
    SectionFields sym;
    sym.type = elf::SHT_SYMTAB;
    sym.link = 2;
    sym.offset = 0x7000000;  // past the end of the file
    sym.size = 2000000;
    sym.entsize = 1;
    img.AddSection(".symtab", sym, "", true);
    SectionFields str;
    str.type = elf::SHT_STRTAB;
    img.AddSection(".strtab", str, blob);
    test::TempFile file(img.Build());

    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(file.path())) << doc.errMessage();
    auto t = doc.SymbolsAll();
    EXPECT_TRUE(t->Loaded);
    ASSERT_EQ(t->All.size(), 2000000u);
    EXPECT_EQ(t->symName(t->All[0]), blob);
    const char* const text = t->NameOf(t->All[0]).data();
    size_t shared = 0;
    for (const CElfSymbol& s : t->All) shared += t->NameOf(s).data() == text && s.nameLen == blob.size();
    EXPECT_EQ(shared, t->All.size());
}

// Thousands of DT_NEEDED entries naming the same 5000-byte string.
TEST_P(NameLimitsTest, DynamicNamesShareOneBlock) {
    Variant v = GetParam();
    test::ElfBuilder b(v);
    const size_t entries = 160000, dynOff = 0x1000;
    const size_t strOff = dynOff + (entries + 1) * b.DynEntSize();
    test::HeaderFields h;
    h.type = elf::ET_DYN;
    h.phoff = b.EhSize();
    h.phentsize = static_cast<uint16_t>(b.PhEntSize());
    h.phnum = 2;
    b.Header(h);
    for (size_t i = 0; i < entries; ++i) b.Dyn(dynOff + i * b.DynEntSize(), 1, 0);
    b.Dyn(dynOff + entries * b.DynEntSize(), 5, 0x10000 + strOff);
    b.Bytes(strOff, std::string(5000, 'L'));
    const uint64_t size = b.data().size() + 1;
    b.Resize(size);
    b.Segment(h.phoff, {.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = 0, .vaddr = 0x10000, .paddr = 0x10000,
                        .filesz = size, .memsz = size, .align = 0x1000});
    b.Segment(h.phoff + b.PhEntSize(), {.type = elf::PT_DYNAMIC, .flags = elf::PF_R, .offset = dynOff,
                                        .filesz = (entries + 1) * b.DynEntSize(), .align = 8});
    test::TempFile file(b.data());

    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(file.path())) << doc.errMessage();
    auto dyn = doc.Dynamic();
    EXPECT_TRUE(dyn->HasDynamic);
    ASSERT_EQ(dyn->NeededLibs.size(), entries);
    size_t capped = 0;
    for (std::string_view n : dyn->NeededLibs) capped += n == std::string(4097, 'L');
    EXPECT_EQ(capped, entries);
    EXPECT_LE(dyn->NeededLibs.BlockBytes(), size);
}

// 100,000 sections (extended numbering) whose entries past the end of the file all name
// offset 0 of a section-name table that starts with a long run without a zero byte.
TEST_P(NameLimitsTest, SectionNamesShareTheirStringTable) {
    Variant v = GetParam();
    test::ElfBuilder b(v);
    const size_t shoff = 0x100, names = 0x400, run = 3000;
    test::HeaderFields h;
    h.shoff = shoff;
    h.shentsize = static_cast<uint16_t>(b.ShEntSize());
    h.shstrndx = 1;
    b.Header(h);
    SectionFields first;
    first.size = 100000;
    b.Section(shoff, first);
    SectionFields table;
    table.type = elf::SHT_STRTAB;
    table.name = static_cast<uint32_t>(run + 1);
    table.offset = names;
    table.size = run + 12;
    b.Section(shoff + b.ShEntSize(), table);
    b.Bytes(names, std::string(run, 'S') + std::string("\0.shstrtab\0", 11));
    test::TempFile file(b.data());

    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(file.path())) << doc.errMessage();
    ASSERT_EQ(doc.Sections.size(), 100000u);
    EXPECT_EQ(doc.Sections[0]->nameSec(), std::string(run, 'S'));
    EXPECT_EQ(doc.Sections[1]->nameSec(), ".shstrtab");
    const char* const text = doc.Sections[0]->NameView().data();
    size_t atZero = 0, shared = 0;
    for (const auto& s : doc.Sections) {
        if (s->sh_name != 0) continue;
        ++atZero;
        shared += s->NameView().data() == text && s->NameView().size() == run;
    }
    EXPECT_GT(atZero, 99000u);
    EXPECT_EQ(shared, atZero);
}

INSTANTIATE_TEST_SUITE_P(AllClasses, NameLimitsTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
