/*
 * Builds two files in memory whose printed form can be far larger than the files themselves. The
 * first places headers by hand with ElfBuilder, so that its section table can run past the end of
 * the file; the second lets ElfImage lay out linked symbol, string and relocation tables.
 */
#include "HostileSample.h"

#include <string>

namespace test {

std::vector<uint8_t> SectionsNamingOneRun(Variant v) {
    constexpr size_t kRun = 64 * 1024;
    ElfBuilder b(v);
    // The header table follows the run directly, so the file ends right after header [1], the last
    // one written.
    const size_t shoff = b.EhSize() + kRun;
    HeaderFields h;
    h.type = elf::ET_REL;
    h.shoff = shoff;
    h.shnum = 0;  // the count is in section [0] sh_size
    h.shstrndx = 1;
    b.Header(h);
    b.Bytes(b.EhSize(), std::string(kRun, 'A'));
    b.Section(shoff, {.size = 100000});
    b.Section(shoff + b.ShEntSize(), {.type = elf::SHT_STRTAB, .offset = b.EhSize(), .size = kRun});
    return b.data();
}

std::vector<uint8_t> OneWideRelocation(Variant v) {
    constexpr size_t kWide = 100000, kCount = 40000;
    ElfImage img(v);
    img.header.type = elf::ET_DYN;
    const std::vector<SymbolFields> syms{{}, {.name = 1, .info = StInfo(elf::STB_GLOBAL, elf::STT_FUNC)}};
    const size_t symSize = v.is64 ? 24 : 16, relSize = v.is64 ? 16 : 8;
    img.AddSection(".dynsym", {.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .link = 2, .info = 1,
                               .addralign = 8, .entsize = symSize}, SymbolTableBytes(v, syms));
    // The leading zero keeps offset 0 an empty name and puts the long one at offset 1, where
    // symbol 1's name field points.
    img.AddSection(".dynstr", {.type = elf::SHT_STRTAB, .flags = elf::SHF_ALLOC},
                   std::string(1, '\0') + std::string(kWide, 'W') + std::string(1, '\0'));
    ByteWriter rel{v, {}};
    for (size_t k = 0; k < kCount; ++k) {
        // Entry 0 names symbol 1 and the others symbol 0; in ELF32 their r_info values are 0x101
        // and 0x001.
        const uint64_t sym = k == 0 ? 1 : 0, type = 1;
        rel.Put(0x1000 + 8 * k, v.is64 ? 8 : 4);
        rel.Put(v.is64 ? (sym << 32 | type) : (sym << 8 | type), v.is64 ? 8 : 4);
    }
    img.AddSection(".rel.dyn", {.type = elf::SHT_REL, .flags = elf::SHF_ALLOC, .link = 1, .addralign = 8,
                                .entsize = relSize}, rel.out);
    return img.Build();
}

}  // namespace test
