// Warnings: each damaged fixture gives exactly the warnings it must, naming the table, the
// record and the values involved; a clean file gives none; warnings belong to one load.
#include <kestrix/CElfEditor.h>
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace kestrix;

namespace {

using test::Hex;
using test::Variant;

// A clean file: two PT_LOAD segments (the entry point in the first), ".text" and ".data".
// The first PT_LOAD maps file bytes 0..0x80, the second 0x80..0xC0; both lie inside the file.
struct Image {
    // The image is laid out once and its bytes go into b, where a case overwrites single fields.
    // Nothing is laid out again after that, so a case carries just the damage it makes. segs
    // replaces both default segments, but the entry point stays 0x10010 unless the case moves it.
    explicit Image(Variant v, std::vector<test::SegmentFields> segs = {}) : v(v), b(v) {
        test::ElfImage img(v);
        img.header.entry = 0x10010;
        // Address and offset agree modulo p_align 0x1000 in both segments: 0x20080 goes with 0x80.
        // The second takes 0x1000 bytes of memory for 0x40 bytes of file, as zero-filled data
        // does.
        img.segments = segs.empty() ? std::vector<test::SegmentFields>{{.type = elf::PT_LOAD,
                                                                        .flags = elf::PF_R | elf::PF_X, .offset = 0,
                                                                        .vaddr = 0x10000, .paddr = 0x10000,
                                                                        .filesz = 0x80, .memsz = 0x80, .align = 0x1000},
                                                                       {.type = elf::PT_LOAD,
                                                                        .flags = elf::PF_R | elf::PF_W, .offset = 0x80,
                                                                        .vaddr = 0x20080, .paddr = 0x20080,
                                                                        .filesz = 0x40, .memsz = 0x1000,
                                                                        .align = 0x1000}}
                                    : segs;
        test::SectionFields text;
        text.type = elf::SHT_PROGBITS;
        text.flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
        img.AddSection(".text", text, std::string(16, '\x90'));
        test::SectionFields data;
        data.type = elf::SHT_PROGBITS;
        data.flags = elf::SHF_WRITE | elf::SHF_ALLOC;
        img.AddSection(".data", data, std::string(32, '\x11'));
        b.data() = img.Build();
        // Read after Build. The null section is 0, .text is 1 and .data is 2; .shstrtab comes last
        // as 3 and has no entry in offsets.
        shoff = img.SectionHeaderOffset();
        for (int i = 0; i < 3; ++i) offsets.push_back(img.OffsetOf(i));
    }
    // Width of the address and offset fields, 8 bytes in ELF64 and 4 in ELF32; Header uses it to
    // step over them.
    size_t W() const { return v.is64 ? 8 : 4; }
    // Positions of header fields and of the fields of section header i.
    size_t Header(const char* field) const {
        const std::string f = field;
        // e_entry is at 24 in both classes, and e_phoff and e_shoff follow, each W() wide: at 32
        // and 40 in ELF64, at 28 and 32 in ELF32.
        if (f == "entry") return 24;
        if (f == "phoff") return 24 + W();
        if (f == "shoff") return 24 + 2 * W();
        // From e_ehsize on there are six 2-byte fields in the order of names, so phnum, the third,
        // is at 52 + 4 = 56 in ELF64.
        const size_t base = v.is64 ? 52 : 40;  // e_ehsize
        const char* names[] = {"ehsize", "phentsize", "phnum", "shentsize", "shnum", "shstrndx"};
        for (size_t i = 0; i < 6; ++i)
            if (f == names[i]) return base + 2 * i;
        ADD_FAILURE() << field;
        return 0;
    }
    size_t Section(int i) const { return shoff + static_cast<size_t>(i) * (v.is64 ? 64 : 40); }
    size_t Size() { return b.data().size(); }
    // sh_offset and sh_size come after sh_flags and sh_addr, whose width depends on the class, so
    // their positions do too.
    size_t OffsetField() const { return v.is64 ? 24 : 16; }
    size_t SizeField() const { return v.is64 ? 32 : 20; }

    Variant v;
    test::ElfBuilder b;
    size_t shoff = 0;
    std::vector<uint64_t> offsets;  // sh_offset of sections 0..2
};

struct Fixture {
    std::vector<uint8_t> bytes;
    // The complete list in the order AllWarnings gives it. An empty one means that no warning may
    // appear.
    std::vector<std::string> warnings;
};

// A file with a symbol table: [1] ".strtab" ("main" at 1, 6 bytes), [2] ".symtab" with the
// null symbol and the given ones (sh_entsize as given, the class's when 0), [3] ".shstrtab".
struct SymImage {
    SymImage(Variant v, std::vector<test::SymbolFields> syms, std::string table = "", uint64_t entsize = 0) : b(v) {
        test::ElfImage img(v);
        test::StrTab names;
        names.Add("main");
        img.AddSection(".strtab", {.type = elf::SHT_STRTAB, .addralign = 1}, names.bytes());
        // The null symbol goes in front, so the first symbol a case passes is [1] in the messages.
        syms.insert(syms.begin(), test::SymbolFields{});
        // A ready-made table replaces the symbols altogether, which lets a case use entries of
        // another size than the class's.
        if (table.empty()) table = test::SymbolTableBytes(v, syms);
        // 0 asks for the class's size, so a case that wants a sh_entsize of 0 in the file has to
        // patch the header afterwards.
        ent = entsize ? entsize : b.SymEntSize();
        img.AddSection(".symtab", {.type = elf::SHT_SYMTAB, .link = 1, .info = 1, .addralign = 8,
                                   .entsize = entsize ? entsize : ent}, table);
        b.data() = img.Build();
        symtab = img.OffsetOf(2);
        shoff = img.SectionHeaderOffset();
    }
    size_t SymtabField(size_t at) const { return shoff + 2 * b.ShEntSize() + at; }
    size_t OffsetField() const { return SymtabField(b.variant().is64 ? 24 : 16); }
    size_t SizeField() const { return SymtabField(b.variant().is64 ? 32 : 20); }
    test::ElfBuilder b;
    uint64_t symtab = 0, shoff = 0, ent = 0;
};
const std::string kSymtab = "section [2] \".symtab\"";

// A shared object whose PT_LOAD maps the whole file and whose PT_DYNAMIC holds the given
// entries; DT_STRTAB (tag 5) with value 0 is set to the address of ".dynstr".
struct DynImage {
    DynImage(Variant v, std::vector<std::pair<uint64_t, uint64_t>> entries, const std::string& dynstr) : b(v) {
        // Two passes, because .dynamic holds the address of .dynstr, which is known only once the
        // image is laid out. The first pass stores 0 and learns strtab; the second puts it in. The
        // number of entries is the same in both, so the layout does not move.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::pair<uint64_t, uint64_t>> dyn = entries;
            for (auto& e : dyn)
                if (e.first == 5 && e.second == 0) e.second = strtab;
            // DT_NULL ends the array and is added here, so the cases do not list it.
            dyn.push_back({0, 0});
            test::ElfImage img(v);
            img.header.type = elf::ET_DYN;
            // These only reserve the two program headers; their sizes and addresses are written
            // below, once the file size is known.
            img.segments = {{.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = 0,
                             .align = 0x1000}, {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = 0,
                                                .align = 8}};
            img.AddSection(".dynstr", {.type = elf::SHT_STRTAB, .flags = elf::SHF_ALLOC, .addralign = 1}, dynstr);
            const std::string bytes = test::DynamicBytes(v, dyn);
            img.AddSection(".dynamic", {.type = elf::SHT_DYNAMIC, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .link = 1,
                                        .addralign = 8}, bytes);
            b.data() = img.Build();
            strtab = img.OffsetOf(1);
            dynOff = img.OffsetOf(2);
            dynSize = bytes.size();
        }
        const uint64_t size = b.data().size();
        // The whole file is one segment whose addresses equal file offsets, which is why strtab,
        // an offset, can serve as the address in DT_STRTAB.
        b.Segment(b.EhSize(), {.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = 0, .filesz = size, .memsz = size,
                               .align = 0x1000});
        b.Segment(b.EhSize() + b.PhEntSize(), {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W,
                                               .offset = dynOff, .vaddr = dynOff, .paddr = dynOff, .filesz = dynSize,
                                               .memsz = dynSize, .align = 8});
    }
    test::ElfBuilder b;
    uint64_t strtab = 0, dynOff = 0, dynSize = 0;
};
const std::string kDynamic = "program header [1] (DYNAMIC): ";

struct Case {
    // Becomes part of a GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Takes the variant because field positions and entry sizes, and with them the numbers in the
    // expected texts, depend on the class.
    std::function<Fixture(Variant)> make;
};

std::string FileEnd(size_t size) { return "runs past the end of the file (" + Hex(size) + ")"; }
// Shared by the cases in which the program headers are lost: without a PT_LOAD the entry point
// belongs to none.
const std::string kEntryNoLoad = "file header: e_entry 0x10010 lies in no PT_LOAD segment";

const Case kCases[] = {
    {"Clean", [](Variant v) { return Fixture{Image(v).b.data(), {}}; }},
    {"SectionPastEnd",
     [](Variant v) {
         Image m(v);
         m.b.Native(m.Section(2) + m.OffsetField(), 0x10000);
         return Fixture{m.b.data(), {"section [2] \".data\": sh_offset 0x10000 + sh_size 0x20 " + FileEnd(m.Size())}};
     }},
    {"SegmentPastEnd",
     [](Variant v) {
         // The first segment is the default one and still holds the entry point, so the second
         // gives the only finding.
         Image m(v, {{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x10000,
                      .paddr = 0x10000, .filesz = 0x80, .memsz = 0x80, .align = 0x1000},
                     {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x10000, .vaddr = 0x30000,
                      .paddr = 0x30000, .filesz = 0x10, .memsz = 0x10}});
         return Fixture{m.b.data(), {"program header [1] (LOAD): p_offset 0x10000 + p_filesz 0x10 " + FileEnd(m.Size())}};
     }},
    {"ProgramHeaderTableCut",
     [](Variant v) {
         Image m(v);
         // Two entries take 112 bytes in ELF64 and 64 in ELF32, but 8 are left before the end.
         // With no PT_LOAD read, the warning about the entry point follows.
         const size_t at = m.Size() - 8;  // the last 8 bytes are zeros: both entries read as PT_NULL
         m.b.Native(m.Header("phoff"), at);
         const std::string ent = Hex(v.is64 ? 56 : 32);
         return Fixture{m.b.data(),
                        {"program header table: e_phoff " + Hex(at) + " + e_phnum 0x2 * e_phentsize " + ent + " " +
                             FileEnd(m.Size()) + "; the bytes past it read as zeros",
                         kEntryNoLoad}};
     }},
    {"ProgramHeaderTableBeyond32Bits",
     [](Variant v) {
         Image m(v);
         // One above 0x7FFFFFFF, the largest offset ToFileOff accepts. The table is skipped and
         // the file still loads. A table that starts inside the range and then leaves it fails the
         // load instead, as AnOverflowingTableFailsTheLoadNamingTheEntryAndItsValues shows.
         m.b.Native(m.Header("phoff"), 0x80000000);
         return Fixture{m.b.data(),
                        {"program header table: e_phoff 0x80000000 is beyond the 32-bit range; the table is not read",
                         kEntryNoLoad}};
     }},
    {"ProgramHeaderEntrySize",
     [](Variant v) {
         Image m(v);
         // Leaves a single entry, so the wrong entry size cannot shift the reading of a second one
         // and is itself the only finding.
         m.b.U16(m.Header("phnum"), 1);
         m.b.U16(m.Header("phentsize"), v.is64 ? 64 : 40);
         return Fixture{m.b.data(), {"file header: e_phentsize " + Hex(v.is64 ? 64 : 40) + " differs from the class's " +
                                     Hex(v.is64 ? 56 : 32)}};
     }},
    {"HeaderSize",
     [](Variant v) {
         Image m(v);
         // Eight bytes over the class's header size. The tables are found through e_phoff and
         // e_shoff, so nothing else is affected.
         m.b.U16(m.Header("ehsize"), v.is64 ? 72 : 60);
         return Fixture{m.b.data(), {"file header: e_ehsize " + Hex(v.is64 ? 72 : 60) + " differs from the class's " +
                                     Hex(v.is64 ? 64 : 52)}};
     }},
    {"LoadedSectionOffPage",
     [](Variant v) {
         // .text at an address in the first PT_LOAD other than the one its offset maps to.
         Image m(v);
         // The first segment maps 0x10040 to offset 0x40, but the file header and program headers
         // reach to 0xB0 in ELF64 and 0x74 in ELF32, so .text lies further on.
         const uint64_t addr = 0x10040;
         m.b.Native(m.Section(1) + (v.is64 ? 16 : 12), addr);
         return Fixture{m.b.data(), {"section [1] \".text\": sh_addr " + Hex(addr) + " and sh_offset " + Hex(m.offsets[1]) +
                                     " differ modulo the page size 0x1000 (p_align) of program header [0] (LOAD): "
                                     "the loader would map other bytes at its address"}};
     }},
    {"EntryInNoLoad",
     [](Variant v) {
         Image m(v);
         m.b.Native(m.Header("entry"), 0x50000);
         return Fixture{m.b.data(), {"file header: e_entry 0x50000 lies in no PT_LOAD segment"}};
     }},
    {"LoadSegmentsNotSorted",
     [](Variant v) {
         Image m(v, {{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x20000,
                      .paddr = 0x20000, .filesz = 0x80, .memsz = 0x80},
                     {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x80, .vaddr = 0x10000,
                      .paddr = 0x10000, .filesz = 0x40, .memsz = 0x40}});
         m.b.Native(m.Header("entry"), 0x20010);
         return Fixture{m.b.data(), {"program header [1] (LOAD): p_vaddr 0x10000 is below p_vaddr 0x20000 of program "
                                     "header [0] (LOAD): PT_LOAD segments are not sorted by address"}};
     }},
    {"LoadSegmentsOverlapInMemory",
     [](Variant v) {
         // 0x10040 is inside the first segment's 0x10000-0x10080 but still above its start, so the
         // order is not reported. The end comes from p_memsz, not p_filesz: 0x10040 + 0x1000 =
         // 0x11040.
         Image m(v, {{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x10000,
                      .paddr = 0x10000, .filesz = 0x80, .memsz = 0x80},
                     {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x80, .vaddr = 0x10040,
                      .paddr = 0x10040, .filesz = 0x40, .memsz = 0x1000}});
         return Fixture{m.b.data(), {"program header [1] (LOAD): memory 0x10040-0x11040 overlaps program header [0] "
                                     "(LOAD) (0x10000-0x10080)"}};
     }},
    {"SectionsOverlapInFile",
     [](Variant v) {
         Image m(v);
         const uint64_t text = m.offsets[1];
         // Starts .data in the middle of the 0x10 bytes of .text; its own 0x20 bytes then end at
         // text + 0x28.
         m.b.Native(m.Section(2) + m.OffsetField(), text + 8);
         return Fixture{m.b.data(), {"section [2] \".data\": file bytes " + Hex(text + 8) + "-" + Hex(text + 0x28) +
                                     " overlap section [1] \".text\" (" + Hex(text) + "-" + Hex(text + 0x10) + ")"}};
     }},
    {"SectionNameTableIndexOutOfRange",
     [](Variant v) {
         Image m(v);
         // The sections are numbered 0 to 3. The load goes on, with empty names.
         m.b.U16(m.Header("shstrndx"), 9);
         return Fixture{m.b.data(), {"file header: e_shstrndx 0x9 is out of range (4 sections); section names are empty"}};
     }},
    {"SectionNameTableNotStrtab",
     [](Variant v) {
         Image m(v);
         // sh_type is 4 bytes into the header. The message still quotes ".shstrtab", so names are
         // read from the table despite its type.
         m.b.U32(m.Section(3) + 4, 1);
         return Fixture{m.b.data(),
                        {"section [3] \".shstrtab\": named by e_shstrndx, but its sh_type 0x1 is not SHT_STRTAB"}};
     }},
    {"SectionNamePastTable",
     [](Variant v) {
         Image m(v);
         // sh_name is the header's first field. The table has 0x17 bytes: a zero byte, then .text,
         // .data and .shstrtab with their ending zeros, 1 + 6 + 6 + 10 = 23. The message gives
         // section [2] without a name, as there is none to quote.
         m.b.U32(m.Section(2), 0x500);
         return Fixture{m.b.data(), {"section [2]: sh_name 0x500 lies past the end of the section-name table section "
                                     "[3] \".shstrtab\" (0x17)"}};
     }},
    {"SectionHeaderTableCut",
     [](Variant v) {
         Image m(v);
         // e_shnum still says 4, so the lost header reads as zeros. This one cut gives three
         // findings: the table, the type of section [3] and its missing contents.
         m.b.Resize(m.Section(3));  // the last entry, ".shstrtab", is cut off
         const std::string ent = Hex(v.is64 ? 64 : 40);
         return Fixture{m.b.data(),
                        {"section header table: e_shoff " + Hex(m.shoff) + " + e_shnum 0x4 * e_shentsize " + ent + " " +
                             FileEnd(m.Section(3)) + "; the bytes past it read as zeros",
                         "section [3]: named by e_shstrndx, but its sh_type 0x0 is not SHT_STRTAB",
                         "section [3]: the section-name table's sh_offset 0x0 and sh_size 0x0 do not give a readable "
                         "table; section names are empty"}};
     }},
    {"SectionHeaderTableAtZero",
     [](Variant v) {
         Image m(v);
         m.b.Native(m.Header("shoff"), 0);
         return Fixture{m.b.data(), {"section header table: e_shoff 0 with e_shnum 0x4: the table is not read"}};
     }},
    {"ExtendedNumbering",
     [](Variant v) {
         Image m(v);
         m.b.U16(m.Header("shnum"), 0);
         m.b.U16(m.Header("shstrndx"), 0xFFFF);
         // With e_shnum 0 the count is in sh_size of section [0], and with e_shstrndx 0xFFFF the
         // index of the name table is in its sh_link, at 40 or 24. 4 and 3 are the true values for
         // this image, so no damage is reported; the two texts tell where the numbers came from.
         m.b.Native(m.Section(0) + m.SizeField(), 4);
         m.b.U32(m.Section(0) + (v.is64 ? 40 : 24), 3);
         return Fixture{m.b.data(),
                        {"section header table: e_shnum 0: the count 0x4 is taken from section [0] sh_size (extended "
                         "numbering)",
                         "section header table: e_shstrndx 0xFFFF: the section-name table index 0x3 is taken from "
                         "section [0] sh_link (extended numbering)"}};
     }},
    {"NoSectionsThroughExtendedNumbering",
     [](Variant v) {
         Image m(v);
         m.b.U16(m.Header("shnum"), 0);
         return Fixture{m.b.data(), {"section header table: e_shnum 0 and section [0] sh_size 0: no sections are read"}};
     }},
    {"SectionCountOverCap",
     [](Variant v) {
         Image m(v);
         m.b.U16(m.Header("shnum"), 0);
         // One above the cap of 100000. The source of the count is reported first, then the cap.
         m.b.Native(m.Section(0) + m.SizeField(), 100001);
         return Fixture{m.b.data(),
                        {"section header table: e_shnum 0: the count 0x186A1 is taken from section [0] sh_size "
                         "(extended numbering)",
                         "section header table: section [0] sh_size 0x186A1 exceeds the cap of 0x186A0 (100000) "
                         "sections; the table is not read"}};
     }},
    // The decoders' findings.
    {"SymbolEntrySizeDiffers",
     [](Variant v) {
         // Eight bytes more than the class's entry. The table is two zero entries of that size, so
         // nothing but the size is reported.
         const uint64_t ent = v.is64 ? 0x20 : 0x18;
         SymImage m(v, {}, std::string(2 * ent, '\0'), ent);
         return Fixture{m.b.data(), {kSymtab + ": sh_entsize " + Hex(ent) + " differs from the class's " + Hex(m.b.SymEntSize())}};
     }},
    {"SymbolEntrySizeZero",
     [](Variant v) {
         SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1}});
         // Written after building, as the constructor takes 0 to mean the class's size.
         m.b.Native(m.SymtabField(v.is64 ? 56 : 36), 0);
         const std::string ent = Hex(m.b.SymEntSize());
         return Fixture{m.b.data(), {kSymtab + ": sh_entsize 0x0 differs from the class's " + ent +
                                     "; the entries are read " + ent + " bytes apart"}};
     }},
    {"SymbolTableCutByTheEndOfTheFile",
     [](Variant v) {
         SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1}});
         // The section is reported as a whole for running past the end, and then the symbol
         // decoder counts the entries lost: three claimed, one inside, two read as zeros.
         const uint64_t size = m.b.data().size(), at = size - m.ent;  // one entry inside the file
         m.b.Native(m.OffsetField(), at);
         m.b.Native(m.SizeField(), 3 * m.ent);
         return Fixture{m.b.data(),
                        {kSymtab + ": sh_offset " + Hex(at) + " + sh_size " + Hex(3 * m.ent) + " " + FileEnd(size),
                         kSymtab + ": 2 of 3 entries lie past the end of the file (" + Hex(size) + ") and read as zeros"}};
     }},
    {"SymbolTableOverTheCap",
     [](Variant v) {
         SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1}});
         // One entry above the cap of 2000000. str is where the two real entries end, and
         // .shstrtab is expected at the next multiple of 8.
         const uint64_t size = m.b.data().size(), bytes = 2000001 * m.ent, str = m.symtab + 2 * m.ent;
         // The claimed size reaches over .shstrtab and past the end of the file, so both are
         // reported along with the cap.
         m.b.Native(m.SizeField(), bytes);
         const uint64_t strAt = (str + 7) & ~uint64_t{7};
         return Fixture{m.b.data(),
                        {kSymtab + ": sh_offset " + Hex(m.symtab) + " + sh_size " + Hex(bytes) + " " + FileEnd(size),
                         "section [3] \".shstrtab\": file bytes " + Hex(strAt) + "-" + Hex(strAt + 0x1B) +
                             " overlap section [2] \".symtab\" (" + Hex(m.symtab) + "-" + Hex(m.symtab + bytes) + ")",
                         kSymtab + ": sh_size " + Hex(bytes) + " holds 2000001 entries of " + Hex(m.ent) +
                             " bytes, above the cap of 2000000; the table is not read (2000001 entries dropped)"}};
     }},
    {"SymbolTableBeyondThe32BitRange",
     [](Variant v) {
         SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1}});
         const uint64_t size = m.b.data().size();
         // Entry [0] starts at 0x7FFFFFF0, within the range. Entry [1] would start 16 bytes on in
         // ELF32, at 0x80000000, and 24 bytes on in ELF64, both beyond it. So two entries are
         // dropped, and the one kept lies past the end of the file and reads as zeros.
         m.b.Native(m.OffsetField(), 0x7FFFFFF0);
         m.b.Native(m.SizeField(), 3 * m.ent);
         return Fixture{m.b.data(),
                        {kSymtab + ": sh_offset 0x7FFFFFF0 + sh_size " + Hex(3 * m.ent) + " " + FileEnd(size),
                         kSymtab + ": entries [1] on lie beyond the 32-bit file range (0x7FFFFFFF); 2 of 3 entries dropped",
                         kSymtab + ": 1 of 3 entries lie past the end of the file (" + Hex(size) + ") and read as zeros"}};
     }},
    {"SymbolNamePastTheStringTable",
     [](Variant v) {
         SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1},
                        {.name = 0x500, .value = 0x20, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                         .shndx = 1}});
         return Fixture{m.b.data(), {"symbol [2] of " + kSymtab +
                                     ": st_name 0x500 lies past the end of section [1] \".strtab\" (0x6)"}};
     }},
    {"ManySymbolNamesPastTheStringTable",
     [](Variant v) {
         // st_name 7 is past the table's 6 bytes in all 150 symbols. The first 100 are listed,
         // then one line counts the other 50.
         SymImage m(v, std::vector<test::SymbolFields>(150, test::SymbolFields{.name = 7, .value = 0x10, .info = 0x12,
                                                                               .shndx = 1}));
         std::vector<std::string> expected;
         for (int i = 1; i <= 100; ++i)
             expected.push_back("symbol [" + std::to_string(i) + "] of " + kSymtab +
                                ": st_name 0x7 lies past the end of section [1] \".strtab\" (0x6)");
         expected.push_back(kSymtab + ": 50 more symbols with an st_name past the end of section [1] \".strtab\" are "
                                      "not listed");
         return Fixture{m.b.data(), expected};
     }},
    {"HugeSectionNameQuotedShortOnOneLine",
     [](Variant v) {
         test::ElfImage img(v);
         test::SectionFields data;
         data.type = elf::SHT_PROGBITS;
         // The name is 3 + 1 + 4 + 5000 = 5008 bytes long, 0x1390. The message quotes the first 64
         // of them, 8 + 56, and spells the tab out as an escape, so the warning stays short and on
         // one line.
         img.AddSection("tab\there" + std::string(5000, 'x'), data, std::string(32, '\x11'));
         test::ElfBuilder b(v);
         b.data() = img.Build();
         b.Native(img.SectionHeaderOffset() + b.ShEntSize() + (v.is64 ? 24 : 16), 0x10000);
         return Fixture{b.data(), {"section [1] \"tab\\x09here" + std::string(56, 'x') + "\"... (0x1390 bytes): "
                                   "sh_offset 0x10000 + sh_size 0x20 " + FileEnd(b.data().size())}};
     }},
    {"SymbolTableLinksNoSection",
     [](Variant v) {
         SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1}});
         m.b.U32(m.SymtabField(v.is64 ? 40 : 24), 9);
         return Fixture{m.b.data(), {kSymtab + ": sh_link 0x9 names no section (4 sections); the symbols have no names"}};
     }},
    {"SymbolTableWithoutFileBytes",
     [](Variant v) {
         SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1}});
         m.b.U32(m.SymtabField(4), 8);
         // A NOBITS table, as in a separate debug file, holds no entries: nothing to warn about.
         return Fixture{m.b.data(), {}};
     }},
    {"DynamicStringTableInNoLoad",
     [](Variant v) {
         // The length 11 is given because the text holds zero bytes: made from the bare literal,
         // the string would stop at the first one and be empty. The address is not 0, so DynImage
         // leaves it as it is.
         DynImage m(v, {{1, 1}, {5, 0x900000}}, std::string("\0libc.so.6\0", 11));
         return Fixture{m.b.data(), {kDynamic + "DT_STRTAB 0x900000 lies in no PT_LOAD segment; the names are not read"}};
     }},
    {"DynamicStringCutAtTheCap",
     [](Variant v) {
         // The string starts at 1, behind the table's leading zero. No DT_STRSZ is among the
         // entries, and the cap is reached before the zero that ends the 5000 bytes.
         DynImage m(v, {{5, 0}, {1, 1}}, std::string(1, '\0') + std::string(5000, 'x') + std::string(1, '\0'));
         return Fixture{m.b.data(), {kDynamic + "entry [1] DT_NEEDED: the string at " + Hex(m.strtab + 1) +
                                     " is longer than 4097 bytes and is cut there"}};
     }},
    {"DynamicNameWarningsListedUpToTheCap",
     [](Variant v) {
         std::vector<std::pair<uint64_t, uint64_t>> entries{{elf::DT_STRTAB, 0}, {elf::DT_STRSZ, 11}};
         entries.resize(2 + 150, {elf::DT_NEEDED, 11});
         // "x.so" is at offset 11, so the name exists in the file, but DT_STRSZ 11 ends the table
         // right before it.
         DynImage m(v, entries, std::string("\0libc.so.6\0", 11) + "x.so" + '\0');
         std::vector<std::string> want;
         // Entries 0 and 1 are DT_STRTAB and DT_STRSZ, so the listed warnings run from 2 to 101,
         // one hundred of the 150, and leave 50.
         for (int i = 2; i < 102; ++i)
             want.push_back(kDynamic + "entry [" + std::to_string(i) +
                            "] DT_NEEDED: value 0xB lies past the end of the dynamic string table (DT_STRSZ 0xB)");
         want.push_back(kDynamic + "50 more warnings about the entries' names are not listed");
         return Fixture{m.b.data(), want};
     }},
    {"DynamicStringPastStrsz",
     [](Variant v) {
         // Value 11 is the first offset outside a table of 11 bytes. Entry [2], with value 1, is
         // inside it and gives no warning.
         DynImage m(v, {{5, 0}, {10, 11}, {14, 1}, {1, 11}}, std::string("\0libc.so.6\0", 11) + "x.so" + '\0');
         return Fixture{m.b.data(), {kDynamic + "entry [3] DT_NEEDED: value 0xB lies past the end of the dynamic string "
                                                "table (DT_STRSZ 0xB)"}};
     }},
};

std::vector<std::string> Texts(const std::vector<CElfWarning>& warnings) {
    std::vector<std::string> out;
    for (const CElfWarning& w : warnings) out.push_back(w.Text());
    return out;
}

class WarningTest : public ::testing::TestWithParam<std::tuple<Variant, Case>> {};

TEST_P(WarningTest, GivesExactlyTheFindingsWithTheirValues) {
    const auto& [v, c] = GetParam();
    const Fixture f = c.make(v);
    test::TempFile file(f.bytes);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(file.path())) << doc.errMessage();
    EXPECT_EQ(doc.errMessage(), "");  // warnings never reach the load's messages
    // Compares the whole list, order included, so one warning too many fails just as one missing
    // does.
    EXPECT_EQ(Texts(doc.AllWarnings()), f.warnings);
    EXPECT_EQ(doc.LoadedFileSize(), static_cast<int64_t>(f.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WarningTest,
                         ::testing::Combine(::testing::ValuesIn(test::AllVariants()), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::get<0>(info.param).Name() + "_" + std::get<1>(info.param).name;
                         });

TEST(Warnings, ASymbolTableWithoutFileBytesHoldsNoEntries) {
    for (const Variant v : test::AllVariants()) {
        SymImage m(v, {{.name = 1, .value = 0x10, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1}});
        // sh_size still describes two entries, so the type alone must decide that there are none.
        m.b.U32(m.SymtabField(4), elf::SHT_NOBITS);
        test::TempFile f(m.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        EXPECT_TRUE(doc.SymbolsAll()->All.empty()) << v.Name();
    }
}

TEST(Warnings, NoneOnTheInstalledSeparateDebugFilesWhoseTablesHaveNoFileBytes) {
    // Their .dynsym and often .symtab are SHT_NOBITS: tables without entries, not damage.
    const std::string root = "/usr/lib/debug/.build-id";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no debug files installed";
    int checked = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // Stops after 25 files that loaded, which bounds the run where many are installed.
        if (checked == 25) break;
        if (!e.is_regular_file() || e.path().extension() != ".debug") continue;
        CElfEditor doc;
        // A file that does not load is passed over and not counted.
        if (!doc.LoadFile(e.path().string())) continue;
        ++checked;
        EXPECT_EQ(Texts(doc.AllWarnings()), std::vector<std::string>{}) << e.path();
        std::shared_ptr<CElfSection> dynsym;
        if (doc.getSection(".dynsym", dynsym) && dynsym->sh_type == elf::SHT_NOBITS) {
            EXPECT_TRUE(doc.Symbols()->All.empty()) << e.path();
        }
    }
    // Reached with 0 when no file could be loaded; the test is then marked skipped, not passed.
    if (checked == 0) GTEST_SKIP() << "no debug files installed";
}

TEST(Warnings, AnOverflowingTableFailsTheLoadNamingTheEntryAndItsValues) {
    for (const Variant v : test::AllVariants()) {
        Image m(v);
        // The table starts inside the range, but entry [1] would be at 0x7FFFFFF0 + 0x38 =
        // 0x80000028 in ELF64 and at 0x80000010 in ELF32. Here the load itself fails, and the text
        // goes to errMessage().
        m.b.Native(m.Header("phoff"), 0x7FFFFFF0);
        test::TempFile f(m.b.data());
        CElfEditor doc;
        EXPECT_FALSE(doc.LoadFile(f.path()));
        const uint64_t ent = v.is64 ? 0x38 : 0x20;
        EXPECT_EQ(doc.errMessage(), "Overflow: program header [1] at e_phoff 0x7FFFFFF0 + 1 * " + Hex(ent) + " = " +
                                        Hex(0x7FFFFFF0 + ent) + " lies beyond the 32-bit range\r\n");
    }
}

TEST(Warnings, NameTheRecordTheyConcernAndBelongToOneLoad) {
    const Variant v{true, true};
    Image damaged(v);
    damaged.b.Native(damaged.Section(2) + damaged.OffsetField(), 0x10000);
    test::TempFile bad(damaged.b.data(), "bad.elf");
    Image segDamaged(v, {{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x10000,
                          .paddr = 0x10000, .filesz = 0x80, .memsz = 0x80},
                         {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x10000, .vaddr = 0x30000,
                          .paddr = 0x30000, .filesz = 0x10, .memsz = 0x10}});
    test::TempFile badSeg(segDamaged.b.data(), "badseg.elf");
    test::TempFile clean(Image(v).b.data(), "clean.elf");

    // One editor does all the loads, so a list that was not cleared would show up as a wrong count
    // in the next step.
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(bad.path()));
    ASSERT_EQ(doc.Warnings().size(), 1u);
    // subject and index name the record in a form that code can use without taking the text apart.
    // The index counts within its kind: section 2 here, program header 1 below.
    EXPECT_EQ(doc.Warnings()[0].subject, CElfWarning::Subject::Section);
    EXPECT_EQ(doc.Warnings()[0].index, 2);
    EXPECT_EQ(doc.Warnings()[0].where, "section [2] \".data\"");

    ASSERT_TRUE(doc.LoadFile(badSeg.path()));
    ASSERT_EQ(doc.Warnings().size(), 1u);
    EXPECT_EQ(doc.Warnings()[0].subject, CElfWarning::Subject::Segment);
    EXPECT_EQ(doc.Warnings()[0].index, 1);

    ASSERT_TRUE(doc.LoadFile(clean.path()));
    EXPECT_TRUE(doc.AllWarnings().empty());
    // A failed load starts from an empty list too.
    ASSERT_TRUE(doc.LoadFile(bad.path()));
    // The load just before left a warning in the list, so this one shows that a failed load drops
    // it and sets the size back to 0.
    EXPECT_FALSE(doc.LoadFile(bad.path() + ".missing"));
    EXPECT_TRUE(doc.Warnings().empty());
    EXPECT_EQ(doc.LoadedFileSize(), 0);
}

}  // namespace
