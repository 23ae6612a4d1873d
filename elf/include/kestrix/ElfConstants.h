#pragma once

// Named ELF constants, with the names and values of the ELF format's own tables. They are
// signed 32-bit, like the record fields that hold them; flag bits of dynamic entries and note
// types are unsigned. The families with names (defs/*.def) are expanded from their tables,
// which kestrix/ElfNames.h expands for names and parsing.
//
// The system's <elf.h> defines the same names as macros, so a translation unit uses either
// that header or this one; the record headers do not include this one.

#if defined(PT_LOAD) || defined(SHT_NOBITS) || defined(DT_NEEDED)
#error "kestrix/ElfConstants.h declares names that <elf.h> defines as macros; include only one of them"
#endif

#include <cstdint>

namespace kestrix::elf {

// Identification bytes.
constexpr int32_t EI_NIDENT = 16;
constexpr int32_t EI_CLASS = 4, EI_DATA = 5, EI_VERSION = 6, EI_OSABI = 7, EI_ABIVERSION = 8;
constexpr uint8_t ELFMAG0 = 0x7F, ELFMAG1 = 'E', ELFMAG2 = 'L', ELFMAG3 = 'F';
constexpr int32_t ELFCLASS32 = 1, ELFCLASS64 = 2;
constexpr int32_t ELFDATA2LSB = 1, ELFDATA2MSB = 2;

#define ELF_NAME(name, value, text) constexpr int32_t name = static_cast<int32_t>(value);
#define ELF_FLAG(name, value, letter) ELF_NAME(name, value, letter)
#include <kestrix/defs/OsAbis.def>

// e_type
#include <kestrix/defs/FileTypes.def>
constexpr int32_t ET_LOOS = 0xFE00, ET_HIOS = 0xFEFF, ET_LOPROC = 0xFF00, ET_HIPROC = 0xFFFF;

// e_machine: those the header names, and others the relocation names and the loader know
#include <kestrix/defs/Machines.def>
constexpr int32_t EM_S390 = 22, EM_SPARCV9 = 43, EM_MIPS_RS3_LE = 10, EM_LOONGARCH = 258;

// p_type, p_flags
#include <kestrix/defs/SegmentTypes.def>
#include <kestrix/defs/SegmentFlags.def>

// sh_type, sh_flags (the low 32 bits)
#include <kestrix/defs/SectionTypes.def>
#include <kestrix/defs/SectionFlags.def>
#define MACHINE_SECTION_TYPE(machine, name, value, text) ELF_NAME(name, value, text)
#include <kestrix/defs/MachineSectionTypes.def>
#undef MACHINE_SECTION_TYPE

// Section indexes
constexpr int32_t SHN_UNDEF = 0, SHN_ABS = 0xFFF1;

// Symbol visibility (st_other & 3), binding (st_info >> 4) and type (st_info & 15)
#include <kestrix/defs/SymbolVisibilities.def>
#include <kestrix/defs/SymbolBindings.def>
#include <kestrix/defs/SymbolTypes.def>

// d_tag
#define DYNAMIC_TAG(name, value, kind) ELF_NAME(name, value, kind)
#define MIPS_DYNAMIC_TAG(name, value) ELF_NAME(name, value, )
#define PPC_DYNAMIC_TAG(name, value) ELF_NAME(name, value, )
#define PPC64_DYNAMIC_TAG(name, value) ELF_NAME(name, value, )
#define AARCH64_DYNAMIC_TAG(name, value) ELF_NAME(name, value, )
#define RISCV_DYNAMIC_TAG(name, value) ELF_NAME(name, value, )
#include <kestrix/defs/DynamicTags.def>
#undef DYNAMIC_TAG
#undef MIPS_DYNAMIC_TAG
#undef PPC_DYNAMIC_TAG
#undef PPC64_DYNAMIC_TAG
#undef AARCH64_DYNAMIC_TAG
#undef RISCV_DYNAMIC_TAG
#undef ELF_FLAG
#undef ELF_NAME

// DT_FLAGS and DT_FLAGS_1 bits
#define ELF_FLAG(name, value, letter) constexpr uint32_t name = value;
#include <kestrix/defs/DynamicFlags.def>
#include <kestrix/defs/DynamicFlags1.def>
#include <kestrix/defs/MipsDynamicFlags.def>
#undef ELF_FLAG

// ELF identification version
constexpr int32_t EV_CURRENT = 1;

// Note types (n_type), by owner
#define ELF_NOTE(owner, name, value) constexpr uint32_t name = value;
#include <kestrix/defs/NoteTypes.def>
#undef ELF_NOTE

// GNU property types (pr_type) and bits
constexpr uint32_t GNU_PROPERTY_STACK_SIZE = 1, GNU_PROPERTY_NO_COPY_ON_PROTECTED = 2,
                   GNU_PROPERTY_1_NEEDED = 0xB0008000, GNU_PROPERTY_AARCH64_FEATURE_1_AND = 0xC0000000,
                   GNU_PROPERTY_X86_FEATURE_1_AND = 0xC0000002, GNU_PROPERTY_X86_ISA_1_NEEDED = 0xC0008002,
                   GNU_PROPERTY_X86_FEATURE_2_NEEDED = 0xC0008001, GNU_PROPERTY_X86_ISA_1_USED = 0xC0010002,
                   GNU_PROPERTY_X86_FEATURE_2_USED = 0xC0010001;
constexpr uint32_t GNU_PROPERTY_X86_FEATURE_1_IBT = 1, GNU_PROPERTY_X86_FEATURE_1_SHSTK = 2,
                   GNU_PROPERTY_AARCH64_FEATURE_1_BTI = 1, GNU_PROPERTY_AARCH64_FEATURE_1_PAC = 2;

// Auxiliary vector entry types (a_type)
constexpr uint32_t AT_NULL = 0;


}  // namespace kestrix::elf
