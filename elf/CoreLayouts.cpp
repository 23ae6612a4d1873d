#include "CoreLayouts.h"

#include <kestrix/ElfConstants.h>

namespace kestrix::CoreLayouts {

namespace {
constexpr const char* kX86_64[] = {"r15", "r14", "r13", "r12", "rbp", "rbx", "r11",     "r10",     "r9",
                                   "r8",  "rax", "rcx", "rdx", "rsi", "rdi", "orig_rax", "rip",    "cs",
                                   "eflags", "rsp", "ss", "fs_base", "gs_base", "ds", "es", "fs", "gs"};
constexpr const char* kI386[] = {"ebx", "ecx",      "edx", "esi", "edi",    "ebp", "eax", "ds", "es",
                                 "fs",  "gs",       "orig_eax", "eip", "cs", "eflags", "esp", "ss"};
constexpr const char* kAArch64[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10", "x11",
                                    "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                    "x24", "x25", "x26", "x27", "x28", "x29", "x30", "sp",  "pc",  "pstate"};

// siginfo (3 ints), pr_cursig and padding, two signal masks, four pids, four timevals.
constexpr Prstatus kGeneric64{12, 32, 36, 112, 8, {}};
constexpr Prstatus kGeneric32{12, 24, 28, 72, 4, {}};
constexpr Prstatus kX86_64Status{12, 32, 36, 112, 8, kX86_64};
constexpr Prstatus kI386Status{12, 24, 28, 72, 4, kI386};
constexpr Prstatus kAArch64Status{12, 32, 36, 112, 8, kAArch64};

// Four state bytes, pr_flag (a word), uid and gid, four pids, then the command name (16
// bytes) and its arguments (80).
constexpr Prpsinfo kPsinfo64{16, 20, 24, 28, 40, 56, 4};
constexpr Prpsinfo kPsinfo32{8, 12, 16, 20, 32, 48, 4};
constexpr Prpsinfo kPsinfo32Uid16{8, 10, 12, 16, 28, 44, 2};  // i386 and ARM keep 16-bit ids
}  // namespace

const Prstatus& PrstatusFor(int32_t machine, bool is64) {
    if (machine == elf::EM_X86_64 && is64) return kX86_64Status;
    if (machine == elf::EM_AARCH64 && is64) return kAArch64Status;
    if (machine == elf::EM_386 && !is64) return kI386Status;
    return is64 ? kGeneric64 : kGeneric32;
}

const Prpsinfo& PrpsinfoFor(int32_t machine, bool is64) {
    if (is64) return kPsinfo64;
    return machine == elf::EM_386 || machine == elf::EM_ARM ? kPsinfo32Uid16 : kPsinfo32;
}

}  // namespace kestrix::CoreLayouts
