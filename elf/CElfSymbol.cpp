#include <kestrix/CElfSymbol.h>

#include "RecordIo.h"
#include <kestrix/modElfConst.h>

namespace kestrix {

void CElfSymbol::LoadStruc(CElfReader& reader) {
    FieldLoader io{reader};
    Fields(io, *this);
}

std::string CElfSymbol::BindStr() const { return modElfConst::SymBindStr(Bind()); }
std::string CElfSymbol::TypeStr() const { return modElfConst::SymTypeStr(SymType()); }

}  // namespace kestrix
