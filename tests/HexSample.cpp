/*
 * Lays out a small executable whose segments point at the real offsets of .text and .data, records
 * where the parts lie, and appends bytes beyond the section header table.
 */
#include "HexSample.h"

#include <algorithm>

namespace test {

HexSample::HexSample(Variant v, size_t bigSize) {
    // The first pass places the sections; the second maps them with the offsets it found.
    for (int pass = 0; pass < 2; ++pass) {
        ElfImage img(v);
        img.header.entry = kTextAddr;
        img.segments = {{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = textOff, .vaddr = kTextAddr,
                         .paddr = kTextAddr, .filesz = kTextSize, .memsz = kTextSize, .align = 0x1000},
                        {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = dataOff, .vaddr = kDataAddr,
                         .paddr = kDataAddr, .filesz = kDataSize, .memsz = kDataMemSize, .align = 0x1000}};
        std::string code(kTextSize, '\x90');
        // Each 4-byte group starts with its own value, 0xC0 to 0xCF, so a position can be told
        // from its bytes.
        for (size_t i = 0; i < code.size(); i += 4) code[i] = static_cast<char>(0xC0 + i / 4);
        std::string data(kDataSize, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i);
        img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                                 .addr = kTextAddr, .addralign = 16}, code);
        img.AddSection(".data", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_WRITE, .addr = kDataAddr,
                                 .addralign = 8}, data);
        // sizeof counts the closing NUL, so the section holds 16 bytes.
        img.AddSection(".comment", {.type = elf::SHT_PROGBITS,
                                    .addralign = 1}, std::string(kCommentText, sizeof kCommentText));
        if (bigSize > 0) img.AddSection(".big", {.type = elf::SHT_PROGBITS,
                                                 .addralign = 1}, std::string(bigSize, '\0'));
        // Only segment values differ between passes, not sizes, so the offsets repeat: in ELF64,
        // .text at 0xB0 and .data at 0xF0.
        bytes = img.Build();
        textOff = img.OffsetOf(kText);
        dataOff = img.OffsetOf(kData);
        commentOff = img.OffsetOf(kComment);
        // Without .big, index kBig lies past the image's section list, so it must not be looked
        // up.
        bigOff = bigSize > 0 ? img.OffsetOf(kBig) : 0;
        shoff = img.SectionHeaderOffset();
        phoff = ElfBuilder(v).EhSize();
    }
    // This has to follow the loop, because each Build replaces bytes.
    bytes.resize(bytes.size() + kTailSize, 0x5A);
}

void HexSample::Put(uint64_t offset, const std::vector<uint8_t>& b) {
    // Overwrites in place without growing the file, so offset plus the length must stay within
    // bytes.
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace test
