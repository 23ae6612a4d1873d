#include <kestrix/CElfSymbol.h>

#include "RecordIo.h"
#include <kestrix/ElfConstants.h>
#include <kestrix/modElfConst.h>

namespace kestrix {

void CElfSymbol::LoadStruc(CElfReader& reader) {
    FieldLoader io{reader};
    Fields(io, *this);
}

std::string CElfSymbol::BindStr() const { return modElfConst::SymBindStr(Bind()); }
std::string CElfSymbol::TypeStr() const { return modElfConst::SymTypeStr(SymType()); }

bool CElfSymbol::isUndefined() const { return st_shndx == elf::SHN_UNDEF; }

bool CElfSymbol::isImport() const { return HasName() && IsGlobalOrWeak() && isUndefined(); }

bool CElfSymbol::isExport() const {
    const int32_t t = SymType();
    return HasName() && !isUndefined() && IsGlobalOrWeak() &&
           (t == elf::STT_OBJECT || t == elf::STT_FUNC || t == elf::STT_GNU_IFUNC);
}

bool CElfSymbol::IsGlobalOrWeak() const { return Bind() == elf::STB_GLOBAL || Bind() == elf::STB_WEAK; }

}  // namespace kestrix
