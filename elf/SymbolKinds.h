#pragma once

#include <kestrix/CElfSymbol.h>
#include <kestrix/ElfConstants.h>

namespace kestrix {

// The rules that pick imports and exports out of a symbol table, inline for the decoder's
// loop over millions of entries; CElfSymbol's predicates are these.
namespace SymbolKinds {

inline bool IsUndefined(const CElfSymbol& s) { return s.st_shndx == elf::SHN_UNDEF; }
inline bool IsGlobalOrWeak(const CElfSymbol& s) { return s.Bind() == elf::STB_GLOBAL || s.Bind() == elf::STB_WEAK; }
// A named global or weak symbol without a section.
inline bool IsImport(const CElfSymbol& s) { return s.HasName() && IsGlobalOrWeak(s) && IsUndefined(s); }
// A named global or weak object, function or indirect function with a section.
inline bool IsExport(const CElfSymbol& s) {
    const int32_t t = s.SymType();
    return s.HasName() && !IsUndefined(s) && IsGlobalOrWeak(s) &&
           (t == elf::STT_OBJECT || t == elf::STT_FUNC || t == elf::STT_GNU_IFUNC);
}

}  // namespace SymbolKinds

}  // namespace kestrix
