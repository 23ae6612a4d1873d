/*
 * Builds three kinds of small ELF files in memory: a program with thread-local sections, a MIPS
 * library and a relocatable object. The first two give their sections explicit addresses and
 * offsets and then extend the file to cover the data. The object is driven by the table from
 * Text(), which supplies both the instruction words and the relocations against them, so a test
 * can compare decoded addends with the same table. Section and symbol indexes are written as
 * literals and depend on the order in which things are added.
 */
#include "ObjectSample.h"

#include <string>

namespace test {

namespace {

// A REL or RELA entry of the class, appended.
void Reloc(ByteWriter& w, uint64_t offset, uint32_t sym, uint32_t type, int64_t addend, bool rela) {
    // An ELF32 r_info has 8 bits for the type and keeps the symbol above them; ELF64 splits the
    // word in two halves of 32 bits. Without rela the addend is dropped, so the caller has to
    // store it in the relocated field.
    const int word = w.v.is64 ? 8 : 4;
    w.Put(offset, word);
    w.Put(w.v.is64 ? (uint64_t{sym} << 32 | type) : (uint64_t{sym} << 8 | type), word);
    if (rela) w.Put(static_cast<uint64_t>(addend), word);
}

// Describes a relocation table applying to section target with symbols from section symtab. An
// entry is two words, or three with an addend: 8 or 12 bytes in ELF32, 16 or 24 in ELF64.
SectionFields RelocSection(Variant v, bool rela, uint32_t symtab, uint32_t target) {
    SectionFields f{.type = rela ? uint32_t{elf::SHT_RELA} : uint32_t{elf::SHT_REL}, .flags = elf::SHF_INFO_LINK,
                    .link = symtab, .info = target};
    f.entsize = (rela ? 3u : 2u) * (v.is64 ? 8u : 4u);
    return f;
}

}  // namespace

std::vector<uint8_t> ObjectSample::TlsProgram(Variant v) {
    ElfImage img(v);
    img.header.machine = v.is64 ? elf::EM_X86_64 : elf::EM_386;
    const uint32_t wa = elf::SHF_WRITE | elf::SHF_ALLOC;
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x1000, .vaddr = 0x1000,
                            .filesz = 0x10, .memsz = 0x40, .align = 0x1000});
    // The TLS template is the 0x10 bytes of .tdata followed by the 0x20 of .tbss, hence 0x30 in
    // memory and 0x10 in the file.
    img.segments.push_back({.type = elf::PT_TLS, .flags = elf::PF_R, .offset = 0x1000, .vaddr = 0x1000,
                            .filesz = 0x10, .memsz = 0x30, .align = 8});
    img.segments.push_back({.type = elf::PT_GNU_RELRO, .flags = elf::PF_R, .offset = 0x1000, .vaddr = 0x1000,
                            .filesz = 0x10, .memsz = 0x20, .align = 1});
    img.AddSection(".tdata", {.type = elf::SHT_PROGBITS, .flags = wa | elf::SHF_TLS, .addr = 0x1000, .offset = 0x1000,
                              .size = 0x10}, "", true);
    img.AddSection(".tbss", {.type = elf::SHT_NOBITS, .flags = wa | elf::SHF_TLS, .addr = 0x1010, .offset = 0x1010,
                             .size = 0x20}, "", true);
    // .tbss takes no room in the loaded image, so .bss starts at the same 0x1010 and runs to
    // 0x1040, the end of the PT_LOAD.
    img.AddSection(".bss", {.type = elf::SHT_NOBITS, .flags = wa, .addr = 0x1010, .offset = 0x1010, .size = 0x30}, "",
                   true);
    std::vector<uint8_t> bytes = img.Build();
    // The sections are added without contents, so the file is extended with zeros until it holds
    // .tdata's bytes up to 0x1010.
    if (bytes.size() < 0x1010) bytes.resize(0x1010);
    return bytes;
}

// The relocated word is at 0x1000, the start of .data in the writable segment, while .text sits at
// 0x100 in the read-only one.
std::vector<uint8_t> ObjectSample::MipsLibrary(Variant v) {
    constexpr uint32_t kRel32 = 3;
    ElfImage img(v);
    img.header.type = elf::ET_DYN;
    img.header.machine = elf::EM_MIPS;
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .memsz = 0x1000, .align = 0x1000});
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x1000, .vaddr = 0x1000,
                            .filesz = 0x10, .memsz = 0x10, .align = 0x1000});
    img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR, .addr = 0x100,
                             .offset = 0x100, .size = 0x10}, "", true);
    ByteWriter w{v, {}};
    Reloc(w, 0, 0, 0, 0, false);  // R_MIPS_NONE
    // The little-endian MIPS64 r_info keeps r_type in its top byte.
    w.Put(0x1000, v.is64 ? 8 : 4);
    // Reloc would leave the type in the low bits, so this entry is put together by hand: 3 << 56
    // for little-endian ELF64, plain 3 in the other variants. The symbol is 0.
    w.Put(v.is64 && v.le ? uint64_t{kRel32} << 56 : kRel32, v.is64 ? 8 : 4);
    SectionFields rel = RelocSection(v, false, 0, 0);
    // The table belongs to no single section, so SHF_INFO_LINK gives way to SHF_ALLOC.
    rel.flags = elf::SHF_ALLOC;
    img.AddSection(".rel.dyn", rel, w.out);
    img.AddSection(".data", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .addr = 0x1000,
                             .offset = 0x1000, .size = 0x10}, "", true);
    std::vector<uint8_t> bytes = img.Build();
    if (bytes.size() < 0x1010) bytes.resize(0x1010);
    return bytes;
}

std::vector<ObjectSample::TextReloc> ObjectSample::Text(uint16_t machine) {
    // Branch fields count in units, not bytes: ARM's imm24 of -2 stands for -2 * 4 = -8. The Thumb
    // MOVW 0xF2412034 scatters its value over imm4 = 1, i = 0, imm3 = 2 and imm8 = 0x34, which
    // join to 0x1234.
    if (machine == elf::EM_ARM)
        return {
            {0x00, 28, 0xEBFFFFFE, -8},          // R_ARM_CALL: BL, imm24 -2
            {0x04, 29, 0xEAFFFFFE, -8},          // R_ARM_JUMP24: B
            {0x08, 43, 0xE3010234, 0x1234},      // R_ARM_MOVW_ABS_NC: MOVW r0, #0x1234
            {0x0C, 44, 0xE3480000, -0x8000},     // R_ARM_MOVT_ABS: MOVT r0, #0x8000
            {0x10, 10, 0xF7FFFFFE, -4},          // R_ARM_THM_CALL: BL, the Thumb encoding of -4
            {0x14, 30, 0xF7FFBFFE, -4},          // R_ARM_THM_JUMP24: B.W
            {0x18, 47, 0xF2412034, 0x1234},      // R_ARM_THM_MOVW_ABS_NC
            {0x1C, 2, 0x10, 0x10},               // R_ARM_ABS32: a data word
            {0x20, 4, 0xE59F0008, 0, true},      // R_ARM_LDR_PC_G0
        };
    // The JAL field 0x10 is a word count, so its addend is 0x10 * 4 = 0x40. LUI's 0x8000 is the
    // upper half of a 32-bit value taken as signed, which gives -0x80000000.
    if (machine == elf::EM_MIPS)
        return {
            {0x00, 4, 0x0C000010, 0x40},         // R_MIPS_26: JAL, target field 0x10
            {0x04, 5, 0x3C048000, -0x80000000LL},  // R_MIPS_HI16: LUI a0, 0x8000
            {0x08, 6, 0x2484FFF0, -0x10},        // R_MIPS_LO16: ADDIU a0, a0, -0x10
            {0x0C, 2, 0x20, 0x20},               // R_MIPS_32: a data word
            {0x10, 21, 0x8F840010, 0, true},     // R_MIPS_GOT_OFST
        };
    // Any other machine gets this table. The words are 0 because the addends travel in the RELA
    // entries.
    return {{0x00, 2, 0, -4}, {0x08, 1, 0, 0x10}};  // x86-64: R_X86_64_PC32, R_X86_64_64 (explicit)
}

std::vector<uint8_t> ObjectSample::Object(Variant v, uint16_t machine) {
    const bool rela = v.is64;
    const int word = v.is64 ? 8 : 4;
    const uint32_t abs = machine == elf::EM_X86_64 ? 1 : 2;  // R_X86_64_64, R_ARM_ABS32, R_MIPS_32
    ElfImage img(v);
    img.header.type = elf::ET_REL;
    img.header.machine = machine;

    ByteWriter text{v, std::string(kTextSize, '\0')};
    ByteWriter textRel{v, {}};
    for (const TextReloc& r : Text(machine)) {
        ByteWriter one{v, {}};
        // In little-endian order the Thumb word 0xF7FFFFFE has to become FF F7 FE FF; written as
        // one 32-bit word it would be FE FF FF F7, with the halfwords swapped.
        if (machine == elf::EM_ARM && (r.type == 10 || r.type == 30 || r.type == 47)) {
            one.U16(r.word >> 16);  // Thumb: two halfwords, the first at the lower address
            one.U16(r.word & 0xFFFF);
        } else {
            one.U32(r.word);
        }
        // Overwrites bytes in place, so .text keeps its size as long as each entry of Text() ends
        // within kTextSize.
        text.out.replace(r.offset, one.out.size(), one.out);
        Reloc(textRel, r.offset, 4, r.type, r.addend, rela);
    }
    // A pointer slot holds its value only in REL files, where it is the implicit addend; with RELA
    // it stays 0 and the entry carries the value.
    const auto slot = [&](ByteWriter& w, uint64_t value) { w.Put(rela ? 0 : value, word); };
    ByteWriter init{v, {}}, initRel{v, {}}, fini{v, {}}, finiRel{v, {}};
    slot(init, 0x40);
    slot(init, 0);
    // Symbol 1 is the section symbol of .text, so the addend 0x40 leads to "ctor"; symbol 4 in the
    // second slot is the undefined "ext".
    Reloc(initRel, 0, 1, abs, 0x40, rela);
    Reloc(initRel, static_cast<uint64_t>(word), 4, abs, 0, rela);
    slot(fini, 0x70);
    Reloc(finiRel, 0, 1, abs, 0x70, rela);

    StrTab names;
    const uint32_t ctor = names.Add("ctor"), dtors = names.Add("dtors"), ext = names.Add("ext");
    const uint8_t func = StInfo(elf::STB_LOCAL, elf::STT_FUNC);
    // Local symbols have to come before global ones, and .symtab's info of 4 below is the index of
    // the first global, "ext".
    const std::string symtab = SymbolTableBytes(
        v, {{},
            {.info = StInfo(elf::STB_LOCAL, elf::STT_SECTION), .shndx = kTextSec},
            {.name = ctor, .value = 0x40, .size = 8, .info = func, .shndx = kTextSec},
            {.name = dtors, .value = 0x70, .size = 8, .info = func, .shndx = kTextSec},
            {.name = ext, .info = StInfo(elf::STB_GLOBAL, elf::STT_NOTYPE)}});
    const std::string prefix = rela ? ".rela" : ".rel";
    const uint32_t wa = elf::SHF_WRITE | elf::SHF_ALLOC;
    img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR}, text.out);
    // Link 7 is .symtab, which is added only later; adding or removing a section before it changes
    // that number as well as the kTextSec, kInitSec and kFiniSec targets.
    img.AddSection(prefix + ".text", RelocSection(v, rela, 7, kTextSec), textRel.out);
    img.AddSection(".init_array", {.type = elf::SHT_INIT_ARRAY, .flags = wa}, init.out);
    img.AddSection(prefix + ".init_array", RelocSection(v, rela, 7, kInitSec), initRel.out);
    img.AddSection(".fini_array", {.type = elf::SHT_FINI_ARRAY, .flags = wa}, fini.out);
    img.AddSection(prefix + ".fini_array", RelocSection(v, rela, 7, kFiniSec), finiRel.out);
    SectionFields sym{.type = elf::SHT_SYMTAB, .link = 8, .info = 4};
    sym.entsize = v.is64 ? 24 : 16;
    img.AddSection(".symtab", sym, symtab);
    img.AddSection(".strtab", {.type = elf::SHT_STRTAB}, names.bytes());
    return img.Build();
}

}  // namespace test
