#include "CElfSymbol.h"

#include "RecordIo.h"
#include "modElfConst.h"

void CElfSymbol::LoadStruc(CElfReader& reader) {
    FieldLoader io{reader};
    Fields(io, *this);
}

std::string CElfSymbol::BindStr() const { return modElfConst::SymBindStr(Bind()); }
std::string CElfSymbol::TypeStr() const { return modElfConst::SymTypeStr(SymType()); }
