/*
 * Builds a small ELF file with two segments through ElfImage, then locates and encodes its fields
 * by separate arithmetic on the class and byte order alone.
 */
#include "EditSample.h"

namespace test {

std::vector<uint8_t> EditSampleFile(Variant v) {
    ElfImage img(v);
    img.header.entry = 0x401000;
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x400000,
                            .filesz = 0x200, .memsz = 0x200, .align = 0x1000});
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x200, .vaddr = 0x600200,
                            .filesz = 0x40, .memsz = 0x80, .align = 0x1000});
    img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR, .addr = 0x401000,
                             .addralign = 16}, std::string(48, '\x90'));
    img.AddSection(".data", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .addr = 0x600200,
                             .addralign = 8}, "some data bytes");
    img.AddSection(".comment", {.type = elf::SHT_PROGBITS, .addralign = 1}, "built for a test");
    return img.Build();
}

size_t EditLayout::Shdr(const std::vector<uint8_t>& file, size_t n) const {
    // e_shoff, read as the file holds it.
    const size_t at = 24 + 2 * W();
    uint64_t off = 0;
    // Byte i is shifted by 8 * i bits in little-endian files and by 8 * (W() - 1 - i) in
    // big-endian ones; file must reach past the field, as nothing checks it.
    for (size_t i = 0; i < W(); ++i) off |= uint64_t{file[at + i]} << (8 * (v.le ? i : W() - 1 - i));
    return static_cast<size_t>(off) + n * (v.is64 ? 64 : 40);
}

std::vector<uint8_t> Encode(Variant v, uint64_t value, size_t size) {
    std::vector<uint8_t> out(size);
    // size may be at most 8, since a wider shift is undefined. Higher bytes are dropped: 0x12345
    // in 2 bytes gives 45 23 little-endian.
    for (size_t i = 0; i < size; ++i) out[v.le ? i : size - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

}  // namespace test
