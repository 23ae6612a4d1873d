#include <kestrix/CElfSection.h>

#include <kestrix/RecordIo.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/modElfConst.h>

namespace kestrix {

// The layout gives the format's entry sizes, and WriteStruc stores a whole entry at once.
static_assert(RecordSize<CElfSection>(true) == 64 && RecordSize<CElfSection>(false) == 40);
static_assert(RecordSize<CElfSection>(true) <= FieldStorer::kCapacity);

void CElfSection::LoadStruc(CElfReader& reader) {
    FieldLoader io{reader};
    Fields(io, *this);
}

void CElfSection::WriteStruc(CElfReader& reader) const {
    FieldStorer io{reader};
    Fields(io, *this);
    // The storer gathers the fields of an entry first; Flush passes them on.
    io.Flush();
}

void CElfSection::SetName(std::string_view name) {
    auto text = std::make_shared<const std::string>(name);
    // The pointer shares ownership of the whole string, so the characters live as long as any
    // holder.
    ShareName(std::shared_ptr<const char>(text, text->data()), text->size());
}

void CElfSection::ShareName(std::shared_ptr<const char> text, size_t len) {
    // An empty name is held as null with length 0.
    nameText_ = len ? std::move(text) : nullptr;
    nameLen_ = nameText_ ? len : 0;
}

std::string CElfSection::TypeName() const { return modElfConst::SectionTypeStr(sh_type, machine); }
std::string CElfSection::FlagsStr() const { return modElfConst::SectionFlagsStr(sh_flags.LowPart()); }

bool CElfSection::IsExec() const { return (sh_flags.LowPart() & elf::SHF_EXECINSTR) != 0; }
bool CElfSection::IsAlloc() const { return (sh_flags.LowPart() & elf::SHF_ALLOC) != 0; }
bool CElfSection::OccupiesImage() const {
    // Thread-local NOBITS data is only a template size for each thread and takes no addresses in
    // the image.
    const bool threadBss = sh_type == elf::SHT_NOBITS && (sh_flags.LowPart() & elf::SHF_TLS) != 0;
    return IsAlloc() && !threadBss;
}
bool CElfSection::HasFileData() const { return sh_type != elf::SHT_NOBITS && sh_type != elf::SHT_NULL; }

}  // namespace kestrix
