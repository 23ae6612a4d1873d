#include "CElfSection.h"

#include "RecordIo.h"
#include "modElfConst.h"

void CElfSection::LoadStruc(CElfReader& reader) {
    FieldLoader io{reader};
    Fields(io, *this);
}

void CElfSection::WriteStruc(CElfReader& reader) const {
    FieldStorer io{reader};
    Fields(io, *this);
    io.Flush();
}

std::string CElfSection::TypeName() const { return modElfConst::SectionTypeStr(sh_type); }
std::string CElfSection::FlagsStr() const { return modElfConst::SectionFlagsStr(sh_flags.LowPart()); }
