#include <kestrix/CElfSegment.h>

#include <kestrix/RecordIo.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/modElfConst.h>

namespace kestrix {

// The layout gives the format's entry sizes, and WriteStruc stores a whole entry at once.
static_assert(RecordSize<CElfSegment>(true) == 56 && RecordSize<CElfSegment>(false) == 32);
static_assert(RecordSize<CElfSegment>(true) <= FieldStorer::kCapacity);

void CElfSegment::LoadStruc(CElfReader& reader) {
    FieldLoader io{reader};
    Fields(io, *this);
}

void CElfSegment::WriteStruc(CElfReader& reader) const {
    FieldStorer io{reader};
    Fields(io, *this);
    // The fields are only gathered until here; without the flush the entry would not be written.
    io.Flush();
}

std::string CElfSegment::TypeName() const { return modElfConst::SegmentTypeStr(p_type); }
std::string CElfSegment::FlagsStr() const { return modElfConst::SegmentFlagsStr(p_flags); }

bool CElfSegment::IsLoad() const { return p_type == elf::PT_LOAD; }

// The end is exclusive: 0x1000 with size 0x200 holds 0x11FF but not 0x1200.
bool CElfSegment::ContainsVA(const U64Value& va) const {
    if (p_memsz.IsZero()) return false;
    U64Value end = p_vaddr.Plus(p_memsz);
    return va.IsAtLeast(p_vaddr) && va.IsLessThan(end);
}

}  // namespace kestrix
