/*
 * Builds an executable with a few sections, segments and symbols whose names, addresses and sizes
 * give different orders when sorted. The segment figures are fixed by hand and do not follow from
 * where Build places the sections.
 */
#include "ViewSample.h"

#include <kestrix/ElfConstants.h>

namespace test {

using namespace kestrix::elf;

std::vector<uint8_t> ViewSample(Variant v) {
    test::StrTab str;
    std::vector<test::SymbolFields> syms{{}};
    // By name the order is a, b, c; by value it is a, c, b. As a signed 32-bit number 0x90000000
    // is negative, so only an unsigned comparison puts b last.
    syms.push_back({.name = str.Add("b"), .value = 0x90000000, .size = 0x20, .info = STB_GLOBAL << 4 | STT_FUNC, .shndx = 1});
    syms.push_back({.name = str.Add("a"), .value = 0x10, .size = 0x8, .info = STB_GLOBAL << 4 | STT_OBJECT, .shndx = 0xFFF1});
    syms.push_back({.name = str.Add("c"), .value = 0x7FFFFFFF, .size = 0x100, .info = STB_WEAK << 4 | STT_FUNC, .shndx = 2});
    const auto symEnt = static_cast<uint32_t>(test::ElfBuilder(v).SymEntSize());
    test::ElfImage img(v);
    img.header.type = ET_EXEC;
    img.header.entry = 0x90000000;
    img.segments = {{.type = PT_LOAD, .flags = PF_R | PF_X, .vaddr = 0x90000000, .paddr = 0x90000000, .filesz = 0x80, .memsz = 0x80},
                    {.type = PT_NOTE, .flags = PF_R, .offset = 0x40, .vaddr = 0x10, .filesz = 0x10, .memsz = 0x10}};
    img.AddSection(".text", {.type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR, .addr = 0x90000000, .addralign = 16}, std::string(64, '\x90'));
    img.AddSection(".data", {.type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_WRITE, .addr = 0x7FFFF000, .addralign = 8}, std::string(8, '\x11'));
    img.AddSection(".strtab", {.type = SHT_STRTAB, .addralign = 1}, str.bytes());
    // Link 3 is .strtab, the third section added, so a section put in before it changes this
    // number.
    img.AddSection(".symtab", {.type = SHT_SYMTAB, .link = 3, .info = 1, .addralign = 8, .entsize = symEnt},
                   test::SymbolTableBytes(v, syms));
    return img.Build();
}

}  // namespace test
