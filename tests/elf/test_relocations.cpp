// Relocation tables, pointer arrays, dynamic entries and the segment map over the four
// class/byte-order variants, and the relocation tables of system files against readelf.
#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfPointerArrays.h>
#include <kestrix/CElfRelocations.h>
#include <kestrix/CElfSegmentMap.h>
#include "ElfBuilder.h"
#include "ObjectSample.h"
#include "RelocationSample.h"
#include "SystemFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kestrix;
using test::RelocationSample;
using test::Variant;
using Kind = CElfRelocationTable::Kind;

namespace {

class RelocationTest : public ::testing::TestWithParam<Variant> {
protected:
    void Load(bool withSections, bool firstWordBitmap = false) {
        file_ = std::make_unique<test::TempFile>(RelocationSample::Build(GetParam(), withSections, firstWordBitmap));
        ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();
    }
    std::vector<uint64_t> Offsets(const CElfRelocations& rel, const CElfRelocationTable& t) {
        std::vector<uint64_t> out;
        for (const CElfRelocation& r : rel.Entries(t)) out.push_back(r.r_offset);
        return out;
    }
    bool Warned(const std::string& part) {
        for (const CElfWarning& w : doc.AllWarnings())
            if (w.Text().find(part) != std::string::npos) return true;
        return false;
    }
    CElfEditor doc;
    std::unique_ptr<test::TempFile> file_;
};

// REL with its implicit addend, RELA, RELR with two bitmaps; each table once although the
// dynamic section names the same three; names, sections and segments of the targets.
TEST_P(RelocationTest, SectionTables) {
    Load(true);
    const Variant v = GetParam();
    const uint64_t w = RelocationSample::Word(v);
    const auto rel = doc.Relocations();
    ASSERT_EQ(rel->Tables.size(), 3u);
    const CElfRelocationTable &rela = rel->Tables[0], &plain = rel->Tables[1], &relr = rel->Tables[2];
    EXPECT_EQ(rel->TableName(rela), ".rela.dyn");
    EXPECT_EQ(rela.kind, Kind::Rela);
    EXPECT_EQ(plain.kind, Kind::Rel);
    EXPECT_EQ(relr.kind, Kind::Relr);
    EXPECT_EQ(relr.words, 3u);
    EXPECT_EQ(Offsets(*rel, relr), RelocationSample::RelrAddresses(v));
    ASSERT_EQ(rela.count, 4u);

    const auto e = rel->Entries(rela);
    EXPECT_EQ(e[0].r_addend, static_cast<int64_t>(RelocationSample::kFunc));
    EXPECT_EQ(rel->TypeText(e[0]), v.is64 ? "R_X86_64_RELATIVE" : "R_386_RELATIVE");
    EXPECT_EQ(rel->SymbolName(rela, e[1]), "func");
    EXPECT_EQ(e[2].r_addend, -4);
    EXPECT_EQ(rel->SymbolName(rela, e[3]), "");  // index 7 of 3
    EXPECT_EQ(rel->TypeText(rel->Entries(relr)[0]), v.is64 ? "R_X86_64_RELATIVE" : "R_386_RELATIVE");

    const CElfRelocation& implicit = rel->Entries(plain)[0];
    EXPECT_EQ(implicit.r_addend, 0x1234);
    EXPECT_EQ(rel->SectionOf(plain, implicit), RelocationSample::kDataSec);
    EXPECT_EQ(rel->SegmentOf(plain, implicit), 1);
    EXPECT_EQ(rel->SectionOf(rela, e[2]), RelocationSample::kTextSec);
    // RELR entries add the word at their target, as REL entries do.
    EXPECT_EQ(rel->Entries(relr)[0].r_addend, 0x220);
    (void)w;
}

// The same file without section headers: the tables come from the dynamic section alone.
TEST_P(RelocationTest, TablesOfTheDynamicSectionOnly) {
    Load(false);
    const auto rel = doc.Relocations();
    ASSERT_EQ(rel->Tables.size(), 3u);
    EXPECT_EQ(rel->TableName(rel->Tables[0]), "DT_RELA");
    EXPECT_EQ(rel->TableName(rel->Tables[1]), "DT_REL");
    EXPECT_EQ(rel->TableName(rel->Tables[2]), "DT_RELR");
    EXPECT_EQ(rel->Tables[0].count, 4u);
    EXPECT_EQ(rel->Entries(rel->Tables[1])[0].r_addend, 0x1234);
    EXPECT_EQ(Offsets(*rel, rel->Tables[2]), RelocationSample::RelrAddresses(GetParam()));
}

// The init array of a PIE: its run-time values come from a RELATIVE and RELR relocations.
TEST_P(RelocationTest, InitArrayRunTimeValues) {
    for (const bool withSections : {true, false}) {
        SCOPED_TRACE(withSections);
        Load(withSections);
        const auto arrays = doc.PointerArrays();
        ASSERT_EQ(arrays->Arrays.size(), 1u);
        EXPECT_EQ(arrays->ArrayName(arrays->Arrays[0]), withSections ? ".init_array" : "DT_INIT_ARRAY");
        const auto slots = arrays->SlotsOf(arrays->Arrays[0]);
        ASSERT_EQ(slots.size(), 3u);
        EXPECT_EQ(slots[0].stored, 0u);
        EXPECT_EQ(slots[0].runtime, RelocationSample::kFunc);
        EXPECT_TRUE(slots[0].relocated);
        EXPECT_EQ(slots[0].symbol, withSections ? "func" : "");
        EXPECT_EQ(slots[1].runtime, 0x220u);
        EXPECT_EQ(slots[2].runtime, 0x230u);
        EXPECT_TRUE(slots[2].relocated);
    }
}

// Text relocations, an index past the symbol table and a RELR table that starts with a
// bitmap are problems, with their values.
TEST_P(RelocationTest, Problems) {
    Load(true, true);
    EXPECT_TRUE(Warned("DF_TEXTREL"));
    EXPECT_TRUE(Warned("entry [2] at 0x200 relocates program header [0], which is not writable"));
    EXPECT_TRUE(Warned("symbol index 0x7 lies past the end of its symbol table (3 entries)"));
    EXPECT_TRUE(Warned("section [8] \".relr.dyn\": the first entry 0x3 is a bitmap"));
    Load(true);
    EXPECT_FALSE(Warned("is a bitmap"));
}

// A table long enough to be decoded and checked on several threads: every entry in place,
// and each kind of problem listed for its first 20 entries in order, the rest counted.
TEST_P(RelocationTest, LongTableProblemsListedInEntryOrder) {
    const Variant v = GetParam();
    constexpr size_t kEntries = 100000, kEvery = 1000;  // a bad symbol index every kEvery entries
    constexpr uint32_t kRelative = 8;                    // x86-64's and i386's
    test::ElfImage img(v);
    img.header.type = elf::ET_DYN;
    img.header.machine = v.is64 ? elf::EM_X86_64 : elf::EM_386;
    // One segment, not writable: every entry is a text relocation.
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .memsz = 0x1000000, .align = 0x1000});
    test::SectionFields dynsym{.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .link = 2, .info = 1};
    dynsym.entsize = v.is64 ? 24 : 16;
    img.AddSection(".dynsym", dynsym, test::SymbolTableBytes(v, {{}, {.name = 1}}));
    img.AddSection(".dynstr", {.type = elf::SHT_STRTAB}, std::string("\0f\0", 3));
    test::ByteWriter w{v, {}};
    const int word = v.is64 ? 8 : 4;
    for (size_t i = 0; i < kEntries; ++i) {
        const uint32_t sym = i % kEvery == 0 ? 99 : 0;
        w.Put(0x1000 + i * word, word);
        w.Put(v.is64 ? (uint64_t{sym} << 32 | kRelative) : (uint64_t{sym} << 8 | kRelative), word);
        w.Put(i, word);
    }
    test::SectionFields rela{.type = elf::SHT_RELA, .flags = elf::SHF_ALLOC, .link = 1};
    rela.entsize = static_cast<uint64_t>(3 * word);
    img.AddSection(".rela.dyn", rela, w.out);
    file_ = std::make_unique<test::TempFile>(img.Build());
    ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();

    const auto rel = doc.Relocations();
    ASSERT_EQ(rel->All().size(), kEntries);
    for (const size_t i : {size_t{0}, size_t{12499}, size_t{12500}, kEntries - 1}) {
        EXPECT_EQ(rel->All()[i].r_offset, 0x1000 + i * word) << i;
        EXPECT_EQ(rel->All()[i].r_addend, static_cast<int64_t>(i)) << i;
        EXPECT_EQ(rel->All()[i].sym, i % kEvery == 0 ? 99u : 0u) << i;
    }
    std::vector<std::string> badSymbols, textRelocations, summaries;
    for (const CElfWarning& warning : rel->Warnings) {
        const std::string text = warning.Text();
        if (text.find("lies past the end of its symbol table") != std::string::npos) badSymbols.push_back(text);
        else if (text.find("(a text relocation)") != std::string::npos) textRelocations.push_back(text);
        else if (text.find("are not listed") != std::string::npos) summaries.push_back(text);
    }
    ASSERT_EQ(badSymbols.size(), 20u);
    ASSERT_EQ(textRelocations.size(), 20u);
    for (size_t k = 0; k < 20; ++k) {
        EXPECT_NE(badSymbols[k].find("entry [" + std::to_string(k * kEvery) + "] at "), std::string::npos) << badSymbols[k];
        EXPECT_NE(textRelocations[k].find("entry [" + std::to_string(k) + "] at "), std::string::npos) << textRelocations[k];
    }
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_NE(summaries[0].find("80 more symbol indexes past their symbol table"), std::string::npos) << summaries[0];
    EXPECT_NE(summaries[1].find("99980 more text relocations"), std::string::npos) << summaries[1];
}

// Every dynamic entry up to DT_NULL, flags spelled out; the sections of each segment.
TEST_P(RelocationTest, DynamicEntriesAndSegmentMap) {
    Load(true);
    const auto dyn = doc.DynamicEntries();
    ASSERT_EQ(dyn->Entries().size(), 16u);
    const CElfDynamicEntry& flags = dyn->Entries()[14];
    EXPECT_EQ(dyn->TagName(flags), "DT_FLAGS");
    EXPECT_EQ(dyn->Meaning(flags), "DF_TEXTREL");
    EXPECT_EQ(dyn->Meaning(dyn->Entries()[1]), std::to_string(GetParam().is64 ? 96 : 48) + " (bytes)");
    EXPECT_EQ(dyn->TagName(dyn->Entries()[15]), "DT_NULL");
    const auto map = doc.SegmentMap();
    EXPECT_EQ(std::vector<int32_t>(map->SectionsOf(0).begin(), map->SectionsOf(0).end()), std::vector<int32_t>({1}));
    EXPECT_EQ(std::vector<int32_t>(map->SectionsOf(2).begin(), map->SectionsOf(2).end()), std::vector<int32_t>({9}));
    EXPECT_EQ(std::vector<int32_t>(map->Outside().begin(), map->Outside().end()), std::vector<int32_t>({10}));
}

// The R_MIPS_NONE entry at address 0 that starts a MIPS library's .rel.dyn relocates
// nothing: no text relocation although address 0 lies in the read-only PT_LOAD.
TEST_P(RelocationTest, NoneEntryIsNoTextRelocation) {
    file_ = std::make_unique<test::TempFile>(test::ObjectSample::MipsLibrary(GetParam()));
    ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();
    const auto rel = doc.Relocations();
    ASSERT_EQ(rel->Tables.size(), 1u);
    ASSERT_EQ(rel->Tables[0].count, 2u);
    EXPECT_EQ(rel->TypeText(rel->Entries(rel->Tables[0])[1]).substr(0, 12), "R_MIPS_REL32");
    EXPECT_FALSE(Warned("text relocation"));
    EXPECT_FALSE(Warned("PT_LOAD"));
}

// The objects of the variant: ARM and MIPS (REL) in ELF32, x86-64 (RELA) in ELF64.
std::vector<uint16_t> ObjectMachines(const Variant& v) {
    if (v.is64) return {elf::EM_X86_64};
    return {elf::EM_ARM, elf::EM_MIPS};
}

// Relocations against a section symbol are named after the section, others after their
// symbol.
TEST_P(RelocationTest, SectionSymbolsNameTheirSection) {
    for (const uint16_t machine : ObjectMachines(GetParam())) {
        SCOPED_TRACE(machine);
        file_ = std::make_unique<test::TempFile>(test::ObjectSample::Object(GetParam(), machine));
        ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();
        const auto rel = doc.Relocations();
        ASSERT_EQ(rel->Tables.size(), 3u);
        const CElfRelocationTable& init = rel->Tables[1];
        ASSERT_EQ(init.count, 2u);
        EXPECT_EQ(rel->SymbolName(init, rel->Entries(init)[0]), ".text");
        EXPECT_EQ(rel->SymbolName(init, rel->Entries(init)[1]), "ext");
    }
}

// REL entries that patch an instruction take their addend from the field the machine's ABI
// lays out (ARM and Thumb branches and moves, MIPS 26/HI16/LO16), not from the word read as
// data; a field that is not decoded is said to be in the instruction, with addend 0.
TEST_P(RelocationTest, InstructionAddendsFromTheirFields) {
    for (const uint16_t machine : ObjectMachines(GetParam())) {
        SCOPED_TRACE(machine);
        file_ = std::make_unique<test::TempFile>(test::ObjectSample::Object(GetParam(), machine));
        ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();
        const auto rel = doc.Relocations();
        const CElfRelocationTable& text = rel->Tables[0];
        const std::vector<test::ObjectSample::TextReloc> want = test::ObjectSample::Text(machine);
        ASSERT_EQ(text.count, want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const CElfRelocation& r = rel->Entries(text)[i];
            SCOPED_TRACE(rel->TypeText(r));
            EXPECT_EQ(r.type, want[i].type);
            EXPECT_EQ(r.r_addend, want[i].addend);
            EXPECT_EQ(rel->AddendInInstruction(text, r), want[i].inInstruction);
        }
    }
}

// A few hundred bytes hold 65,535 segments and, by extended numbering, 60,000 sections (the
// entries past the end read as zeros): the map compares only the pairs whose offsets or
// addresses can match, not every segment with every section.
TEST_P(RelocationTest, SegmentMapComparesOnlyPairsThatCanMatch) {
    const Variant v = GetParam();
    test::ElfBuilder b(v);
    const size_t phoff = b.EhSize(), shoff = 0x100, count = 60000;
    test::HeaderFields h;
    h.type = elf::ET_EXEC;
    h.phoff = phoff;
    h.phentsize = static_cast<uint16_t>(b.PhEntSize());
    h.phnum = 0xFFFF;
    h.shoff = shoff;
    h.shentsize = static_cast<uint16_t>(b.ShEntSize());
    b.Header(h);
    b.Segment(phoff, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x400000,
                      .paddr = 0x400000, .filesz = 0x200, .memsz = 0x200, .align = 0x1000});
    test::SectionFields first;
    first.size = count;
    b.Section(shoff, first);
    test::SectionFields text;
    text.type = elf::SHT_PROGBITS;
    text.flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
    text.addr = 0x4000C0;
    text.offset = 0xC0;
    text.size = 0x20;
    b.Section(shoff + b.ShEntSize(), text);
    test::TempFile file(b.data());
    ASSERT_LT(b.data().size(), 500u);
    ASSERT_TRUE(doc.LoadFile(file.path())) << doc.errMessage();
    ASSERT_EQ(doc.Segments.size(), 0xFFFFu);
    ASSERT_EQ(doc.Sections.size(), count);
    const auto map = doc.SegmentMap();
    EXPECT_EQ(std::vector<int32_t>(map->SectionsOf(0).begin(), map->SectionsOf(0).end()), std::vector<int32_t>({1}));
    EXPECT_TRUE(map->SectionsOf(1).empty());
    EXPECT_LE(map->Compared(), doc.Segments.size() + doc.Sections.size());
}

// Many REL tables naming the same two entries, whose targets lie almost 64 MiB apart in a
// segment claiming far more file bytes than there are: each table reads a few bytes per
// entry at its targets, not the span between them.
TEST_P(RelocationTest, ImplicitAddendsReadOnlyTheirTargets) {
    const Variant v = GetParam();
    test::ElfImage img(v);
    img.header.type = elf::ET_DYN;
    img.header.machine = v.is64 ? elf::EM_X86_64 : elf::EM_386;
    test::SegmentFields load;
    load.filesz = load.memsz = v.is64 ? uint64_t(1) << 40 : 0xFFFFF000u;
    img.segments.push_back(load);
    // Entry 0 patches e_phoff (its addend is the header's size), entry 1 a word past the file.
    const uint64_t phoffAt = v.is64 ? 0x20 : 0x1C, far = phoffAt + (64u << 20) - 8;
    test::ByteWriter w{v, {}};
    for (const uint64_t target : {phoffAt, far}) {
        w.Put(target, v.is64 ? 8 : 4);
        w.Put(1, v.is64 ? 8 : 4);  // R_X86_64_64, R_386_32
    }
    const uint64_t entSize = v.is64 ? 16 : 8;
    test::SectionFields rel;
    rel.type = elf::SHT_REL;
    rel.entsize = entSize;
    rel.addralign = 8;
    img.AddSection(".rel.dyn", rel, w.out);
    constexpr int kTables = 1000;
    rel.offset = (v.is64 ? 64 + 56 : 52 + 32 + 4);  // after the one program header, 8-aligned
    rel.size = 2 * entSize;
    for (int i = 1; i < kTables; ++i) img.AddSection(".rel" + std::to_string(i), rel, "", true);
    const std::vector<uint8_t> bytes = img.Build();
    ASSERT_EQ(img.OffsetOf(1), rel.offset);
    file_ = std::make_unique<test::TempFile>(bytes);
    ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();
    const auto rels = doc.Relocations();
    ASSERT_EQ(rels->Tables.size(), size_t(kTables));
    for (const CElfRelocationTable& t : rels->Tables) {
        ASSERT_EQ(t.count, 2u);
        EXPECT_EQ(rels->Entries(t)[0].r_addend, v.is64 ? 64 : 52);
        EXPECT_EQ(rels->Entries(t)[1].r_addend, 0);
    }
    EXPECT_LE(rels->TargetBytesRead(), uint64_t(kTables) * 2 * 64);
}

// In an object every section sits at 0: each array takes the relocations of the table whose
// sh_info names it, not those of .text at the same offsets; the value is an offset into the
// symbol's section, named by the function there.
TEST_P(RelocationTest, ObjectArraysTakeTheTablesThatApplyToThem) {
    for (const uint16_t machine : ObjectMachines(GetParam())) {
        SCOPED_TRACE(machine);
        file_ = std::make_unique<test::TempFile>(test::ObjectSample::Object(GetParam(), machine));
        ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();
        const auto arrays = doc.PointerArrays();
        ASSERT_EQ(arrays->Arrays.size(), 2u);
        const auto init = arrays->SlotsOf(arrays->Arrays[0]), fini = arrays->SlotsOf(arrays->Arrays[1]);
        ASSERT_EQ(init.size(), 2u);
        ASSERT_EQ(fini.size(), 1u);
        const uint32_t abs = machine == elf::EM_X86_64 ? 1 : 2;
        EXPECT_EQ(init[0].runtime, 0x40u);
        EXPECT_EQ(init[0].symbol, "ctor");
        EXPECT_EQ(init[0].relocType, abs);
        EXPECT_TRUE(init[1].relocated);
        EXPECT_EQ(init[1].runtime, 0u);
        EXPECT_EQ(init[1].symbol, "ext");
        EXPECT_EQ(fini[0].runtime, 0x70u);
        EXPECT_EQ(fini[0].symbol, "dtors");
        EXPECT_EQ(fini[0].relocType, abs);
    }
}

// A TLS NOBITS section belongs to PT_TLS alone: not to the PT_LOAD or PT_GNU_RELRO that
// hold the .tdata before it, while a plain .bss at its address stays in PT_LOAD.
TEST_P(RelocationTest, TbssOnlyInTheTlsSegment) {
    file_ = std::make_unique<test::TempFile>(test::ObjectSample::TlsProgram(GetParam()));
    ASSERT_TRUE(doc.LoadFile(file_->path())) << doc.errMessage();
    const auto map = doc.SegmentMap();
    const auto list = [&](int32_t seg) { return std::vector<int32_t>(map->SectionsOf(seg).begin(), map->SectionsOf(seg).end()); };
    EXPECT_EQ(list(0), std::vector<int32_t>({1, 3}));
    EXPECT_EQ(list(1), std::vector<int32_t>({1, 2}));
    EXPECT_EQ(list(2), std::vector<int32_t>({1}));
    EXPECT_TRUE(map->Outside().empty() || map->Outside()[0] != 2);
}

INSTANTIATE_TEST_SUITE_P(Variants, RelocationTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// A system file's test name: its path with every character but letters and digits as "_".
std::string PathTestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string out;
    for (const char* p = info.param; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

// readelf -rW's entries: per table named by a "Relocation section 'NAME' at offset 0x..
// contains N entries:" line, its entry count and the words of each entry line.
struct ReadelfTable {
    uint64_t count = 0;
    std::vector<std::vector<std::string>> entries;
};
std::map<std::string, ReadelfTable> ReadelfRelocations(const char* path) {
    std::map<std::string, ReadelfTable> out;
    std::string current;
    for (const std::string& line : test::Lines(test::Readelf("-rW", path))) {
        const std::vector<std::string> t = test::Tokens(line);
        if (t.size() >= 8 && t[0] == "Relocation" && t[1] == "section") {
            current = t[2].substr(1, t[2].size() - 2);
            out[current].count = std::stoull(t[t.size() - 2]);
        } else if (!current.empty() && t.size() >= 3 && t[2].rfind("R_", 0) == 0) {
            out[current].entries.push_back(t);
        }
    }
    return out;
}

// The tables of system files: the count of every table and the type of every entry agree
// with readelf -rW (RELR: its words, then its addresses).
class RelocationRealWorld : public ::testing::TestWithParam<const char*> {};

TEST_P(RelocationRealWorld, AgreesWithReadelf) {
    const char* path = GetParam();
    if (!test::Present(path) || !test::HaveReadelf()) GTEST_SKIP() << path << " or readelf is absent";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path));
    const auto rel = doc.Relocations();
    // readelf: "Relocation section 'NAME' at offset 0x.. contains N entries:", then a column
    // header and one line per entry with the type in its third column.
    std::map<std::string, std::pair<uint64_t, std::map<std::string, size_t>>> ref;
    for (const auto& [name, table] : ReadelfRelocations(path)) {
        ref[name].first = table.count;
        for (const std::vector<std::string>& t : table.entries) ++ref[name].second[t[2]];
    }
    ASSERT_EQ(rel->Tables.size(), ref.size());
    for (const CElfRelocationTable& t : rel->Tables) {
        const std::string name(rel->TableName(t));
        ASSERT_TRUE(ref.count(name)) << name;
        EXPECT_EQ(t.words, ref[name].first) << name;
        if (t.kind == Kind::Relr) continue;  // readelf lists RELR addresses without types
        std::map<std::string, size_t> types;
        for (const CElfRelocation& r : rel->Entries(t)) ++types[rel->TypeText(r)];
        EXPECT_EQ(types, ref[name].second) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(SystemFiles, RelocationRealWorld,
                         ::testing::Values("/usr/bin/ls", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
                                           "/usr/i686-linux-gnu/lib/libc.so.6",
                                           "/usr/arm-linux-gnueabihf/lib/libc.so.6",
                                           "/usr/powerpc-linux-gnu/lib/libc.so.6",
                                           "/usr/s390x-linux-gnu/lib/libc.so.6",
                                           "/usr/mipsel-linux-gnu/lib/libc.so.6"),
                         PathTestName);

// MIPS libraries start .rel.dyn with R_MIPS_NONE at 0, in their read-only PT_LOAD: like
// readelf -d (no TEXTREL flag), no text relocation is found, and the file gives no warning.
TEST(RelocationMipsRealWorld, NoTextRelocationInMipsLibraries) {
    int checked = 0;
    for (const char* path : {"/usr/mipsel-linux-gnu/lib/libc.so.6", "/usr/mipsel-linux-gnu/lib/ld.so.1",
                             "/usr/mipsel-linux-gnu/lib/libm.so.6"}) {
        if (!test::Present(path) || !test::HaveReadelf()) continue;
        SCOPED_TRACE(path);
        ASSERT_EQ(test::Readelf("-dW", path).find("TEXTREL"), std::string::npos);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(path));
        const auto rel = doc.Relocations();
        ASSERT_FALSE(rel->Tables.empty());
        const CElfRelocation& first = rel->Entries(rel->Tables[0])[0];
        EXPECT_EQ(first.type, 0u);
        std::vector<std::string> warnings;
        for (const CElfWarning& w : doc.AllWarnings()) warnings.push_back(w.Text());
        EXPECT_EQ(warnings, std::vector<std::string>());
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no MIPS library or readelf is present";
}

// An object's relocations name what readelf -rW names ("Sym.Name + Addend"), section
// symbols included, with the same explicit addends.
TEST(RelocationObjectRealWorld, NamesAndAddendsAgreeWithReadelf) {
    const char* path = "/usr/lib/gcc/x86_64-linux-gnu/12/crtbegin.o";
    if (!test::Present(path) || !test::HaveReadelf()) GTEST_SKIP() << path << " or readelf is absent";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path));
    const auto rel = doc.Relocations();
    std::map<std::string, std::vector<std::string>> ref, own;
    for (const auto& [name, table] : ReadelfRelocations(path))
        for (const std::vector<std::string>& t : table.entries)
            if (t.size() == 7) ref[name].push_back(t[4] + " " + t[5] + " " + t[6]);
    for (const CElfRelocationTable& t : rel->Tables)
        for (const CElfRelocation& r : rel->Entries(t)) {
            const uint64_t magnitude = r.r_addend < 0 ? 0 - static_cast<uint64_t>(r.r_addend) : static_cast<uint64_t>(r.r_addend);
            std::string hex = test::Hex(magnitude).substr(2);
            for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            own[std::string(rel->TableName(t))].push_back(std::string(rel->SymbolName(t, r)) +
                                                          (r.r_addend < 0 ? " - " : " + ") + hex);
        }
    EXPECT_EQ(own, ref);
    EXPECT_EQ(ref[".rela.fini_array"], std::vector<std::string>({".text + 70"}));
}

// crtbegin.o's .fini_array and .init_array hold "<section> + <addend>" by readelf -rW: the
// slots' values are those offsets, named by the function readelf -sW lists there.
TEST(RelocationObjectRealWorld, ArraysPointWhereReadelfSays) {
    const char* path = "/usr/lib/gcc/x86_64-linux-gnu/12/crtbegin.o";
    if (!test::Present(path) || !test::HaveReadelf()) GTEST_SKIP() << path << " or readelf is absent";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path));
    std::map<std::string, std::pair<std::string, uint64_t>> target;  // array: section, offset
    for (const auto& [name, table] : ReadelfRelocations(path))
        for (const std::vector<std::string>& t : table.entries)
            if (t.size() == 7) target[name.substr(5)] = {t[4], test::Hex(t[6])};  // '.rela.X' -> .X
    std::map<uint64_t, std::string> functions;  // in .text, by value
    for (const std::string& line : test::Lines(test::Readelf("-sW", path))) {
        const std::vector<std::string> t = test::Tokens(line);
        if (t.size() == 8 && t[3] == "FUNC" && t[6] == "1") functions[test::Hex(t[1])] = t[7];
    }
    const auto arrays = doc.PointerArrays();
    ASSERT_EQ(arrays->Arrays.size(), 2u);
    for (const CElfPointerArray& a : arrays->Arrays) {
        const std::string name(arrays->ArrayName(a));
        SCOPED_TRACE(name);
        ASSERT_TRUE(target.count(name));
        ASSERT_EQ(target[name].first, ".text");
        ASSERT_EQ(a.count, 1u);
        EXPECT_EQ(arrays->SlotsOf(a)[0].runtime, target[name].second);
        EXPECT_EQ(arrays->SlotsOf(a)[0].symbol, functions[target[name].second]);
    }
    EXPECT_EQ(functions[0x70], "__do_global_dtors_aux");
}

// The sections of each segment agree with readelf's "Section to Segment mapping" (a
// program with .tbss after a .tdata among them).
class SegmentMapRealWorld : public ::testing::TestWithParam<const char*> {};

TEST_P(SegmentMapRealWorld, AgreesWithReadelf) {
    const char* path = GetParam();
    if (!test::Present(path) || !test::HaveReadelf()) GTEST_SKIP() << path << " or readelf is absent";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path));
    const auto map = doc.SegmentMap();
    bool inMapping = false;
    size_t rows = 0;
    for (const std::string& line : test::Lines(test::Readelf("-lW", path))) {
        if (line.find("Section to Segment mapping") != std::string::npos) {
            inMapping = true;
            continue;
        }
        std::vector<std::string> t = test::Tokens(line);
        if (!inMapping || t.empty() || t[0] == "Segment") continue;
        const int32_t seg = std::stoi(t[0]);
        std::vector<std::string> own;
        for (const int32_t s : map->SectionsOf(seg)) own.emplace_back(doc.Sections[static_cast<size_t>(s)]->NameView());
        EXPECT_EQ(own, std::vector<std::string>(t.begin() + 1, t.end())) << "segment " << seg;
        ++rows;
    }
    EXPECT_EQ(rows, doc.Segments.size());
}

INSTANTIATE_TEST_SUITE_P(SystemFiles, SegmentMapRealWorld, ::testing::Values("/usr/bin/top", "/usr/bin/ls"),
                         PathTestName);

}  // namespace
