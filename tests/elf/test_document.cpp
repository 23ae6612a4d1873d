// Loading a document: validation, the program and section header tables, section
// names, lookups, the life cycle of one document across loads.
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSymbolNames.h>
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace kestrix;

namespace {

using test::Variant;

constexpr const char* kBadElf = "Not a valid ELF (bad magic / class / data byte)\r\n";

// A small file with two named sections, one segment and a symbol table.
std::vector<uint8_t> SmallImage(Variant v, const std::string& firstName = ".text") {
    test::ElfImage img(v);
    img.header.entry = 0x1000;
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x1000,
                            .paddr = 0x1000, .filesz = 0x100, .memsz = 0x100, .align = 0x1000});
    test::SectionFields text;
    text.type = elf::SHT_PROGBITS;
    img.AddSection(firstName, text, std::string(16, '\x90'));
    test::SectionFields sym;
    sym.type = elf::SHT_SYMTAB;
    sym.link = 3;
    img.AddSection(".symtab", sym, test::SymbolTableBytes(v, {{},
                                                              {.name = 1, .value = 0x1000, .size = 4,
                                                               .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                                                               .shndx = 1}}));
    test::StrTab names;
    names.Add("main");
    test::SectionFields str;
    str.type = elf::SHT_STRTAB;
    img.AddSection(".strtab", str, names.bytes());
    return img.Build();
}

// Names of the sections in table order.
std::vector<std::string> Names(const CElfEditor& doc) {
    std::vector<std::string> out;
    for (const auto& s : doc.Sections) out.push_back(s->nameSec());
    return out;
}

class DocumentTest : public ::testing::TestWithParam<Variant> {};

TEST_P(DocumentTest, LoadsHeaderSegmentsSectionsAndNames) {
    Variant v = GetParam();
    test::TempFile f(SmallImage(v));
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path())) << doc.errMessage();
    EXPECT_TRUE(doc.isLoaded);
    EXPECT_EQ(doc.is64bit, v.is64);
    EXPECT_EQ(doc.is32Bit, !v.is64);
    EXPECT_EQ(doc.isLittleEndian, v.le);
    EXPECT_EQ(doc.MachineType, doc.Header->MachineName());
    EXPECT_FALSE(doc.MachineType.empty());
    EXPECT_EQ(doc.LoadedFile, f.path());
    EXPECT_EQ(doc.errMessage(), "");
    ASSERT_EQ(doc.Segments.size(), 1u);
    EXPECT_EQ(doc.Segments[0]->p_vaddr, U64Value::Of(0x1000));
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"", ".text", ".symtab", ".strtab", ".shstrtab"}));
    for (size_t i = 0; i < doc.Sections.size(); ++i) EXPECT_EQ(doc.Sections[i]->index, static_cast<int32_t>(i));
    EXPECT_FALSE(doc.IsStripped());
    EXPECT_TRUE(doc.sectExists(".text"));
    EXPECT_FALSE(doc.sectExists(".TEXT"));  // exact, case-sensitive
    EXPECT_EQ(doc.EntryPoint(), U64Value::Of(0x1000));
}

// The headers alone, then the rest, give the document one load gives: the same sections,
// names and warnings (here those of a section table cut by the end of the file). Until the
// rest is read there are no sections and nothing is saved.
TEST_P(DocumentTest, HeadersFirstThenTheRestIsOneLoad) {
    const Variant v = GetParam();
    std::vector<uint8_t> cut = SmallImage(v);
    cut.resize(cut.size() - 8);
    auto texts = [](const CElfEditor& doc) {
        std::vector<std::string> out;
        for (const CElfWarning& w : doc.Warnings()) out.push_back(w.Text());
        return out;
    };
    for (const std::vector<uint8_t>& bytes : {SmallImage(v), cut}) {
        test::TempFile f(bytes);
        CElfEditor whole, parts;
        ASSERT_TRUE(whole.LoadFile(f.path())) << whole.errMessage();
        ASSERT_TRUE(parts.LoadFileHeaders(f.path())) << parts.errMessage();
        EXPECT_TRUE(parts.IsPartial());
        EXPECT_EQ(parts.Segments.size(), whole.Segments.size());
        EXPECT_TRUE(parts.Sections.empty());
        EXPECT_FALSE(parts.SaveChanges());
        EXPECT_NE(parts.errMessage().find("nothing is written"), std::string::npos) << parts.errMessage();
        ASSERT_TRUE(parts.FinishLoad()) << parts.errMessage();
        EXPECT_FALSE(parts.IsPartial());
        EXPECT_EQ(Names(parts), Names(whole));
        EXPECT_EQ(parts.Report(), whole.Report());
        EXPECT_EQ(texts(parts), texts(whole));
        EXPECT_EQ(test::ReadFileBytes(f.path()), bytes);
        EXPECT_TRUE(parts.SaveChanges()) << parts.errMessage();  // nothing changed: nothing to write
    }
    // A section table LoadFile refuses (its records' positions pass the 32-bit range): the
    // headers still load, and the rest fails with LoadFile's message, leaving no sections.
    std::vector<uint8_t> far = SmallImage(v);
    test::SetSectionHeaderOffset(v, far, 0x7FFFFFF0);
    test::TempFile f(far);
    CElfEditor whole, parts;
    EXPECT_FALSE(whole.LoadFile(f.path()));
    ASSERT_TRUE(parts.LoadFileHeaders(f.path())) << parts.errMessage();
    EXPECT_FALSE(parts.FinishLoad());
    EXPECT_EQ(parts.errMessage(), whole.errMessage());
    EXPECT_TRUE(parts.IsPartial());
    EXPECT_TRUE(parts.Sections.empty());
    EXPECT_EQ(parts.Segments.size(), 1u);
}

TEST_P(DocumentTest, RejectsBadIdentification) {
    Variant v = GetParam();
    struct Case {
        const char* what;
        size_t at;
        uint8_t byte;
    } cases[] = {{"magic", 1, 'e'}, {"class 0", 4, 0}, {"class 3", 4, 3}, {"data 0", 5, 0}, {"data 3", 5, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = SmallImage(v);
        bytes[c.at] = c.byte;
        test::TempFile f(bytes);
        CElfEditor doc;
        EXPECT_FALSE(doc.LoadFile(f.path())) << c.what;
        EXPECT_EQ(doc.errMessage(), kBadElf) << c.what;
        EXPECT_FALSE(doc.isLoaded);
        EXPECT_FALSE(doc.is64bit || doc.is32Bit || doc.isLittleEndian) << c.what;
        EXPECT_TRUE(doc.Segments.empty() && doc.Sections.empty()) << c.what;
        EXPECT_EQ(doc.LoadedFile, "");
    }
}

TEST_P(DocumentTest, GetSectionReturnsTheFirstOfTwoWithOneName) {
    Variant v = GetParam();
    test::ElfImage img(v);
    img.AddSection(".data", {}, "a");
    img.AddSection(".data", {}, "b");
    test::TempFile f(img.Build());
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    std::shared_ptr<CElfSection> sec;
    ASSERT_TRUE(doc.getSection(".data", sec));
    EXPECT_EQ(sec->index, 1);
    EXPECT_EQ(sec, doc.Sections[1]);  // the document's own record, not a copy
    EXPECT_FALSE(doc.getSection(".Data", sec));
    EXPECT_EQ(sec, nullptr);
    EXPECT_TRUE(doc.IsStripped());
}

// The header fields of a table-less file, for the table-rule tests below.
struct Raw {
    explicit Raw(Variant v) : b(v) {}
    test::ElfBuilder b;
    test::HeaderFields h;
    size_t shent() const { return b.ShEntSize(); }
    void Write() { b.Header(h); }
};

TEST_P(DocumentTest, ProgramHeaderTableRules) {
    Variant v = GetParam();
    // e_phoff 0 with e_phnum 2: the records are read from the start of the file.
    {
        Raw r(v);
        r.h.phnum = 2;
        r.Write();
        r.b.Resize(512);
        test::TempFile f(r.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        ASSERT_EQ(doc.Segments.size(), 2u);
        EXPECT_EQ(doc.Segments[0]->p_type, v.le ? 0x464C457F : 0x7F454C46);  // the magic bytes
        EXPECT_EQ(doc.Segments[1]->index, 1);
    }
    // e_phentsize 0: entries are the class's size apart.
    {
        Raw r(v);
        r.h.phoff = 0x100;
        r.h.phnum = 3;
        r.h.phentsize = 0;
        r.Write();
        const size_t ent = r.b.PhEntSize();
        for (uint32_t i = 0; i < 3; ++i) r.b.Segment(0x100 + i * ent, {.type = i + 1, .flags = 0, .offset = 0x10 * i});
        test::TempFile f(r.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        ASSERT_EQ(doc.Segments.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(doc.Segments[static_cast<size_t>(i)]->p_type, i + 1);
            EXPECT_EQ(doc.Segments[static_cast<size_t>(i)]->p_offset, U64Value::Of(0x10u * static_cast<unsigned>(i)));
        }
    }
    // A table running past the end of the file: the missing records read as zeros.
    {
        Raw r(v);
        r.h.phoff = 0x40;
        r.h.phnum = 400;
        r.Write();
        r.b.Segment(0x40, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x1234});
        test::TempFile f(r.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        ASSERT_EQ(doc.Segments.size(), 400u);
        EXPECT_EQ(doc.Segments[399]->p_type, 0);
    }
}

TEST_P(DocumentTest, SectionTableAtOffsetZeroIsAbsent) {
    Raw r(GetParam());
    r.h.shnum = 3;
    r.h.shstrndx = 1;
    r.Write();
    r.b.Resize(1024);
    test::TempFile f(r.b.data());
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    EXPECT_TRUE(doc.Sections.empty());
    EXPECT_TRUE(doc.IsStripped());
    EXPECT_FALSE(doc.sectExists(".dynsym"));
}

// Extended numbering: e_shnum 0 takes the count from section 0's sh_size, and
// e_shstrndx 0xFFFF takes the name table's index from section 0's sh_link.
TEST_P(DocumentTest, ExtendedSectionNumbering) {
    Variant v = GetParam();
    for (uint64_t count : {uint64_t{100000}, uint64_t{100001}, uint64_t{3}}) {
        Raw r(v);
        const size_t shoff = 0x100;
        r.h.shoff = shoff;
        r.h.shnum = 0;
        r.h.shstrndx = 0xFFFF;
        r.Write();
        test::SectionFields zero;
        zero.size = count;
        zero.link = 2;
        r.b.Section(shoff, zero);
        const size_t strOff = shoff + static_cast<size_t>(count) * r.shent();
        r.b.Section(shoff + 1 * r.shent(), {.name = 1});
        r.b.Section(shoff + 2 * r.shent(), {.name = 8, .type = elf::SHT_STRTAB, .offset = strOff, .size = 15});
        r.b.Bytes(strOff, std::string("\0.first\0.names\0", 15));
        test::TempFile f(r.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path())) << count;
        if (count > 100000) {
            EXPECT_TRUE(doc.Sections.empty());
            continue;
        }
        ASSERT_EQ(doc.Sections.size(), count);
        EXPECT_EQ(doc.Sections[1]->nameSec(), ".first");
        EXPECT_EQ(doc.Sections[2]->nameSec(), ".names");
        EXPECT_EQ(doc.Sections.back()->index, static_cast<int32_t>(count - 1));
    }
}

TEST_P(DocumentTest, NameTableIndexZeroOrOutOfRangeLeavesNamesEmpty) {
    Variant v = GetParam();
    const std::vector<uint8_t> good = SmallImage(v);
    test::TempFile probe(good);
    CElfEditor ref;
    ASSERT_TRUE(ref.LoadFile(probe.path()));
    const size_t count = ref.Sections.size();
    const size_t strndxAt = v.is64 ? 62 : 50;
    for (uint64_t index : {uint64_t{0}, uint64_t{count}, uint64_t{count + 7}, uint64_t{0xFFFE}}) {
        std::vector<uint8_t> bytes = good;
        test::ElfBuilder b(v);
        b.data() = bytes;
        b.U16(strndxAt, index);
        test::TempFile f(b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path())) << index;
        ASSERT_EQ(doc.Sections.size(), count);
        for (const auto& s : doc.Sections) EXPECT_EQ(s->nameSec(), "") << index;
    }
}

// AllWarnings decodes ".symtab" beside the other tables, yet lists the warnings in the
// order of decoding one after the other: ".dynsym" before ".symtab", whatever the order of
// their sections; a table decoded before, or a second call, changes nothing.
TEST_P(DocumentTest, AllWarningsInDecodingOrder) {
    const Variant v = GetParam();
    test::StrTab names;
    const uint32_t f = names.Add("f");
    const std::vector<test::SymbolFields> syms{{},
                                               {.name = f, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                                                .shndx = 1},
                                               {.name = 0x7000, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                                                .shndx = 1}};
    test::ElfImage img(v);
    test::SectionFields symtab, dynsym, str;
    symtab.type = 2;
    symtab.link = 2;
    dynsym.type = 11;
    dynsym.link = 4;
    symtab.entsize = dynsym.entsize = v.is64 ? 24 : 16;
    str.type = elf::SHT_STRTAB;
    img.AddSection(".symtab", symtab, test::SymbolTableBytes(v, syms));
    img.AddSection(".strtab", str, names.bytes());
    img.AddSection(".dynsym", dynsym, test::SymbolTableBytes(v, syms));
    img.AddSection(".dynstr", str, names.bytes());
    test::TempFile file(img.Build());
    auto texts = [](const std::vector<CElfWarning>& warnings) {
        std::vector<std::string> out;
        for (const CElfWarning& w : warnings) out.push_back(w.Text());
        return out;
    };
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(file.path())) << doc.errMessage();
    const std::vector<std::string> all = texts(doc.AllWarnings());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].find("\".dynsym\""), std::string::npos) << all[0];
    EXPECT_NE(all[1].find("\".symtab\""), std::string::npos) << all[1];
    EXPECT_EQ(texts(doc.AllWarnings()), all);
    EXPECT_EQ(doc.SymbolsAll()->symName(doc.SymbolsAll()->All[1]), "f");
    // Decoded before: the same list.
    ASSERT_TRUE(doc.LoadFile(file.path()));
    doc.SymbolsAll();
    EXPECT_EQ(texts(doc.Warnings()), std::vector<std::string>{all[1]});
    doc.Symbols();
    ASSERT_TRUE(doc.LoadFile(file.path()));
    doc.Symbols();
    EXPECT_EQ(texts(doc.AllWarnings()), all);
}

TEST_P(DocumentTest, NamesPastOrRunningToTheEndOfTheTable) {
    Variant v = GetParam();
    Raw r(v);
    const size_t shoff = 0x100, strOff = 0x80;
    r.h.shoff = shoff;
    r.h.shnum = 6;
    r.h.shstrndx = 1;
    r.Write();
    // The table is 12 bytes: "\0.names\0.end" with no final zero; the byte after it is not zero.
    r.b.Bytes(strOff, std::string("\0.names\0.endXYZ", 15));
    r.b.Section(shoff + 1 * r.shent(), {.name = 1, .type = elf::SHT_STRTAB, .offset = strOff, .size = 12});
    r.b.Section(shoff + 2 * r.shent(), {.name = 8});           // ".end", cut at the table's end
    r.b.Section(shoff + 3 * r.shent(), {.name = 12});          // just past the end
    r.b.Section(shoff + 4 * r.shent(), {.name = 0x7FFFFFFF});  // far past the end
    r.b.Section(shoff + 5 * r.shent(), {.name = 0x80000000});  // negative as a signed offset
    test::TempFile f(r.b.data());
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"", ".names", ".end", "", "", ""}));
}

// A name table whose stated size is far beyond the file: the part inside the file is
// read, the rest reads as zeros, and the load neither fails nor allocates the size.
TEST_P(DocumentTest, NameTableLargerThanTheFile) {
    Variant v = GetParam();
    for (uint64_t size : {uint64_t{0x7FFFFFF0}, uint64_t{0x10000}}) {
        Raw r(v);
        const size_t shoff = 0x100, strOff = 0x80;
        r.h.shoff = shoff;
        r.h.shnum = 3;
        r.h.shstrndx = 1;
        r.Write();
        r.b.Section(shoff + 1 * r.shent(), {.name = 1, .type = elf::SHT_STRTAB, .offset = strOff, .size = size});
        r.b.Section(shoff + 2 * r.shent(), {.name = 0x1000});
        r.b.Bytes(strOff, std::string("\0.big\0", 6));
        test::TempFile f(r.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path())) << doc.errMessage();
        EXPECT_EQ(Names(doc), (std::vector<std::string>{"", ".big", ""})) << size;
    }
}

TEST_P(DocumentTest, HostileTablePositionsDoNotCrash) {
    Variant v = GetParam();
    struct Case {
        const char* what;
        uint64_t phoff, shoff;
        uint16_t phnum, phentsize, shnum, shentsize;
        bool loads;
        size_t segments, sections;
    } cases[] = {
        // A program header position beyond the signed 32-bit range fails the load.
        {"phent overflow", 0x40, 0, 0xFFFF, 0xFFFF, 0, 0, false, 0, 0},
        // Offsets that do not fit a 32-bit file offset leave the table absent.
        {"phoff high", 0x100000000ull, 0, 4, 0, 0, 0, true, 0, 0},
        {"shoff 2 GiB", 0, 0x80000000ull, 0, 0, 4, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        if (!v.is64 && (c.phoff >> 32 || c.shoff >> 32)) continue;
        Raw r(v);
        r.h.phoff = c.phoff;
        r.h.shoff = c.shoff;
        r.h.phnum = c.phnum;
        r.h.phentsize = c.phentsize;
        r.h.shnum = c.shnum;
        r.h.shentsize = c.shentsize;
        r.Write();
        test::TempFile f(r.b.data());
        CElfEditor doc;
        EXPECT_EQ(doc.LoadFile(f.path()), c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(doc.Segments.size(), c.segments) << c.what;
            EXPECT_EQ(doc.Sections.size(), c.sections) << c.what;
        } else {
            EXPECT_NE(doc.errMessage(), "") << c.what;
            EXPECT_FALSE(doc.isLoaded);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, DocumentTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// is32Bit is read from is64bit: one document loaded in turn as each class, then as no ELF,
// and a host that sets is64bit, never sees the two agree.
TEST(DocumentClass, Is32BitFollowsEveryLoadAndIs64bit) {
    test::TempFile elf32(SmallImage({false, true})), elf64(SmallImage({true, false}));
    test::TempFile notElf(std::vector<uint8_t>(64, 0x7F));
    CElfEditor doc;
    EXPECT_FALSE(doc.is64bit || doc.is32Bit);
    ASSERT_TRUE(doc.LoadFile(elf32.path()));
    EXPECT_TRUE(doc.is32Bit && !doc.is64bit);
    ASSERT_TRUE(doc.LoadFile(elf64.path()));
    EXPECT_TRUE(doc.is64bit && !doc.is32Bit);
    ASSERT_TRUE(doc.LoadFile(elf32.path()));
    doc.is64bit = true;
    EXPECT_FALSE(doc.is32Bit);
    EXPECT_FALSE(doc.LoadFile(notElf.path()));
    EXPECT_FALSE(doc.is64bit || doc.is32Bit);
}

TEST(DocumentPaths, MissingFileAndEmptyPathAreNotFoundAndAFolderIsNamed) {
    test::TempDir dir;
    const std::string missing = dir.path() + "/nothing.elf";
    const struct {
        std::string path, message;
    } cases[] = {{missing, "File not found: " + missing},
                 {std::string(), "File not found: "},
                 {dir.path(), "Is a directory, not a file: " + dir.path()},
                 {dir.path() + "/", "Is a directory, not a file: " + dir.path() + "/"}};
    for (const auto& c : cases) {
        CElfEditor doc;
        EXPECT_FALSE(doc.LoadFile(c.path));
        EXPECT_EQ(doc.errMessage(), c.message + "\r\n");
        EXPECT_FALSE(doc.isLoaded);
        EXPECT_EQ(doc.LoadedFile, "");
    }
}

TEST(DocumentPaths, SymbolicLinksAreFollowedAndWildcardsAreLiteral) {
    test::TempFile f(SmallImage({true, true}));
    const std::string link = f.dir() + "/link.elf", dangling = f.dir() + "/dangling.elf";
    std::filesystem::create_symlink(f.path(), link);
    std::filesystem::create_symlink(f.dir() + "/gone", dangling);
    CElfEditor doc;
    EXPECT_TRUE(doc.LoadFile(link)) << doc.errMessage();
    EXPECT_FALSE(doc.LoadFile(dangling));
    EXPECT_EQ(doc.errMessage(), "File not found: " + dangling + "\r\n");
    const std::string pattern = f.dir() + "/*.elf";
    EXPECT_FALSE(doc.LoadFile(pattern));
    EXPECT_EQ(doc.errMessage(), "File not found: " + pattern + "\r\n");
}

TEST(DocumentPaths, TextAndEmptyFilesAreNotElf) {
    for (const std::string& content : {std::string("just some text\n"), std::string(), std::string("\x7F" "EL")}) {
        test::TempFile f(content);
        CElfEditor doc;
        EXPECT_FALSE(doc.LoadFile(f.path()));
        EXPECT_EQ(doc.errMessage(), kBadElf);
    }
}

TEST(DocumentPaths, UnreadableFileRecordsTheSystemError) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    test::TempFile f(SmallImage({true, true}));
    std::filesystem::permissions(f.path(), std::filesystem::perms::none);
    CElfEditor doc;
    EXPECT_FALSE(doc.LoadFile(f.path()));
    EXPECT_NE(doc.errMessage(), "");
    EXPECT_EQ(doc.errMessage().find("File not found"), std::string::npos);
}

TEST(DocumentLifecycle, NeverLoaded) {
    CElfEditor doc;
    EXPECT_FALSE(doc.isLoaded);
    EXPECT_TRUE(doc.Segments.empty());
    EXPECT_TRUE(doc.Sections.empty());
    ASSERT_NE(doc.Header, nullptr);
    EXPECT_EQ(doc.errMessage(), "");
    EXPECT_TRUE(doc.IsStripped());
    EXPECT_FALSE(doc.sectExists(""));
    EXPECT_EQ(doc.VAtoOffset(U64Value::Of(0)), -1);
    EXPECT_EQ(doc.EntryOffset(), -1);
    EXPECT_TRUE(doc.OffsetToVA(0).IsZero());
    EXPECT_EQ(doc.getSegmentForVA(U64Value::Of(0)), nullptr);
    // The decoded parts are new empty objects each time, never kept.
    auto s1 = doc.Symbols(), s2 = doc.Symbols();
    EXPECT_NE(s1, s2);
    EXPECT_TRUE(s1->All.empty());
    EXPECT_FALSE(s1->Loaded);
    EXPECT_NE(doc.SymbolsAll(), doc.SymbolsAll());
    auto d1 = doc.Dynamic(), d2 = doc.Dynamic();
    EXPECT_NE(d1, d2);
    EXPECT_FALSE(d1->HasDynamic);
}

TEST(DocumentLifecycle, MessagesAppendAndResetOnLoad) {
    CElfEditor doc;
    doc.errMessage("first");
    doc.errMessage("second");
    EXPECT_EQ(doc.errMessage(), "first\r\nsecond\r\n");
    test::TempFile f(SmallImage({false, true}));
    EXPECT_TRUE(doc.LoadFile(f.path()));
    EXPECT_EQ(doc.errMessage(), "");
}

TEST(DocumentLifecycle, FailedLoadThenGoodLoadThenFailedLoad) {
    test::TempFile good(SmallImage({true, false}));
    test::TempFile bad(std::string("not elf"));
    CElfEditor doc;
    EXPECT_FALSE(doc.LoadFile(bad.path()));
    EXPECT_TRUE(doc.LoadFile(good.path()));
    EXPECT_EQ(doc.errMessage(), "");
    auto symbols = doc.SymbolsAll();
    EXPECT_EQ(symbols->All.size(), 2u);
    EXPECT_FALSE(doc.LoadFile(bad.path()));
    EXPECT_EQ(doc.errMessage(), kBadElf);
    // A failed load leaves nothing usable, but LoadedFile names the last good file.
    EXPECT_FALSE(doc.isLoaded);
    EXPECT_EQ(doc.LoadedFile, good.path());
    EXPECT_TRUE(doc.Sections.empty());
    EXPECT_NE(doc.SymbolsAll(), symbols);
    EXPECT_TRUE(doc.SymbolsAll()->All.empty());
}

// A shared object: .dynstr mapped by a PT_LOAD, one imported .dynsym entry and a
// PT_DYNAMIC with DT_STRTAB and one DT_NEEDED.
std::vector<uint8_t> DynamicImage(Variant v, const std::string& lib, const std::string& import) {
    test::StrTab dynstr;
    const uint32_t libName = dynstr.Add(lib), importName = dynstr.Add(import);
    test::ElfImage img(v);
    img.segments.resize(2);  // placed once the layout is known
    test::SectionFields str;
    str.type = elf::SHT_STRTAB;
    int strIdx = img.AddSection(".dynstr", str, dynstr.bytes());
    test::SectionFields sym;
    sym.type = elf::SHT_DYNSYM;
    sym.link = static_cast<uint32_t>(strIdx);
    img.AddSection(".dynsym", sym, test::SymbolTableBytes(v, {{},
                                                              {.name = importName,
                                                               .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC)}}));
    const std::string dyn = test::DynamicBytes(v, {{elf::DT_STRTAB, 0x2000}, {elf::DT_NEEDED, libName}, {0, 0}});
    int dynIdx = img.AddSection(".dynamic", {}, dyn);
    img.Build();
    img.segments[0] = {.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = img.OffsetOf(strIdx), .vaddr = 0x2000,
                       .paddr = 0x2000, .filesz = dynstr.bytes().size(), .memsz = dynstr.bytes().size()};
    img.segments[1] = {.type = elf::PT_DYNAMIC, .flags = elf::PF_R, .offset = img.OffsetOf(dynIdx),
                       .filesz = dyn.size(), .memsz = dyn.size()};
    return img.Build();
}

// One document loads A, decodes everything, then loads B: nothing of A remains.
TEST(DocumentLifecycle, ReloadingReplacesEverything) {
    const Variant a{true, true}, b{false, false};
    test::TempFile fa(DynamicImage(a, "liba.so", "a_import"), "a.elf"), fb(SmallImage(b, ".btext"), "b.elf");

    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(fa.path())) << doc.errMessage();
    EXPECT_EQ(doc.Dynamic()->NeededLibs, std::vector<std::string>{"liba.so"});
    EXPECT_EQ(doc.Symbols()->ImportNames(), std::vector<std::string>{"a_import"});
    EXPECT_TRUE(doc.SymbolsAll()->All.empty());
    std::shared_ptr<CElfHeader> oldHeader = doc.Header;

    ASSERT_TRUE(doc.LoadFile(fb.path())) << doc.errMessage();
    EXPECT_NE(doc.Header, oldHeader);
    EXPECT_FALSE(doc.is64bit);
    EXPECT_FALSE(doc.isLittleEndian);
    EXPECT_EQ(doc.LoadedFile, fb.path());
    EXPECT_TRUE(doc.sectExists(".btext"));
    EXPECT_FALSE(doc.sectExists(".dynsym"));
    EXPECT_FALSE(doc.Dynamic()->HasDynamic);
    EXPECT_TRUE(doc.Dynamic()->NeededLibs.empty());
    EXPECT_EQ(doc.Symbols()->Source, "");
    EXPECT_TRUE(doc.Symbols()->All.empty());
    ASSERT_EQ(doc.SymbolsAll()->All.size(), 2u);
    EXPECT_EQ(doc.SymbolsAll()->symName(doc.SymbolsAll()->All[1]), "main");
}

// The decoders read through the descriptor the load opened: a file that shrank after the
// load reads as zeros where it is gone, and nothing fails.
TEST(DocumentLifecycle, FileShrunkAfterLoading) {
    for (Variant v : test::AllVariants()) {
        test::TempFile f(DynamicImage(v, "libshrunk.so", "gone"));
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        const size_t sections = doc.Sections.size();
        std::vector<uint8_t> head = f.Read();
        head.resize(doc.Segments[0]->p_offset.LowPart() + 2u);  // keeps two bytes of .dynstr
        f.Write(head);
        auto dynsym = doc.Symbols();
        EXPECT_TRUE(dynsym->Loaded) << v.Name();
        ASSERT_EQ(dynsym->All.size(), 2u);
        EXPECT_EQ(dynsym->symName(dynsym->All[1]), "");
        EXPECT_EQ(dynsym->All[1].st_info, 0);
        EXPECT_TRUE(dynsym->Imports.empty());
        auto dynamic = doc.Dynamic();
        EXPECT_TRUE(dynamic->HasDynamic);  // read, but its first tag is now zero: the end
        EXPECT_TRUE(dynamic->NeededLibs.empty());
        EXPECT_EQ(doc.Sections.size(), sections);
    }
}

// The names alone are read into memory: a file cut short after they were read leaves them
// as read; one cut before gives zeros where it is gone, so the lost names are empty and
// skipped, the change is reported, and nothing crashes.
TEST(DocumentLifecycle, NamesAloneOfAFileShrunkAfterLoading) {
    for (Variant v : test::AllVariants())
        for (const bool cutBeforeLoading : {false, true}) {
            test::TempFile f(DynamicImage(v, "libshrunk.so", "gone"));
            CElfEditor doc;
            ASSERT_TRUE(doc.LoadFile(f.path()));
            std::vector<uint8_t> head = f.Read();
            head.resize(doc.Segments[0]->p_offset.LowPart() + 2u);  // keeps two bytes of .dynstr
            CElfSymbolNames names;
            if (cutBeforeLoading) f.Write(head);
            names.LoadFromSection(doc, ".dynsym");
            if (!cutBeforeLoading) f.Write(head);
            std::vector<std::string> imports;
            names.ForEachImport([&](std::string_view name) { imports.emplace_back(name); });
            EXPECT_EQ(imports, cutBeforeLoading ? std::vector<std::string>{} : std::vector<std::string>{"gone"})
                << v.Name() << (cutBeforeLoading ? ", cut before" : ", cut after");
            EXPECT_NE(doc.FileChange().find("shrank after loading"), std::string::npos) << doc.FileChange();
        }
}

// Names are held in memory, not mapped: a file replaced on disk after its tables were
// decoded leaves the names as read, and one replaced before they are decoded is read as
// it now is, within the bytes it holds.
TEST(DocumentLifecycle, FileReplacedAfterLoading) {
    for (Variant v : test::AllVariants()) {
        test::TempFile f(DynamicImage(v, "libfirst.so", "first_import"));
        CElfEditor doc, later;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        ASSERT_TRUE(later.LoadFile(f.path()));
        auto dynsym = doc.Symbols();
        auto dynamic = doc.Dynamic();
        ASSERT_EQ(dynsym->ImportNames(), std::vector<std::string>{"first_import"}) << v.Name();
        f.Write(SmallImage(v, ".other"));
        EXPECT_EQ(dynsym->ImportNames(), std::vector<std::string>{"first_import"});
        EXPECT_EQ(dynamic->NeededLibs, std::vector<std::string>{"libfirst.so"});
        EXPECT_EQ(doc.Sections[1]->nameSec(), later.Sections[1]->nameSec());
        auto replaced = later.Symbols();
        for (const CElfSymbol& s : replaced->All) EXPECT_LE(replaced->NameOf(s).size(), f.Read().size());
        later.Dynamic();
    }
}

// A file removed after the load is still read as loaded, through the descriptor the load
// holds: the decoders find every table, with nothing to warn about.
TEST(DocumentLifecycle, FileRemovedAfterLoading) {
    test::TempFile f(DynamicImage({true, false}, "libgone.so", "gone"));
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    std::filesystem::remove(f.path());
    auto dynsym = doc.Symbols();
    EXPECT_EQ(dynsym->Source, ".dynsym");
    EXPECT_TRUE(dynsym->Loaded);
    EXPECT_EQ(dynsym->ImportNames(), std::vector<std::string>{"gone"});
    EXPECT_TRUE(doc.Dynamic()->HasDynamic);
    EXPECT_EQ(doc.Dynamic()->NeededLibs, std::vector<std::string>{"libgone.so"});
    for (const CElfWarning& w : doc.AllWarnings()) EXPECT_NE(w.subject, CElfWarning::Subject::File) << w.Text();
    EXPECT_EQ(doc.errMessage(), "");
    EXPECT_TRUE(doc.isLoaded);
    CElfEditor again;
    EXPECT_FALSE(again.LoadFile(f.path()));
}

}  // namespace
