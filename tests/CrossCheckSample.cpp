/*
 * Builds a small shared-object ELF image in the class and byte order of a Variant, and lets a test
 * overwrite or read back single header fields. The constructor lays out the sections with an
 * ElfImage, copies the bytes into the builder b and then writes the program headers and the entry
 * point over them. Set and Get work on those finished bytes: nothing is laid out again, so a test
 * can make a header disagree with the rest of the file.
 */
#include "CrossCheckSample.h"

namespace test {

namespace {
// Gives a field's offset within a section header and stores its width. Four fields are 4 bytes in
// both classes; the others are as wide as an address, which also shifts what follows them. Size,
// for example, lies at 8 + 3 * 8 = 32 with width 8 in a 64-bit file, and at 20 with width 4 in a
// 32-bit one.
size_t ShFieldOffset(bool is64, CrossCheckSample::Sh f, int* width) {
    const size_t w = is64 ? 8 : 4;
    using Sh = CrossCheckSample::Sh;
    *width = 4;
    switch (f) {
        case Sh::Name: return 0;
        case Sh::Type: return 4;
        case Sh::Link: return 8 + 4 * w;
        case Sh::Info: return 12 + 4 * w;
        default: break;
    }
    *width = static_cast<int>(w);
    switch (f) {
        case Sh::Flags: return 8;
        case Sh::Addr: return 8 + w;
        case Sh::Offset: return 8 + 2 * w;
        case Sh::Size: return 8 + 3 * w;
        case Sh::AddrAlign: return 16 + 4 * w;
        default: return 16 + 5 * w;  // EntSize
    }
}
}  // namespace

CrossCheckSample::CrossCheckSample(Variant v, bool quirkyDynamic) : b(v) {
    StrTab dstr;
    // The strings include awkward ones: odd holds quotes, a backslash, a tab, control bytes and
    // bytes that are not valid UTF-8, and longName is 5000 characters long.
    const uint32_t puts = dstr.Add("puts"), environ = dstr.Add("environ"), answer = dstr.Add("answer"),
                   ifunc = dstr.Add("memcpy_ifunc"), local = dstr.Add("local_fn"), notype = dstr.Add("marker"),
                   tls = dstr.Add("tls_var"), unique = dstr.Add("unique_obj"), weakfn = dstr.Add("weak_fn"),
                   odd = dstr.Add("caf\xE9 \"q\" back\\slash\ttab\x01\x7F\xFF"), libc = dstr.Add("libc.so.6"),
                   libm = dstr.Add("lib m\xE9.so"), so = dstr.Add("libsample.so.1"), rpath = dstr.Add("/opt/r"),
                   runpath = dstr.Add("$ORIGIN/../lib"), longName = dstr.Add(std::string(5000, 'L')),
                   so2 = dstr.Add("libsample.so.2");
    // (name, value, size, info, other, shndx): info is binding << 4 | type.
    const std::string dynsyms = SymbolTableBytes(v, {{},
                                                     {.name = puts,
                                                      .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC)},
                                                     {.name = environ,
                                                      .info = test::StInfo(elf::STB_WEAK, elf::STT_OBJECT)},
                                                     {.name = answer, .value = 0x1234, .size = 4,
                                                      .info = test::StInfo(elf::STB_GLOBAL, elf::STT_OBJECT),
                                                      .shndx = kText},
                                                     {.name = ifunc, .value = 0x1100,
                                                      .info = test::StInfo(elf::STB_GLOBAL, elf::STT_GNU_IFUNC),
                                                      .shndx = kText},
                                                     {.name = local, .value = 0x1200,
                                                      .info = test::StInfo(elf::STB_LOCAL, elf::STT_FUNC),
                                                      .shndx = kText},
                                                     {.name = notype, .value = 0x1300,
                                                      .info = test::StInfo(elf::STB_GLOBAL, elf::STT_NOTYPE),
                                                      .shndx = kText},
                                                     {.name = tls, .value = 0x10, .size = 4,
                                                      .info = test::StInfo(elf::STB_GLOBAL, elf::STT_TLS),
                                                      .shndx = kBss},
                                                     {.name = unique, .value = 0x1400, .size = 8,
                                                      .info = test::StInfo(elf::STB_GNU_UNIQUE, elf::STT_OBJECT),
                                                      .shndx = kText},
                                                     {.name = weakfn, .value = 0x1500,
                                                      .info = test::StInfo(elf::STB_WEAK, elf::STT_FUNC), .other = 2,
                                                      .shndx = kText},
                                                     {.name = odd,
                                                      .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC)}});
    StrTab str;
    const uint32_t main = str.Add("main"), file = str.Add("sample.c");
    // The local file symbol precedes the global main, which has index 2; the info = 2 of .symtab
    // below names this first non-local symbol and must follow if locals are added.
    const std::string syms =
        SymbolTableBytes(v, {{},
                             {.name = file, .info = test::StInfo(elf::STB_LOCAL, elf::STT_FILE), .shndx = elf::SHN_ABS},
                             {.name = main, .value = 0x1040, .size = 0x20,
                              .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = kText}});
    // The literal is split because E is a hex digit and would be taken into the \x7F escape. The
    // explicit length 11 keeps the NUL and the 0xFF after it.
    const std::string text = std::string("\x7F" "ELF code\0\xFF", 11);
    const uint32_t symEnt = static_cast<uint32_t>(b.SymEntSize());
    // In a 64-bit file this tag is 0x100000001, whose low half equals tag 1, so a reader that cuts
    // tags to 32 bits mistakes the entry for a tag 1 entry. A 32-bit file has no room for that and
    // gets a plain 1.
    const uint64_t highTag = v.is64 ? (uint64_t{1} << 32) | 1 : 1;

    // Zero stands in during the first pass. The number of entries does not depend on it, so the
    // second pass gets the same layout and the offset found in the first is still right.
    uint64_t strtab = 0;
    std::vector<uint8_t> bytes;
    size_t dynOffset = 0, dynSize = 0, textOffset = 0;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass knows where .dynstr lies
        std::vector<std::pair<uint64_t, uint64_t>> entries;
        // The quirky table has tag 1 entries on both sides of the string table entry (tag 5), tag
        // 14 twice, and the string offsets 0x80000000 and 0x7FFFFFFF, far past the end of .dynstr.
        if (quirkyDynamic)
            entries = {{1, libc},  {14, so},      {1, longName}, {5, strtab}, {14, so2},  {1, 0x80000000},
                       {15, rpath}, {highTag, libm}, {1, 0x7FFFFFFF}, {29, runpath}, {22, 0}, {30, 0x4}, {0, 0}};
        else
            entries = {{5, strtab}, {1, libc}, {1, libm}, {14, so}, {15, rpath}, {29, runpath}, {0, 0}};
        const std::string dyn = DynamicBytes(v, entries);
        ElfImage img(v);
        img.header.type = elf::ET_DYN;
        img.header.flags = 0x5000400;
        // Only the number of segments is given here; their fields depend on the final offsets and
        // are written after the loop.
        img.segments.resize(2);
        // The sections must be added in the order of the indices kText, kDynstr, kDynamic, kStrtab
        // and kBss, which the symbols, the links and OffsetOf rely on.
        img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                                 .addr = 0x1000, .addralign = 16}, text);
        img.AddSection(".dynstr", {.type = elf::SHT_STRTAB, .flags = elf::SHF_ALLOC, .addralign = 1}, dstr.bytes());
        img.AddSection(".dynsym", {.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .link = kDynstr, .info = 1,
                                   .addralign = 8, .entsize = symEnt}, dynsyms);
        img.AddSection(".dynamic", {.type = elf::SHT_DYNAMIC, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .link = kDynstr,
                                    .addralign = 8}, dyn);
        img.AddSection(".strtab", {.type = elf::SHT_STRTAB, .addralign = 1}, str.bytes());
        img.AddSection(".symtab", {.type = elf::SHT_SYMTAB, .link = kStrtab, .info = 2, .addralign = 8,
                                   .entsize = symEnt}, syms);
        img.AddSection(".bss", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .addr = 0x40000,
                                .offset = 0x400, .size = 0x100, .addralign = 32}, "", true);
        bytes = img.Build();
        strtab = img.OffsetOf(kDynstr);
        dynOffset = img.OffsetOf(kDynamic);
        dynSize = dyn.size();
        textOffset = img.OffsetOf(kText);
        shoff = img.SectionHeaderOffset();
    }
    b.data() = bytes;
    const size_t size = bytes.size(), phoff = b.EhSize();
    // The segment covers the whole file and claims 0x100 bytes more in memory, as many as .bss
    // has.
    b.Segment(phoff, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .filesz = size,
                      .memsz = size + 0x100, .align = 0x1000});
    b.Segment(phoff + b.PhEntSize(), {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = dynOffset,
                                      .vaddr = dynOffset, .paddr = dynOffset, .filesz = dynSize, .memsz = dynSize,
                                      .align = 8});
    // This counts from the file offset of .text, not from its address 0x1000; the byte there is
    // the L of the text. It has to come after b.data() is replaced, or it would be lost.
    Set(Eh::Entry, textOffset + 2);
}

// Overwrites one ELF header field. The three address-sized fields start at 24 in both classes, so
// p, where the flags lie, is 48 for 64-bit and 36 for 32-bit files; PhNum is then at 56 or 44.
void CrossCheckSample::Set(Eh field, uint64_t value) {
    const size_t w = b.variant().is64 ? 8 : 4, p = 24 + 3 * w;
    switch (field) {
        case Eh::Entry: b.Native(24, value); break;
        case Eh::PhOff: b.Native(24 + w, value); break;
        // This changes only the bytes of the header; the member shoff keeps the real position of
        // the section headers.
        case Eh::ShOff: b.Native(24 + 2 * w, value); break;
        case Eh::Flags: b.U32(p, value); break;
        case Eh::Version: b.U32(20, value); break;
        case Eh::PhEntSize: b.U16(p + 6, value); break;
        case Eh::PhNum: b.U16(p + 8, value); break;
        case Eh::ShEntSize: b.U16(p + 10, value); break;
        case Eh::ShNum: b.U16(p + 12, value); break;
        case Eh::ShStrNdx: b.U16(p + 14, value); break;
    }
}

void CrossCheckSample::Set(int section, Sh field, uint64_t value) {
    int width = 0;
    const size_t at = SectionHeader(section) + ShFieldOffset(b.variant().is64, field, &width);
    // The width matters in 64-bit files too: writing 8 bytes to Link would also overwrite Info,
    // which follows it.
    width == 8 ? b.U64(at, value) : b.U32(at, value);
}

uint64_t CrossCheckSample::Get(int section, Sh field) const {
    int width = 0;
    const size_t at = SectionHeader(section) + ShFieldOffset(b.variant().is64, field, &width);
    const std::vector<uint8_t>& d = b.data();
    uint64_t v = 0;
    // Takes the most significant byte first, which is the last one in a little-endian file: the
    // bytes 34 12 00 00 are read from the back and give 0x1234.
    for (int i = 0; i < width; ++i)
        v = v << 8 | d[at + static_cast<size_t>(b.variant().le ? width - 1 - i : i)];
    return v;
}

}  // namespace test
