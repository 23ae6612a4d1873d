#include <kestrix/modElfConst.h>

#include <initializer_list>
#include <utility>

namespace kestrix {

namespace modElfConst {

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

std::string Hex8(int32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "0x00000000";
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 9; i >= 2; --i, v >>= 4) out[static_cast<size_t>(i)] = digits[v & 0xF];
    return out;
}

std::string ElfTypeStr(int32_t eType) {
    static const NameTable names = {
        {0, "NONE"}, {1, "REL (relocatable)"}, {2, "EXEC (executable)"}, {3, "DYN (shared object / PIE)"}, {4, "CORE"}};
    if (const char* name = Find(names, static_cast<uint32_t>(eType))) return name;
    if (eType >= 0xFE00 && eType <= 0xFEFF) return "OS-specific (" + Hex8(eType) + ")";
    if (eType >= 0xFF00 && eType <= 0xFFFF) return "Proc-specific (" + Hex8(eType) + ")";
    return "Unknown (" + Hex8(eType) + ")";
}

std::string MachineStr(int32_t eMachine) {
    static const NameTable names = {{0, "None"},        {2, "SPARC"},     {3, "x86 (386)"}, {8, "MIPS"},
                                    {20, "PowerPC"},    {21, "PowerPC64"}, {40, "ARM"},      {42, "SuperH"},
                                    {50, "IA-64"},      {62, "x86-64"},    {183, "AArch64"}, {243, "RISC-V"}};
    return Named(names, eMachine, [&] { return "Unknown (" + Hex8(eMachine) + ")"; });
}

std::string OsAbiStr(int32_t osAbi) {
    static const NameTable names = {{0, "System V"}, {1, "HP-UX"},   {2, "NetBSD"},  {3, "Linux"},
                                    {6, "Solaris"},  {9, "FreeBSD"}, {12, "OpenBSD"}};
    return Named(names, osAbi, [&] { return "ABI " + Decimal(osAbi); });
}

std::string SectionTypeStr(int32_t shType) {
    static const NameTable names = {
        {0, "NULL"},           {1, "PROGBITS"},        {2, "SYMTAB"},          {3, "STRTAB"},
        {4, "RELA"},           {5, "HASH"},            {6, "DYNAMIC"},         {7, "NOTE"},
        {8, "NOBITS"},         {9, "REL"},             {10, "SHLIB"},          {11, "DYNSYM"},
        {14, "INIT_ARRAY"},    {15, "FINI_ARRAY"},     {16, "PREINIT_ARRAY"},  {17, "GROUP"},
        {18, "SYMTAB_SHNDX"},  {0x6FFFFFF6, "GNU_HASH"}, {0x6FFFFFFD, "GNU_verdef"}, {0x6FFFFFFE, "GNU_verneed"},
        {0x6FFFFFFF, "GNU_versym"}};
    return Named(names, shType, [&] { return Hex8(shType); });
}

std::string SegmentTypeStr(int32_t pType) {
    static const NameTable names = {{0, "NULL"},   {1, "LOAD"},          {2, "DYNAMIC"},         {3, "INTERP"},
                                    {4, "NOTE"},   {5, "SHLIB"},         {6, "PHDR"},            {7, "TLS"},
                                    {0x6474E550, "GNU_EH_FRAME"},        {0x6474E551, "GNU_STACK"},
                                    {0x6474E552, "GNU_RELRO"},           {0x6474E553, "GNU_PROPERTY"}};
    return Named(names, pType, [&] { return Hex8(pType); });
}

std::string SegmentFlagsStr(int32_t pFlags) {
    std::string out = "---";
    if (pFlags & 4) out[0] = 'R';
    if (pFlags & 2) out[1] = 'W';
    if (pFlags & 1) out[2] = 'X';
    return out;
}

std::string SectionFlagsStr(int32_t shFlagsLow) {
    static const NameTable letters = {{0x1, "W"},  {0x2, "A"},  {0x4, "X"},  {0x10, "M"},
                                      {0x20, "S"}, {0x40, "I"}, {0x80, "L"}, {0x400, "T"}};
    std::string out;
    for (const auto& [bit, letter] : letters)
        if (static_cast<uint32_t>(shFlagsLow) & bit) out += letter;
    return out;
}

std::string SymBindStr(int32_t bind) {
    static const NameTable names = {{0, "LOCAL"}, {1, "GLOBAL"}, {2, "WEAK"}, {10, "GNU_UNIQUE"}};
    return Named(names, bind, [&] { return "bind" + Decimal(bind); });
}

std::string SymTypeStr(int32_t type) {
    static const NameTable names = {{0, "NOTYPE"}, {1, "OBJECT"}, {2, "FUNC"}, {3, "SECTION"},
                                    {4, "FILE"},   {5, "COMMON"}, {6, "TLS"},  {10, "IFUNC"}};
    return Named(names, type, [&] { return "type" + Decimal(type); });
}

}  // namespace modElfConst

}  // namespace kestrix
