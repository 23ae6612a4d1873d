#include <kestrix/modElfConst.h>

#include <kestrix/ElfConstants.h>
#include <kestrix/support/Hex.h>

#include <initializer_list>
#include <utility>

namespace kestrix {

namespace modElfConst {

using namespace elf;

namespace {

using NameTable = std::initializer_list<std::pair<uint32_t, const char*>>;

const char* Find(NameTable table, uint32_t value) {
    for (const auto& [key, name] : table)
        if (key == value) return name;
    return nullptr;
}

// The table's name for value, or the fallback text, built only when needed.
template <class Fallback>
std::string Named(NameTable table, int32_t value, Fallback fallback) {
    const char* name = Find(table, static_cast<uint32_t>(value));
    return name ? std::string(name) : fallback();
}

std::string Decimal(int32_t value) { return std::to_string(static_cast<uint32_t>(value)); }

}  // namespace

std::string Hex8(int32_t value) { return "0x" + support::HexFixed(static_cast<uint32_t>(value), 8); }

std::string ElfTypeStr(int32_t eType) {
    static const NameTable names = {{ET_NONE, "NONE"},
                                    {ET_REL, "REL (relocatable)"},
                                    {ET_EXEC, "EXEC (executable)"},
                                    {ET_DYN, "DYN (shared object / PIE)"},
                                    {ET_CORE, "CORE"}};
    if (const char* name = Find(names, static_cast<uint32_t>(eType))) return name;
    if (eType >= ET_LOOS && eType <= ET_HIOS) return "OS-specific (" + Hex8(eType) + ")";
    if (eType >= ET_LOPROC && eType <= ET_HIPROC) return "Proc-specific (" + Hex8(eType) + ")";
    return "Unknown (" + Hex8(eType) + ")";
}

std::string MachineStr(int32_t eMachine) {
    static const NameTable names = {{EM_NONE, "None"},     {EM_SPARC, "SPARC"},     {EM_386, "x86 (386)"},
                                    {EM_MIPS, "MIPS"},     {EM_PPC, "PowerPC"},     {EM_PPC64, "PowerPC64"},
                                    {EM_ARM, "ARM"},       {EM_SH, "SuperH"},       {EM_IA_64, "IA-64"},
                                    {EM_X86_64, "x86-64"}, {EM_AARCH64, "AArch64"}, {EM_RISCV, "RISC-V"}};
    return Named(names, eMachine, [&] { return "Unknown (" + Hex8(eMachine) + ")"; });
}

std::string OsAbiStr(int32_t osAbi) {
    static const NameTable names = {{ELFOSABI_SYSV, "System V"},   {ELFOSABI_HPUX, "HP-UX"},
                                    {ELFOSABI_NETBSD, "NetBSD"},   {ELFOSABI_LINUX, "Linux"},
                                    {ELFOSABI_SOLARIS, "Solaris"}, {ELFOSABI_FREEBSD, "FreeBSD"},
                                    {ELFOSABI_OPENBSD, "OpenBSD"}};
    return Named(names, osAbi, [&] { return "ABI " + Decimal(osAbi); });
}

std::string SectionTypeStr(int32_t shType) {
    static const NameTable names = {{SHT_NULL, "NULL"},
                                    {SHT_PROGBITS, "PROGBITS"},
                                    {SHT_SYMTAB, "SYMTAB"},
                                    {SHT_STRTAB, "STRTAB"},
                                    {SHT_RELA, "RELA"},
                                    {SHT_HASH, "HASH"},
                                    {SHT_DYNAMIC, "DYNAMIC"},
                                    {SHT_NOTE, "NOTE"},
                                    {SHT_NOBITS, "NOBITS"},
                                    {SHT_REL, "REL"},
                                    {SHT_SHLIB, "SHLIB"},
                                    {SHT_DYNSYM, "DYNSYM"},
                                    {SHT_INIT_ARRAY, "INIT_ARRAY"},
                                    {SHT_FINI_ARRAY, "FINI_ARRAY"},
                                    {SHT_PREINIT_ARRAY, "PREINIT_ARRAY"},
                                    {SHT_GROUP, "GROUP"},
                                    {SHT_SYMTAB_SHNDX, "SYMTAB_SHNDX"},
                                    {SHT_GNU_HASH, "GNU_HASH"},
                                    {SHT_GNU_verdef, "GNU_verdef"},
                                    {SHT_GNU_verneed, "GNU_verneed"},
                                    {SHT_GNU_versym, "GNU_versym"}};
    return Named(names, shType, [&] { return Hex8(shType); });
}

std::string SegmentTypeStr(int32_t pType) {
    static const NameTable names = {{PT_NULL, "NULL"},
                                    {PT_LOAD, "LOAD"},
                                    {PT_DYNAMIC, "DYNAMIC"},
                                    {PT_INTERP, "INTERP"},
                                    {PT_NOTE, "NOTE"},
                                    {PT_SHLIB, "SHLIB"},
                                    {PT_PHDR, "PHDR"},
                                    {PT_TLS, "TLS"},
                                    {PT_GNU_EH_FRAME, "GNU_EH_FRAME"},
                                    {PT_GNU_STACK, "GNU_STACK"},
                                    {PT_GNU_RELRO, "GNU_RELRO"},
                                    {PT_GNU_PROPERTY, "GNU_PROPERTY"}};
    return Named(names, pType, [&] { return Hex8(pType); });
}

std::string SegmentFlagsStr(int32_t pFlags) {
    std::string out = "---";
    if (pFlags & PF_R) out[0] = 'R';
    if (pFlags & PF_W) out[1] = 'W';
    if (pFlags & PF_X) out[2] = 'X';
    return out;
}

std::string SectionFlagsStr(int32_t shFlagsLow) {
    static const NameTable letters = {{SHF_WRITE, "W"},   {SHF_ALLOC, "A"},     {SHF_EXECINSTR, "X"},  {SHF_MERGE, "M"},
                                      {SHF_STRINGS, "S"}, {SHF_INFO_LINK, "I"}, {SHF_LINK_ORDER, "L"}, {SHF_TLS, "T"}};
    std::string out;
    for (const auto& [bit, letter] : letters)
        if (static_cast<uint32_t>(shFlagsLow) & bit) out += letter;
    return out;
}

std::string SymBindStr(int32_t bind) {
    static const NameTable names = {
        {STB_LOCAL, "LOCAL"}, {STB_GLOBAL, "GLOBAL"}, {STB_WEAK, "WEAK"}, {STB_GNU_UNIQUE, "GNU_UNIQUE"}};
    return Named(names, bind, [&] { return "bind" + Decimal(bind); });
}

std::string SymTypeStr(int32_t type) {
    static const NameTable names = {{STT_NOTYPE, "NOTYPE"},   {STT_OBJECT, "OBJECT"},  {STT_FUNC, "FUNC"},
                                    {STT_SECTION, "SECTION"}, {STT_FILE, "FILE"},      {STT_COMMON, "COMMON"},
                                    {STT_TLS, "TLS"},         {STT_GNU_IFUNC, "IFUNC"}};
    return Named(names, type, [&] { return "type" + Decimal(type); });
}

}  // namespace modElfConst

}  // namespace kestrix
