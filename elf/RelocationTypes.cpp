#include <kestrix/ElfNames.h>

#include <kestrix/ElfConstants.h>
#include "NamedValues.h"
#include <kestrix/WarningText.h>

namespace kestrix::RelocationTypes {

namespace {

// The relocation types of each machine by value.
#define ELF_RELOC(name, value) {value, #name},
constexpr NamedValue kX86_64[] = {
#include <kestrix/defs/RelocationsX86_64.def>
};
constexpr NamedValue kI386[] = {
#include <kestrix/defs/RelocationsI386.def>
};
constexpr NamedValue kAArch64[] = {
#include <kestrix/defs/RelocationsAArch64.def>
};
constexpr NamedValue kArm[] = {
#include <kestrix/defs/RelocationsArm.def>
};
constexpr NamedValue kPpc[] = {
#include <kestrix/defs/RelocationsPpc.def>
};
constexpr NamedValue kPpc64[] = {
#include <kestrix/defs/RelocationsPpc64.def>
};
constexpr NamedValue kS390[] = {
#include <kestrix/defs/RelocationsS390.def>
};
constexpr NamedValue kRiscV[] = {
#include <kestrix/defs/RelocationsRiscV.def>
};
constexpr NamedValue kMips[] = {
#include <kestrix/defs/RelocationsMips.def>
};
constexpr NamedValue kLoongArch[] = {
#include <kestrix/defs/RelocationsLoongArch.def>
};
#undef ELF_RELOC

// The value named name in table; a name the table lacks does not compile.
template <size_t N>
constexpr uint32_t ValueOf(const NamedValue (&table)[N], std::string_view name) {
    for (const NamedValue& n : table)
        if (name == n.name) return static_cast<uint32_t>(n.value);
    throw "no relocation type of this name";
}

struct Machine {
    int32_t machine;
    std::span<const NamedValue> types;
    uint32_t relative;  // what packed relative relocations stand for
};
constexpr Machine kMachines[] = {
    {elf::EM_X86_64, kX86_64, ValueOf(kX86_64, "R_X86_64_RELATIVE")},
    {elf::EM_386, kI386, ValueOf(kI386, "R_386_RELATIVE")},
    {elf::EM_AARCH64, kAArch64, ValueOf(kAArch64, "R_AARCH64_RELATIVE")},
    {elf::EM_ARM, kArm, ValueOf(kArm, "R_ARM_RELATIVE")},
    {elf::EM_PPC, kPpc, ValueOf(kPpc, "R_PPC_RELATIVE")},
    {elf::EM_PPC64, kPpc64, ValueOf(kPpc64, "R_PPC64_RELATIVE")},
    {elf::EM_S390, kS390, ValueOf(kS390, "R_390_RELATIVE")},
    {elf::EM_RISCV, kRiscV, ValueOf(kRiscV, "R_RISCV_RELATIVE")},
    {elf::EM_MIPS, kMips, ValueOf(kMips, "R_MIPS_REL32")},
    {elf::EM_LOONGARCH, kLoongArch, ValueOf(kLoongArch, "R_LARCH_RELATIVE")},
};
static_assert(ByValue(kX86_64) && ByValue(kI386) && ByValue(kAArch64) && ByValue(kArm) && ByValue(kPpc) &&
              ByValue(kPpc64) && ByValue(kS390) && ByValue(kRiscV) && ByValue(kMips) && ByValue(kLoongArch));

const Machine* MachineOf(int32_t machine) {
    for (const Machine& m : kMachines)
        if (m.machine == machine) return &m;
    return nullptr;
}

}  // namespace

std::span<const NamedValue> Of(int32_t machine) {
    const Machine* m = MachineOf(machine);
    return m ? m->types : std::span<const NamedValue>();
}

const char* Name(int32_t machine, uint32_t type) {
    return FindName(Of(machine), type);
}

std::string Text(int32_t machine, uint32_t type) {
    const char* name = Name(machine, type);
    return name ? std::string(name) : WarningText::Hex(type);
}

bool Parse(int32_t machine, std::string_view text, uint32_t& type) {
    const NamedValue* n = ElfNames::Parse(Of(machine), text);
    if (n) type = static_cast<uint32_t>(n->value);
    return n != nullptr;
}

uint32_t RelativeType(int32_t machine) {
    const Machine* m = MachineOf(machine);
    return m ? m->relative : 0;
}

}  // namespace kestrix::RelocationTypes
