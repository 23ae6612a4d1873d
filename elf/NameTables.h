#pragma once

#include <kestrix/ElfConstants.h>
#include <kestrix/ElfNames.h>

// The tables of the families ElfNames::Of gives, expanded here so that the text functions of
// modElfConst, called for every cell of a table of millions of symbols, search them inline.
namespace kestrix::NameTables {

#define ELF_NAME(name, value, text) {value, #name, text},
#define ELF_FLAG(name, value, letter) {value, #name, letter},
inline constexpr NamedValue kFileTypes[] = {
#include <kestrix/defs/FileTypes.def>
};
inline constexpr NamedValue kMachines[] = {
#include <kestrix/defs/Machines.def>
};
inline constexpr NamedValue kOsAbis[] = {
#include <kestrix/defs/OsAbis.def>
};
inline constexpr NamedValue kSegmentTypes[] = {
#include <kestrix/defs/SegmentTypes.def>
};
inline constexpr NamedValue kSegmentFlags[] = {
#include <kestrix/defs/SegmentFlags.def>
};
inline constexpr NamedValue kSectionTypes[] = {
#include <kestrix/defs/SectionTypes.def>
};
inline constexpr NamedValue kSectionFlags[] = {
#include <kestrix/defs/SectionFlags.def>
};
inline constexpr NamedValue kSymbolBindings[] = {
#include <kestrix/defs/SymbolBindings.def>
};
inline constexpr NamedValue kSymbolTypes[] = {
#include <kestrix/defs/SymbolTypes.def>
};
inline constexpr NamedValue kSymbolVisibilities[] = {
#include <kestrix/defs/SymbolVisibilities.def>
};
inline constexpr NamedValue kDynamicFlags[] = {
#include <kestrix/defs/DynamicFlags.def>
};
inline constexpr NamedValue kDynamicFlags1[] = {
#include <kestrix/defs/DynamicFlags1.def>
};
inline constexpr NamedValue kMipsDynamicFlags[] = {
#include <kestrix/defs/MipsDynamicFlags.def>
};
#undef ELF_FLAG
#undef ELF_NAME

// A section type that only files of one machine (e_machine) have.
struct MachineNamedValue {
    int32_t machine;
    NamedValue type;
};
#define MACHINE_SECTION_TYPE(machine, name, value, text) {elf::machine, {value, #name, text}},
inline constexpr MachineNamedValue kMachineSectionTypes[] = {
#include <kestrix/defs/MachineSectionTypes.def>
};
#undef MACHINE_SECTION_TYPE

}  // namespace kestrix::NameTables
