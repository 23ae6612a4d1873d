#pragma once

// Named ELF constants, with the names and values of the ELF format's own tables. They are
// signed 32-bit, like the record fields that hold them.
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

constexpr int32_t ELFOSABI_SYSV = 0, ELFOSABI_HPUX = 1, ELFOSABI_NETBSD = 2, ELFOSABI_LINUX = 3, ELFOSABI_SOLARIS = 6,
                  ELFOSABI_FREEBSD = 9, ELFOSABI_OPENBSD = 12;

// e_type
constexpr int32_t ET_NONE = 0, ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4;
constexpr int32_t ET_LOOS = 0xFE00, ET_HIOS = 0xFEFF, ET_LOPROC = 0xFF00, ET_HIPROC = 0xFFFF;

// e_machine
constexpr int32_t EM_NONE = 0, EM_SPARC = 2, EM_386 = 3, EM_MIPS = 8, EM_PPC = 20, EM_PPC64 = 21, EM_ARM = 40,
                  EM_SH = 42, EM_IA_64 = 50, EM_X86_64 = 62, EM_AARCH64 = 183, EM_RISCV = 243;
constexpr int32_t EM_S390 = 22, EM_SPARCV9 = 43;

// p_type
constexpr int32_t PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3, PT_NOTE = 4, PT_SHLIB = 5, PT_PHDR = 6,
                  PT_TLS = 7;
constexpr int32_t PT_GNU_EH_FRAME = 0x6474E550, PT_GNU_STACK = 0x6474E551, PT_GNU_RELRO = 0x6474E552,
                  PT_GNU_PROPERTY = 0x6474E553;

// p_flags
constexpr int32_t PF_X = 0x1, PF_W = 0x2, PF_R = 0x4;

// sh_type
constexpr int32_t SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_HASH = 5,
                  SHT_DYNAMIC = 6, SHT_NOTE = 7, SHT_NOBITS = 8, SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11,
                  SHT_INIT_ARRAY = 14, SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16, SHT_GROUP = 17,
                  SHT_SYMTAB_SHNDX = 18;
constexpr int32_t SHT_GNU_HASH = 0x6FFFFFF6, SHT_GNU_verdef = 0x6FFFFFFD, SHT_GNU_verneed = 0x6FFFFFFE,
                  SHT_GNU_versym = 0x6FFFFFFF;

// sh_flags, low 32 bits
constexpr int32_t SHF_WRITE = 0x1, SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4, SHF_MERGE = 0x10, SHF_STRINGS = 0x20,
                  SHF_INFO_LINK = 0x40, SHF_LINK_ORDER = 0x80, SHF_TLS = 0x400;

// Section indexes
constexpr int32_t SHN_UNDEF = 0, SHN_ABS = 0xFFF1;

// Symbol visibility (st_other & 3)
constexpr int32_t STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3;

// Symbol binding (st_info >> 4) and type (st_info & 15)
constexpr int32_t STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2, STB_GNU_UNIQUE = 10;
constexpr int32_t STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3, STT_FILE = 4, STT_COMMON = 5,
                  STT_TLS = 6, STT_GNU_IFUNC = 10;

// d_tag
constexpr int32_t DT_NULL = 0, DT_NEEDED = 1, DT_STRTAB = 5, DT_STRSZ = 10, DT_SONAME = 14, DT_RPATH = 15, DT_TEXTREL = 22,
                  DT_RUNPATH = 29, DT_FLAGS = 30;

// ELF identification version
constexpr int32_t EV_CURRENT = 1;

// DT_FLAGS bits
constexpr int32_t DF_TEXTREL = 0x4;

// Relocation and pointer-array tables: section types, dynamic tags and their sizes.
constexpr int32_t SHT_RELR = 19;
constexpr int32_t DT_PLTRELSZ = 2, DT_RELA = 7, DT_RELASZ = 8, DT_RELAENT = 9, DT_REL = 17, DT_RELSZ = 18,
                  DT_RELENT = 19, DT_PLTREL = 20, DT_JMPREL = 23, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26,
                  DT_INIT_ARRAYSZ = 27, DT_FINI_ARRAYSZ = 28, DT_PREINIT_ARRAY = 32, DT_PREINIT_ARRAYSZ = 33,
                  DT_RELRSZ = 35, DT_RELR = 36, DT_RELRENT = 37, DT_FLAGS_1 = 0x6FFFFFFB;
constexpr int32_t EM_MIPS_RS3_LE = 10;

// Symbol versions and the dynamic entries that locate their tables without section headers
constexpr int32_t DT_HASH = 4, DT_GNU_HASH = 0x6FFFFEF5, DT_VERSYM = 0x6FFFFFF0, DT_VERDEF = 0x6FFFFFFC,
                  DT_VERDEFNUM = 0x6FFFFFFD, DT_VERNEED = 0x6FFFFFFE, DT_VERNEEDNUM = 0x6FFFFFFF;

// The dynamic symbol table without section headers, and the DT_FLAGS_1 bit that keeps the
// loader out of its default folders
constexpr int32_t DT_SYMTAB = 6, DT_SYMENT = 11;
constexpr int32_t DF_1_NODEFLIB = 0x800;

// Note types (n_type), by owner: "GNU", "CORE" and "LINUX" (core files), "Go", "FDO", "stapsdt"
constexpr uint32_t NT_GNU_ABI_TAG = 1, NT_GNU_HWCAP = 2, NT_GNU_BUILD_ID = 3, NT_GNU_GOLD_VERSION = 4,
                   NT_GNU_PROPERTY_TYPE_0 = 5;
constexpr uint32_t NT_PRSTATUS = 1, NT_FPREGSET = 2, NT_PRPSINFO = 3, NT_TASKSTRUCT = 4, NT_AUXV = 6,
                   NT_PRXFPREG = 0x46E62B7F, NT_SIGINFO = 0x53494749, NT_FILE = 0x46494C45, NT_X86_XSTATE = 0x202;
constexpr uint32_t NT_GO_BUILDID = 4, NT_FDO_PACKAGING_METADATA = 0xCAFE1A7E, NT_STAPSDT = 3;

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

// Immediate binding and PIE: dynamic tags and flag bits the security properties read
constexpr int32_t DT_PLTGOT = 3, DT_BIND_NOW = 24;
constexpr uint32_t DF_BIND_NOW = 0x8, DF_1_NOW = 0x1, DF_1_PIE = 0x08000000;
constexpr int32_t EM_LOONGARCH = 258;

}  // namespace kestrix::elf
