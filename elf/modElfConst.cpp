#include <kestrix/modElfConst.h>

#include <kestrix/ElfConstants.h>
#include <kestrix/support/Hex.h>
#include <initializer_list>
#include <utility>
#include "NameTables.h"

namespace kestrix {

namespace modElfConst {

using namespace elf;
using namespace NameTables;

namespace {

// What the views show for value of a family's table, or the fallback text, built only when
// needed.
template <size_t N, class Fallback>
std::string Named(const NamedValue (&table)[N], int32_t value, Fallback fallback) {
    for (const NamedValue& n : table)
        if (n.value == static_cast<uint32_t>(value)) return n.text ? std::string(n.text) : fallback();
    return fallback();
}

// A letter for each flag of the table that has one: the flag's letter when the flag is set in
// flags; otherwise '-' when dashes is true, else nothing.
template <size_t N>
std::string Letters(const NamedValue (&table)[N], int32_t flags, bool dashes) {
    std::string out;
    for (const NamedValue& n : table) {
        if (!*n.text) continue;
        if (static_cast<uint32_t>(flags) & n.value) out += n.text;
        else if (dashes) out += '-';
    }
    return out;
}

// Goes through unsigned so that a value with bit 31 set prints without a minus sign: -1 gives
// "4294967295".
std::string Decimal(int32_t value) { return std::to_string(static_cast<uint32_t>(value)); }

}  // namespace

std::string Hex8(int32_t value) { return "0x" + support::HexFixed(static_cast<uint32_t>(value), 8); }

std::string ElfTypeStr(int32_t eType) {
    return Named(kFileTypes, eType, [&] {
        if (eType >= ET_LOOS && eType <= ET_HIOS) return "OS-specific (" + Hex8(eType) + ")";
        if (eType >= ET_LOPROC && eType <= ET_HIPROC) return "Proc-specific (" + Hex8(eType) + ")";
        return "Unknown (" + Hex8(eType) + ")";
    });
}

std::string MachineStr(int32_t eMachine) {
    return Named(kMachines, eMachine, [&] { return "Unknown (" + Hex8(eMachine) + ")"; });
}

std::string OsAbiStr(int32_t osAbi) {
    return Named(kOsAbis, osAbi, [&] { return "ABI " + Decimal(osAbi); });
}

std::string SectionTypeStr(int32_t shType, int32_t eMachine) {
    return Named(kSectionTypes, shType, [&] {
        // The MIPS ABI's little-endian machine number shares EM_MIPS's section types.
        const int32_t machine = eMachine == EM_MIPS_RS3_LE ? EM_MIPS : eMachine;
        for (const MachineNamedValue& m : kMachineSectionTypes)
            if (m.machine == machine && m.type.value == static_cast<uint32_t>(shType)) return std::string(m.type.text);
        return Hex8(shType);
    });
}

std::string SegmentTypeStr(int32_t pType) {
    return Named(kSegmentTypes, pType, [&] { return Hex8(pType); });
}

std::string SegmentFlagsStr(int32_t pFlags) { return Letters(kSegmentFlags, pFlags, true); }

std::string SectionFlagsStr(int32_t shFlagsLow) { return Letters(kSectionFlags, shFlagsLow, false); }

std::string SymBindStr(int32_t bind) {
    return Named(kSymbolBindings, bind, [&] { return "bind" + Decimal(bind); });
}

std::string SymTypeStr(int32_t type) {
    return Named(kSymbolTypes, type, [&] { return "type" + Decimal(type); });
}

}  // namespace modElfConst

}  // namespace kestrix
