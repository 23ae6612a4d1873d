#pragma once

// A small position-independent shared object with every kind of relocation table, for the
// relocation and pointer-array tests: its addresses equal its file offsets.
//
//   0x000 header and program headers
//   0x200 .text        (PT_LOAD R+X over [0, 0x300))
//   0x300 .data        two words; the first holds 0x1234, the implicit addend of .rel.dyn
//   0x340 .init_array  three slots: 0 (RELATIVE, addend 0x210 = "func"), 0x220, 0x230 (RELR)
//   0x380 .dynsym      null, "func" (0x210, FUNC, defined), "var" (undefined)
//   0x3D0 .dynstr
//   0x400 .rela.dyn    RELATIVE at slot 0; GLOB_DAT "func" at 0x308; a word type ("var") at
//                      0x200 in .text (a text relocation); an entry with symbol index 7
//   0x480 .rel.dyn     a word type ("func") at 0x300
//   0x4C0 .relr.dyn    slot 1, then two bitmaps: slot 2, slot 1 + 3 words, and the word after
//                      the first bitmap's range
//   0x500 .dynamic     the tables, DT_INIT_ARRAY, DT_FLAGS with DF_TEXTREL (PT_DYNAMIC)
//                      (PT_LOAD R+W over [0x300, 0x600))
//   0x580 .shstrtab, 0x600 the section headers (none when withSections is false)

#include "ElfBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct RelocationSample {
    static constexpr uint64_t kText = 0x200, kData = 0x300, kInitArray = 0x340, kRela = 0x400, kRel = 0x480,
                              kRelr = 0x4C0, kFunc = 0x210;
    // Section indexes when the headers are written.
    static constexpr int kTextSec = 1, kDataSec = 2, kInitSec = 3, kRelaSec = 6, kRelSec = 7, kRelrSec = 8;

    // firstWordBitmap makes the RELR table start with a bitmap word; funcName names "func".
    static std::vector<uint8_t> Build(Variant v, bool withSections, bool firstWordBitmap = false,
                                      const std::string& funcName = "func");
    // The RELR addresses the table stands for.
    static std::vector<uint64_t> RelrAddresses(Variant v);
    static uint64_t Word(Variant v) { return v.is64 ? 8 : 4; }
};

}  // namespace test
