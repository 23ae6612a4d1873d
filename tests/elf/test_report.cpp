// Plain-text reports of the document, a symbol table and the dynamic section.
#include <kestrix/CElfEditor.h>
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace kestrix;

namespace {

using test::Variant;

using test::Hex;

// Loads small ELF images from temporary files through CElfEditor and compares the report text with
// strings spelled out here, CR LF breaks and column padding included. SharedObject supplies the
// fullest image and keeps the offset and size of .dynamic, because the expected text needs the
// numbers its layout produced. Other tests edit loaded records in memory or fill a CElfDynamic by
// hand, so a formatting rule can be checked without a matching file. No state passes from one test
// to the next.
std::string Spaces(size_t n) { return std::string(n, ' '); }

// A small shared object: .dynstr, .dynsym and .dynamic, all inside one PT_LOAD that
// maps every byte at its own file offset, and a PT_DYNAMIC over .dynamic.
struct SharedObject {
    // Sections come first and program headers last: the layout runs until DT_STRTAB is settled,
    // then the segment records go into the room kept for them.
    explicit SharedObject(Variant v) {
        test::StrTab str;
        // Add returns a name's offset in the string table. Symbols and dynamic entries refer to
        // names by that offset, so the strings go in before either table is encoded.
        const uint32_t puts = str.Add("puts"), answer = str.Add("answer"), local = str.Add("helper"),
                       libc = str.Add("libc.so.6"), soname = str.Add("libdemo.so.1");
        // Four entries that separate the counting rules: the null symbol, puts without a section
        // (the import), answer as a defined global (the export), and helper, defined but local.
        // The report counts 4 symbols yet lists 1 import and 1 export.
        const std::string syms = test::SymbolTableBytes(v, {{},
                                                             {.name = puts,
                                                              .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC)},
                                                             {.name = answer, .value = 0x1234, .size = 4,
                                                              .info = test::StInfo(elf::STB_GLOBAL, elf::STT_OBJECT),
                                                              .shndx = 2},
                                                             {.name = local, .value = 0x2000, .size = 8,
                                                              .info = test::StInfo(elf::STB_LOCAL, elf::STT_FUNC),
                                                              .shndx = 2}});
        // Laid out twice: the first pass tells where .dynstr lands for DT_STRTAB; the
        // second uses a table of the same size, so nothing moves.
        uint64_t strtab = 0;
        for (int pass = 0; pass < 2; ++pass) {
            // DT_TEXTREL carries 0 because its presence alone brings the warning line into the
            // report. The closing pair of zeros is DT_NULL, which ends the array.
            const std::string dyn =
                test::DynamicBytes(v, {{elf::DT_NEEDED, libc}, {elf::DT_SONAME, soname}, {elf::DT_STRTAB, strtab},
                                       {elf::DT_TEXTREL, 0}, {0, 0}});
            test::ElfImage img(v);
            img.header.type = elf::ET_DYN;
            img.header.entry = 0x1040;
            img.header.flags = 0x12;
            // Two blank program headers take their space before the sections are placed. Adding
            // them after Build would shift the section offsets, and DT_STRTAB with them.
            img.segments.resize(2);
            // Added first since .dynsym and .dynamic need its index for sh_link. The order also
            // fixes the numbering checked later: null 0, .dynstr 1, .dynsym 2, .dynamic 3,
            // .shstrtab 4.
            const int dynstr = img.AddSection(".dynstr", {.type = elf::SHT_STRTAB, .flags = elf::SHF_ALLOC,
                                                          .addralign = 1}, str.bytes());
            img.AddSection(".dynsym",
                           {.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .link = static_cast<uint32_t>(dynstr),
                            .info = 1, .addralign = 8, .entsize = test::ElfBuilder(v).SymEntSize()},
                           syms);
            const int dynamic =
                img.AddSection(".dynamic", {.type = elf::SHT_DYNAMIC, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                            .link = static_cast<uint32_t>(dynstr), .addralign = 8}, dyn);
            bytes = img.Build();
            // DT_STRTAB holds an address, yet a file offset works here because the PT_LOAD maps
            // offset 0 at address 0.
            strtab = img.OffsetOf(dynstr);
            dynOffset = img.OffsetOf(dynamic);
            dynSize = dyn.size();
        }
        // Segments are patched in afterwards, now that the file's size is known.
        test::ElfBuilder b(v);
        b.data() = bytes;
        const size_t phoff = b.EhSize();
        b.Segment(phoff, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .filesz = bytes.size(),
                          .memsz = bytes.size(), .align = 0x1000});
        b.Segment(phoff + b.PhEntSize(), {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = dynOffset,
                                          .vaddr = dynOffset, .paddr = dynOffset, .filesz = dynSize, .memsz = dynSize,
                                          .align = 8});
        bytes = b.data();
    }
    std::vector<uint8_t> bytes;
    uint64_t dynOffset = 0, dynSize = 0;
};

TEST(Report, DocumentSymbolsAndDynamicOfASharedObject) {
    const Variant v{true, true};
    SharedObject so(v);
    test::TempFile f(so.bytes);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path())) << doc.errMessage();
    ASSERT_EQ(doc.Sections.size(), 5u);

    // Rebuilds one section line with name, type and flags padded to 19, 15 and 7 columns. Longer
    // arguments would make the unsigned subtraction wrap, and the index must be a single digit
    // because the blank before it is fixed. The numbers come from the loaded record, so the
    // comparison tests their formatting, not their values.
    auto sectionLine = [&](int i, const std::string& name, const std::string& type, const std::string& flags) {
        const CElfSection& s = *doc.Sections[static_cast<size_t>(i)];
        return "  [ " + std::to_string(i) + "] " + name + Spaces(19 - name.size()) + type + Spaces(15 - type.size()) +
               flags + Spaces(7 - flags.size()) + "addr=" + Hex(s.sh_addr.Value()) + "  off=" +
               Hex(s.sh_offset.Value()) + "  size=" + Hex(s.sh_size.Value());
    };
    // e_flags is padded to eight hex digits while the other numbers have no leading zeros, and the
    // text ends without a line break after the last section.
    const std::string want = "ELF64  little-endian  System V\r\n"
                             "Type:    DYN (shared object / PIE)\r\n"
                             "Machine: x86-64\r\n"
                             "Entry:   0x1040\r\n"
                             "Flags:   0x00000012\r\n"
                             "\r\n"
                             "Program headers (2):\r\n"
                             "  LOAD           R-X  off=0x0  vaddr=0x0  filesz=" +
                             Hex(so.bytes.size()) + "\r\n  DYNAMIC        RW-  off=" + Hex(so.dynOffset) +
                             "  vaddr=" + Hex(so.dynOffset) + "  filesz=" + Hex(so.dynSize) +
                             "\r\n"
                             "\r\n"
                             "Sections (5):\r\n" +
                             sectionLine(0, "", "NULL", "") + "\r\n" + sectionLine(1, ".dynstr", "STRTAB", "A") +
                             "\r\n" + sectionLine(2, ".dynsym", "DYNSYM", "A") + "\r\n" +
                             sectionLine(3, ".dynamic", "DYNAMIC", "WA") + "\r\n" +
                             sectionLine(4, ".shstrtab", "STRTAB", "");
    EXPECT_EQ(doc.Report(), want);

    EXPECT_EQ(doc.Symbols()->Report(),
              ".dynsym: 4 symbols, 1 imported, 1 exported\r\n"
              "\r\n"
              "Imports:\r\n"
              "  GLOBAL FUNC  puts\r\n"
              "\r\n"
              "Exports:\r\n"
              "  0x1234  OBJECT  answer");
    EXPECT_EQ(doc.Dynamic()->Report(),
              "SONAME:  libdemo.so.1\r\n"
              "NEEDED (1):\r\n"
              "   libc.so.6\r\n"
              "** DT_TEXTREL set (writable text / relocs in code)");
}

// The first line carries the class and byte order of the file in every variant.
TEST(Report, FirstLineNamesClassAndByteOrder) {
    for (Variant v : test::AllVariants()) {
        SCOPED_TRACE(v.Name());
        test::ElfImage img(v);
        img.header.osabi = 3;
        test::TempFile f(img.Build());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        const std::string report = doc.Report();
        const std::string first = report.substr(0, report.find("\r\n"));
        EXPECT_EQ(first, std::string(v.is64 ? "ELF64" : "ELF32") + "  " + (v.le ? "little-endian" : "big-endian") +
                             "  Linux");
        // No program headers: the count line is followed by the empty line at once.
        EXPECT_NE(report.find("\r\nProgram headers (0):\r\n\r\nSections (2):\r\n"), std::string::npos) << report;
    }
}

// Column rules of the section and segment lines, on records edited in memory.
TEST(Report, ColumnsAreCutAndPadded) {
    test::ElfImage img({true, true});
    img.segments.resize(1);
    test::TempFile f(img.Build());
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    CElfSection& sec = *doc.Sections.back();  // the last line of the report
    sec.sh_type = 1;
    sec.sh_addr = U64Value::Of(0x401000);
    sec.sh_offset = U64Value::Of(0x1000);
    sec.sh_size = U64Value::Of(0xABCDEF0123ull);
    CElfSegment& seg = *doc.Segments[0];
    seg.p_type = 0x6474E553;  // GNU_PROPERTY, or its Hex8 text: at least 10 characters
    seg.p_flags = 7;

    struct Case {
        int32_t index;
        std::string name;
        uint64_t flags;
        std::string head;  // the line up to "addr="
    };
    const std::vector<Case> cases = {
        {7, ".text", 0x6, "  [ 7] .text" + Spaces(14) + "PROGBITS" + Spaces(7) + "AX" + Spaces(5)},
        {42, "exactly_18_chars__", 0x0, "  [42] exactly_18_chars__ PROGBITS" + Spaces(7) + Spaces(7)},
        {123, "a_name_much_longer_than_eighteen", 0x4F7, "  [23] a_name_much_longer PROGBITS" + Spaces(7) + "WAXMSI "},
        {9, "", 0x37, "  [ 9] " + Spaces(19) + "PROGBITS" + Spaces(7) + "WAXMS  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sec.index = c.index;
        sec.SetName(c.name);
        sec.sh_flags = U64Value::Of(c.flags);
        const std::string report = doc.Report();
        // Taking what follows the last CR LF works because the report has no trailing break and
        // sec is the final section.
        const std::string last = report.substr(report.rfind("\r\n") + 2);
        EXPECT_EQ(last, c.head + "addr=0x401000  off=0x1000  size=0xABCDEF0123");
        EXPECT_EQ(last.find("addr=0x"), 48u);
    }

    const std::string report = doc.Report();
    // 22 is the length of the searched text, 20 visible characters plus CR LF, so the position
    // lands on the first character of the segment line.
    const size_t at = report.find("Program headers (1):\r\n") + 22;
    const std::string segLine = report.substr(at, report.find("\r\n", at) - at);
    EXPECT_EQ(segLine.substr(0, 2), "  ");
    // The type text is confined to columns 2 to 15, so whatever its length, the flags start at
    // column 17 and the offset field stays in place.
    EXPECT_EQ(segLine.substr(16, 4), " RWX");
    EXPECT_EQ(segLine.find("  off=0x"), 20u);
}

TEST(Report, DocumentNotLoaded) {
    CElfEditor never;
    EXPECT_EQ(never.Report(), "no file loaded");

    test::TempFile notElf(std::string("plain text, not an object file\n"));
    CElfEditor failed;
    EXPECT_FALSE(failed.LoadFile(notElf.path()));
    EXPECT_EQ(failed.Report(), "no file loaded");
}

// The headings stay even when both lists are empty. The text starts with a colon because the table
// has no section name to put before it.
TEST(Report, SymbolTableNeverLoaded) {
    CElfSymbols table;
    EXPECT_EQ(table.Report(), ": 0 symbols, 0 imported, 0 exported\r\n\r\nImports:\r\n\r\nExports:");
    // The document hands out the same empty table before a load, and for a missing section.
    CElfEditor doc;
    EXPECT_EQ(doc.SymbolsAll()->Report(), table.Report());
}

TEST(Report, DynamicSectionLines) {
    struct Case {
        std::string soName, rPath, runPath;
        std::vector<std::string> needed;
        bool textRel;
        std::string want;
    };
    // SONAME and NEEDED appear in every case, the first as (none) when unset, the second with its
    // count even at zero. RPATH, RUNPATH and the DT_TEXTREL warning take a line only when they
    // apply. Libraries keep the order given, as libm before libc shows.
    const std::vector<Case> cases = {
        {"", "", "", {}, false, "SONAME:  (none)\r\nNEEDED (0):"},
        {"", "", "", {"libm.so.6", "libc.so.6"}, false, "SONAME:  (none)\r\nNEEDED (2):\r\n   libm.so.6\r\n   libc.so.6"},
        {"libx.so.2",
         "/opt/a:/opt/b",
         "$ORIGIN/../lib",
         {"libc.so.6"},
         true,
         "SONAME:  libx.so.2\r\nRPATH:   /opt/a:/opt/b\r\nRUNPATH: $ORIGIN/../lib\r\nNEEDED (1):\r\n   libc.so.6\r\n"
         "** DT_TEXTREL set (writable text / relocs in code)"},
        {"", "", "/run", {}, true,
         "SONAME:  (none)\r\nRUNPATH: /run\r\nNEEDED (0):\r\n** DT_TEXTREL set (writable text / relocs in code)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        CElfDynamic dyn;
        dyn.SoName = c.soName;
        dyn.RPath = c.rPath;
        dyn.RunPath = c.runPath;
        dyn.NeededLibs = c.needed;
        dyn.TextRel = c.textRel;
        EXPECT_EQ(dyn.Report(), c.want);
    }
}

}  // namespace
