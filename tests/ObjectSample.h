#pragma once

// Small files off the mainstream, for the relocation, pointer-array and segment-map tests:
// a program with TLS sections, a MIPS library and relocatable objects.

#include "ElfBuilder.h"

#include <cstdint>
#include <vector>

namespace test {

struct ObjectSample {
    // A program whose writable PT_LOAD, PT_TLS and PT_GNU_RELRO start at .tdata (section 1);
    // .tbss (2) follows it, .bss (3) shares .tbss's address. Addresses equal offsets.
    //   segment [0] PT_LOAD RW over [0x1000, 0x1040), 0x10 bytes in the file
    //   segment [1] PT_TLS over .tdata and .tbss, segment [2] PT_GNU_RELRO over [0x1000, 0x1020)
    static std::vector<uint8_t> TlsProgram(Variant v);

    // A MIPS library whose .rel.dyn (section 2) starts with the R_MIPS_NONE entry at 0 the
    // ABI asks for, then an R_MIPS_REL32 in the writable .data; .text lies in a read-only
    // PT_LOAD at address 0.
    static std::vector<uint8_t> MipsLibrary(Variant v);

    // A relocatable object of the machine (ELF32: EM_ARM or EM_MIPS with REL tables; ELF64
    // EM_X86_64 with RELA tables). Every section sits at address 0.
    //   [1] .text       kTextSize bytes: the machine's instructions at the offsets of Text()
    //   [2] .rel(a).text      the instruction relocations, against "ext" (undefined)
    //   [3] .init_array two slots: .text + 0x40 ("ctor", through the section symbol), "ext"
    //   [4] .rel(a).init_array
    //   [5] .fini_array one slot: .text + 0x70 ("dtors")
    //   [6] .rel(a).fini_array
    //   [7] .symtab     null, the section symbol of .text, "ctor" 0x40, "dtors" 0x70, "ext"
    //   [8] .strtab
    static std::vector<uint8_t> Object(Variant v, uint16_t machine);

    // One relocation of .text: where, its type, the instruction or word there (ARM Thumb:
    // the first halfword in the high half), and the addend the field encodes.
    struct TextReloc {
        uint64_t offset;
        uint32_t type;
        uint32_t word;
        int64_t addend;
        bool inInstruction = false;  // an instruction field the addend is not decoded from
    };
    static std::vector<TextReloc> Text(uint16_t machine);
    static constexpr uint64_t kTextSize = 0x80;
    static constexpr int kTextSec = 1, kRelText = 2, kInitSec = 3, kFiniSec = 5;
};

}  // namespace test
