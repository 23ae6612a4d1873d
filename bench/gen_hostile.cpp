// Writes the worst small input we know for the engine's memory: a 4 KiB ELF64 file whose
// header claims 65,535 program headers and, through extended numbering, 100,000 sections,
// with a .dynsym and a .symtab of 2,000,000 entries each lying past the end of the file.
// Every entry past the end reads as zeros and so names offset 0 of its string table, which
// starts with a 2,500-byte run without a zero byte; the dynamic table repeats that string.
//
// Usage: kestrix_gen_hostile OUT   (then e.g. /usr/bin/time -v kestrix_bench_decode OUT 1)

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> file(4096, 0);

void Put(size_t off, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) file[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Section(size_t off, uint32_t name, uint32_t type, uint64_t offset, uint64_t size, uint32_t link,
             uint64_t entsize) {
    Put(off, name, 4);
    Put(off + 4, type, 4);
    Put(off + 24, offset, 8);
    Put(off + 32, size, 8);
    Put(off + 40, link, 4);
    Put(off + 56, entsize, 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    const size_t phoff = 0x40, shoff = 0x200, strOff = 0x400, dynOff = 0xE00;
    const size_t run = 2500;
    const uint64_t past = 0x100000, symCount = 2000000;

    std::memcpy(file.data(), "\x7F" "ELF\x02\x01\x01", 7);
    Put(16, 3, 2);          // ET_DYN
    Put(18, 62, 2);         // x86-64
    Put(20, 1, 4);
    Put(32, phoff, 8);
    Put(40, shoff, 8);
    Put(52, 64, 2);
    Put(54, 56, 2);
    Put(56, 0xFFFF, 2);     // e_phnum: 65,535, nearly all past the end of the file
    Put(58, 64, 2);
    Put(60, 0, 2);          // e_shnum 0: the count is section 0's sh_size
    Put(62, 0xFFFF, 2);     // the name table's index is section 0's sh_link

    // PT_LOAD over the whole file, PT_DYNAMIC over the table at dynOff.
    Put(phoff, 1, 4);
    Put(phoff + 4, 5, 4);
    Put(phoff + 32, file.size(), 8);
    Put(phoff + 40, file.size(), 8);
    Put(phoff + 56, 2, 4);
    Put(phoff + 56 + 8, dynOff, 8);
    Put(phoff + 56 + 16, dynOff, 8);
    Put(phoff + 56 + 32, file.size() - dynOff, 8);

    // The string table: a long run at offset 0, then the section names.
    std::string names(run, 'N');
    const uint32_t dynsymName = static_cast<uint32_t>(names.size() + 1);
    names += std::string("\0.dynsym\0.symtab\0.dynstr\0", 26);
    std::memcpy(file.data() + strOff, names.data(), names.size());

    Section(shoff, 0, 0, 0, 100000, 1, 0);
    Section(shoff + 64, dynsymName + 16, 3, strOff, names.size(), 0, 0);
    Section(shoff + 128, dynsymName, 11, past, symCount * 24, 1, 24);
    Section(shoff + 192, dynsymName + 8, 2, past, symCount * 24, 1, 24);

    // DT_STRTAB, then DT_NEEDED entries naming the long run, up to the end of the file.
    Put(dynOff, 5, 8);
    Put(dynOff + 8, strOff, 8);
    for (size_t at = dynOff + 16; at + 16 <= file.size(); at += 16) Put(at, 1, 8);

    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
