// Writes the seed corpus for the document fuzzer: small files built with the test ELF builder
// in every class and byte order (a dynamically linked image with both symbol tables, an image
// without sections, extended section numbering, a truncated copy), plus a non-ELF file. The
// symbol table holds mangled C++ names for the demangler.
#include "ElfBuilder.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace test;

namespace {

void Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Dynamic(Variant v) {
    ElfImage img(v);
    img.header.entry = 0x400100;
    StrTab dynstr;
    uint32_t libc = dynstr.Add("libc.so.6"), so = dynstr.Add("libseed.so.1"), run = dynstr.Add("$ORIGIN/../lib");
    uint32_t puts = dynstr.Add("puts"), expo = dynstr.Add("seed_export"), weak = dynstr.Add("weak_ref");
    std::vector<SymbolFields> dynsyms = {{}, {puts, 0, 0, 0x12, 0, 0}, {expo, 0x400200, 16, 0x12, 0, 5},
                                         {weak, 0, 0, 0x22, 0, 0}};
    StrTab strtab;
    uint32_t local = strtab.Add("local_helper"), file = strtab.Add("seed.c");
    std::vector<SymbolFields> syms = {{}, {file, 0, 0, 0x04, 0, 0xFFF1}, {local, 0x400180, 8, 0x02, 0, 5},
                                      {strtab.Add("main"), 0x400100, 64, 0x12, 0, 5},
                                      {strtab.Add("_Z3maxIiET_S0_S0_"), 0x400140, 16, 0x12, 0, 5},
                                      // each parameter names the one before twice: mutations that
                                      // repeat the last one double the demangled form
                                      {strtab.Add("_Z1f1A1BIS_S_ES0_IS1_S1_ES0_IS2_S2_E@@SEED_1"), 0x400150, 16, 0x12, 0, 5}};

    SectionFields f;
    f.type = 3;
    int dynstrIdx = img.AddSection(".dynstr", f, dynstr.bytes());
    f = {};
    f.type = 11;
    f.link = static_cast<uint32_t>(dynstrIdx);
    f.entsize = v.is64 ? 24 : 16;
    img.AddSection(".dynsym", f, SymbolTableBytes(v, dynsyms));
    f = {};
    f.type = 3;
    int strIdx = img.AddSection(".strtab", f, strtab.bytes());
    f = {};
    f.type = 2;
    f.link = static_cast<uint32_t>(strIdx);
    img.AddSection(".symtab", f, SymbolTableBytes(v, syms));
    f = {};
    f.type = 1;
    f.flags = 6;
    img.AddSection(".text", f, std::string(64, '\x90'));
    f = {};
    f.type = 6;
    f.flags = 3;
    // The dynamic table's string-table address is patched in once the layout is known.
    int dynIdx = img.AddSection(".dynamic", f,
                                DynamicBytes(v, {{1, libc}, {14, so}, {29, run}, {22, 0}, {30, 4}, {5, 0}, {0, 0}}));
    std::vector<uint8_t> bytes = img.Build();

    uint64_t dynOff = img.OffsetOf(dynIdx), strOff = img.OffsetOf(dynstrIdx);
    ElfBuilder b(v);
    b.data() = bytes;
    b.Dyn(dynOff + 5 * b.DynEntSize(), 5, 0x400000 + strOff);
    SegmentFields load{1, 5, 0, 0x400000, 0x400000, bytes.size(), bytes.size(), 0x1000};
    SegmentFields dyn{2, 6, dynOff, 0x400000 + dynOff, 0x400000 + dynOff, 7 * b.DynEntSize(), 7 * b.DynEntSize(), 8};
    // Program headers go at the end of the file so the layout above stays put.
    size_t phoff = (bytes.size() + 7) & ~size_t(7);
    b.Segment(phoff, load);
    b.Segment(phoff + b.PhEntSize(), dyn);
    HeaderFields h = img.header;
    h.phoff = phoff;
    h.phentsize = static_cast<uint16_t>(b.PhEntSize());
    h.phnum = 2;
    h.shoff = img.SectionHeaderOffset();
    h.shentsize = static_cast<uint16_t>(b.ShEntSize());
    h.shnum = 8;
    h.shstrndx = 7;
    b.Header(h);
    return b.data();
}

std::vector<uint8_t> NoSections(Variant v) {
    ElfBuilder b(v);
    HeaderFields h;
    h.type = 4;
    h.phoff = b.EhSize();
    h.phentsize = static_cast<uint16_t>(b.PhEntSize());
    h.phnum = 2;
    b.Header(h);
    b.Segment(h.phoff, {4, 4, 0x100, 0, 0, 0x20, 0, 4});
    b.Segment(h.phoff + b.PhEntSize(), {1, 6, 0, 0x1000, 0x1000, 0x120, 0x2000, 0x1000});
    b.Resize(0x120);
    return b.data();
}

std::vector<uint8_t> Extended(Variant v) {
    ElfBuilder b(v);
    HeaderFields h;
    h.type = 1;
    h.shoff = 0x40 + b.EhSize();
    h.shentsize = static_cast<uint16_t>(b.ShEntSize());
    h.shnum = 0;
    h.shstrndx = 0xFFFF;
    b.Header(h);
    SectionFields first;
    first.size = 3;
    first.link = 2;
    b.Section(h.shoff, first);
    SectionFields names;
    names.type = 3;
    names.name = 1;
    names.offset = b.EhSize();
    names.size = 10;
    b.Section(h.shoff + 2 * b.ShEntSize(), names);
    b.Bytes(b.EhSize(), std::string("\0.shstrtab", 10));
    return b.data();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const Variant& v : AllVariants()) {
        std::vector<uint8_t> dyn = Dynamic(v);
        Save(dir, v.Name() + "-dynamic.elf", dyn);
        Save(dir, v.Name() + "-truncated.elf", std::vector<uint8_t>(dyn.begin(), dyn.begin() + dyn.size() / 2));
        Save(dir, v.Name() + "-nosections.elf", NoSections(v));
        Save(dir, v.Name() + "-extended.elf", Extended(v));
    }
    Save(dir, "text.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    return 0;
}
