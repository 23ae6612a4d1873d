/*
 * Builds a dynamically linked ELF file from a SecurityShape, leaving out or changing the records
 * that the shape names. Section addresses, dynamic entries and program headers all need file
 * offsets that are known only after layout, so SecurityImage runs the same construction twice and
 * carries the offsets over in a table of slots. Whatever is added to the loop must take the same
 * space in both passes, or the addresses written by the second pass will not fit its layout.
 */
#include "SecuritySample.h"

namespace test {

namespace {

std::string Words(Variant v, const std::vector<uint32_t>& words) {
    ElfBuilder b(v);
    for (size_t i = 0; i < words.size(); ++i) b.U32(i * 4, words[i]);
    return {b.data().begin(), b.data().end()};
}

// A note of owner "GNU" with the descriptor, padded to align bytes.
std::string GnuNote(Variant v, uint32_t type, const std::string& desc, size_t align) {
    // The header gives the size of the descriptor without padding. Header and owner take 12 + 4 =
    // 16 bytes, so the descriptor starts aligned for both 4 and 8. The total is rounded up: a
    // 20-byte build ID gives 36 bytes, which is already a multiple of 4.
    std::string out = Words(v, {4, static_cast<uint32_t>(desc.size()), type}) + std::string("GNU\0", 4) + desc;
    out.resize((out.size() + align - 1) / align * align, '\0');
    return out;
}

}  // namespace

std::vector<uint8_t> SecurityImage(Variant v, const SecurityShape& shape) {
    // Addresses equal file offsets: one PT_LOAD maps the whole file at 0. The first pass
    // places the sections, the second writes the addresses found.
    std::vector<uint64_t> at(16, 0);
    // Empty during the first pass, so the PT_LOAD gets size 0 there and the real file size in the
    // second.
    std::vector<uint8_t> bytes;
    for (int pass = 0; pass < 2; ++pass) {
        ElfImage img(v);
        img.header.type = shape.type;
        img.header.machine = shape.machine;
        StrTab dynstr;
        std::vector<SymbolFields> syms(1);
        for (const std::string& name : shape.imports) syms.push_back({.name = dynstr.Add(name),
                                                                     .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC)});
        // The path has to be in the string table before DT_STRSZ is taken from its size just
        // below; added later, it would lie outside the size the dynamic table states.
        const uint32_t runpath = shape.runpath.empty() ? 0 : dynstr.Add(shape.runpath);
        std::vector<std::pair<uint64_t, uint64_t>> dyn = {{elf::DT_STRTAB, at[4]},
                                                          {elf::DT_STRSZ, dynstr.bytes().size()}};
        dyn.insert(dyn.end(), shape.dynamic.begin(), shape.dynamic.end());
        if (!shape.runpath.empty()) dyn.emplace_back(29, runpath);
        // DT_NULL ends the table, so the shape's own entries and DT_RUNPATH must come before it.
        dyn.emplace_back(0, 0);
        const size_t align = v.is64 ? 8 : 4;
        std::vector<uint32_t> props;
        for (const auto& [type, value] : shape.properties) {
            // A property is its type, the size of its data and the data. ELF64 pads each property
            // to 8 bytes, so the 12 bytes get a zero word and become 16.
            props.insert(props.end(), {type, 4, value});
            if (v.is64) props.push_back(0);
        }
        const std::string word(v.is64 ? 8 : 4, '\0');
        const auto sec = [&](const std::string& name, uint32_t type, uint64_t flags, int slot, const std::string& data,
                             uint32_t link = 0, uint64_t entsize = 0) {
            // The slot is a fixed number that keeps a section's address between passes; the value
            // returned is its index in this file. The two differ as soon as an optional section is
            // left out, so links must use index[4] and not 4.
            SectionFields f{.type = type, .flags = flags, .addr = at[static_cast<size_t>(slot)], .link = link,
                            .addralign = align, .entsize = entsize};
            return img.AddSection(name, f, data);
        };
        std::vector<int> index(16, 0);
        // The length is given because the terminating zero belongs to the section: 10 characters
        // and the zero make the 11 bytes that PT_INTERP states below.
        if (shape.interp) index[1] = sec(".interp", elf::SHT_PROGBITS, elf::SHF_ALLOC, 1, std::string("/lib/ld.so\0", 11));
        if (!shape.properties.empty()) index[2] = sec(".note.gnu.property", elf::SHT_NOTE, elf::SHF_ALLOC, 2, GnuNote(v, 5, Words(v, props), align));
        if (shape.buildId)
            index[3] = sec(".note.gnu.build-id", elf::SHT_NOTE, elf::SHF_ALLOC, 3,
                           GnuNote(v, 3, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14", 4));
        index[4] = sec(".dynstr", elf::SHT_STRTAB, elf::SHF_ALLOC, 4, dynstr.bytes());
        index[5] = sec(".dynsym", elf::SHT_DYNSYM, elf::SHF_ALLOC, 5, SymbolTableBytes(v, syms), static_cast<uint32_t>(index[4]),
                       v.is64 ? 24 : 16);
        index[6] = sec(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 6, "\xC3\xC3\xC3\xC3");
        index[7] = sec(".dynamic", elf::SHT_DYNAMIC, elf::SHF_WRITE | elf::SHF_ALLOC, 7, DynamicBytes(v, dyn), static_cast<uint32_t>(index[4]), v.is64 ? 16 : 8);
        index[8] = sec(".got", elf::SHT_PROGBITS, elf::SHF_WRITE | elf::SHF_ALLOC, 8, word + word);
        index[9] = sec(".got.plt", elf::SHT_PROGBITS, elf::SHF_WRITE | elf::SHF_ALLOC, 9, word + word + word);
        // Shares the symbols and the string table of .dynsym. Slots 10 and 11 are not filled by
        // the loop at the end, so these two unloaded sections keep address 0.
        if (shape.symtab) sec(".symtab", elf::SHT_SYMTAB, 0, 10, SymbolTableBytes(v, syms), static_cast<uint32_t>(index[4]), v.is64 ? 24 : 16);
        if (shape.debugInfo) sec(".debug_info", elf::SHT_PROGBITS, 0, 11, "\x01\x02\x03\x04");
        const uint64_t gotEnd = at[8] + 2 * word.size(), gotPltEnd = at[9] + 3 * word.size();
        const uint64_t dynSize = dyn.size() * (v.is64 ? 16 : 8), noteSize = GnuNote(v, 5, Words(v, props), align).size();
        const uint64_t size = bytes.size();  // the first pass's: the layout is the same
        img.segments.push_back({.type = elf::PT_LOAD, .flags = shape.loadFlags, .offset = 0, .filesz = size,
                                .memsz = size, .align = 0x1000});
        if (shape.interp) img.segments.push_back({.type = elf::PT_INTERP, .flags = elf::PF_R, .offset = at[1],
                                                 .vaddr = at[1], .paddr = at[1], .filesz = 11, .memsz = 11,
                                                 .align = 1});
        img.segments.push_back({.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = at[7],
                                .vaddr = at[7], .paddr = at[7], .filesz = dynSize, .memsz = dynSize, .align = align});
        // Covers the property note alone; the build ID has a section but no PT_NOTE.
        if (!shape.properties.empty()) img.segments.push_back({.type = elf::PT_NOTE, .flags = elf::PF_R, .offset = at[2],
                                                              .vaddr = at[2], .paddr = at[2], .filesz = noteSize,
                                                              .memsz = noteSize, .align = align});
        if (shape.relro) {
            // The range starts at .dynamic and relies on .got and .got.plt following it in that
            // order. Ending at gotEnd leaves .got.plt writable after relocation, as with lazy
            // binding.
            const uint64_t end = shape.relroCoversGotPlt ? gotPltEnd : gotEnd;
            img.segments.push_back({.type = elf::PT_GNU_RELRO, .flags = elf::PF_R, .offset = at[7], .vaddr = at[7],
                                    .paddr = at[7], .filesz = end - at[7], .memsz = end - at[7], .align = 1});
        }
        if (shape.stack) img.segments.push_back({.type = elf::PT_GNU_STACK, .flags = shape.stackFlags, .offset = 0,
                                                .align = 16});
        bytes = img.Build();
        // Index 0 means that the section was left out, so its slot stays 0.
        for (int k = 1; k < 10; ++k)
            if (index[static_cast<size_t>(k)]) at[static_cast<size_t>(k)] = img.OffsetOf(index[static_cast<size_t>(k)]);
    }
    return bytes;
}

}  // namespace test
