#include <kestrix/CElfSymbol.h>

#include <kestrix/RecordIo.h>
#include "SymbolKinds.h"
#include <kestrix/ElfConstants.h>
#include <kestrix/modElfConst.h>

namespace kestrix {

// CElfSymbols takes its default entry stride and its end-of-file tests from these sizes.
static_assert(RecordSize<CElfSymbol>(true) == 24 && RecordSize<CElfSymbol>(false) == 16);

void CElfSymbol::LoadStruc(CElfReader& reader) {
    FieldLoader io{reader};
    Fields(io, *this);
}

std::string CElfSymbol::BindStr() const { return modElfConst::SymBindStr(Bind()); }
std::string CElfSymbol::TypeStr() const { return modElfConst::SymTypeStr(SymType()); }

bool CElfSymbol::isUndefined() const { return SymbolKinds::IsUndefined(*this); }
bool CElfSymbol::isImport() const { return SymbolKinds::IsImport(*this); }
bool CElfSymbol::isExport() const { return SymbolKinds::IsExport(*this); }
bool CElfSymbol::IsGlobalOrWeak() const { return SymbolKinds::IsGlobalOrWeak(*this); }

}  // namespace kestrix
