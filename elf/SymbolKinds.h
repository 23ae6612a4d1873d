#pragma once

#include <kestrix/CElfSymbol.h>
#include <kestrix/ElfConstants.h>

namespace kestrix {

// The rules that pick imports and exports out of a symbol table, inline for the decoder's
// loop over millions of entries; CElfSymbol's predicates are these.
namespace SymbolKinds {

inline bool IsUndefined(const CElfSymbol& s) { return s.st_shndx == elf::SHN_UNDEF; }
inline bool IsGlobalOrWeak(const CElfSymbol& s) { return s.Bind() == elf::STB_GLOBAL || s.Bind() == elf::STB_WEAK; }
// A global or weak symbol without a section: an import once it has a name.
inline bool IsImportKind(const CElfSymbol& s) { return IsGlobalOrWeak(s) && IsUndefined(s); }
// A global or weak object, function or indirect function with a section: an export once
// it has a name.
inline bool IsExportKind(const CElfSymbol& s) {
    const int32_t t = s.SymType();
    return !IsUndefined(s) && IsGlobalOrWeak(s) && (t == elf::STT_OBJECT || t == elf::STT_FUNC || t == elf::STT_GNU_IFUNC);
}
// A named global or weak symbol without a section.
inline bool IsImport(const CElfSymbol& s) { return s.HasName() && IsImportKind(s); }
// A named global or weak object, function or indirect function with a section.
inline bool IsExport(const CElfSymbol& s) { return s.HasName() && IsExportKind(s); }

}  // namespace SymbolKinds

}  // namespace kestrix
