#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrix {

// Where the fields of a core file's process notes lie, by machine and class: the kernel's
// elf_prstatus and elf_prpsinfo as x86-64, i386 and AArch64 lay them out. Other machines
// get the class's generic layout of the fields before the registers and no register names.
namespace CoreLayouts {

struct Prstatus {
    size_t cursigAt, pidAt, ppidAt, regsAt;
    int regWidth;                         // bytes per register
    std::span<const char* const> regs;    // the registers' names in pr_reg order; empty: unknown
};
struct Prpsinfo {
    size_t uidAt, gidAt, pidAt, ppidAt, fnameAt, psargsAt;
    int uidWidth;
};

const Prstatus& PrstatusFor(int32_t machine, bool is64);
const Prpsinfo& PrpsinfoFor(int32_t machine, bool is64);

}  // namespace CoreLayouts

}  // namespace kestrix
