#pragma once
// A small dynamically linked file with the records the security properties read: PT_INTERP,
// PT_DYNAMIC, PT_GNU_RELRO over .dynamic, .got and .got.plt, PT_GNU_STACK, a GNU property
// note, a build ID, .dynsym imports and DT_RUNPATH; each can be left out or changed.
#include "ElfBuilder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct SecurityShape {
    uint16_t type = 3, machine = 62;
    bool interp = true;
    bool stack = true;
    uint32_t stackFlags = 6;   // PF_R | PF_W
    uint32_t loadFlags = 5;    // the one PT_LOAD: PF_R | PF_X
    bool relro = true;
    bool relroCoversGotPlt = true;
    // Dynamic entries after DT_STRTAB and DT_STRSZ (DT_NULL is added).
    std::vector<std::pair<uint64_t, uint64_t>> dynamic = {{elf::DT_FLAGS, 8}};  // DT_FLAGS DF_BIND_NOW
    std::string runpath;  // DT_RUNPATH when not empty
    std::vector<std::string> imports = {"__stack_chk_fail", "__printf_chk", "memcpy"};
    // The GNU property note's (pr_type, value) pairs; no note when empty.
    std::vector<std::pair<uint32_t, uint32_t>> properties = {{0xC0000002, 3}};  // X86_FEATURE_1_AND IBT|SHSTK
    bool buildId = true;
    bool symtab = false;
    bool debugInfo = false;
};

std::vector<uint8_t> SecurityImage(Variant v, const SecurityShape& shape);

}  // namespace test
