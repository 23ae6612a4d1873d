#include <kestrix/CElfSegmentMap.h>

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

namespace kestrix {

using namespace elf;

namespace {

constexpr int32_t kPtGnuSframe = 0x6474E554, kPtGnuMbindLo = 0x6474E555, kPtGnuMbindHi = 0x6474F554;

bool Holds(const CElfSegment& seg, const CElfSection& sec) {
    const uint64_t flags = sec.sh_flags.Value();
    const int32_t type = seg.p_type;
    const bool tls = (flags & SHF_TLS) != 0, alloc = (flags & SHF_ALLOC) != 0, nobits = sec.sh_type == SHT_NOBITS;
    if (tls ? !(type == PT_TLS || type == PT_GNU_RELRO || type == PT_LOAD) : (type == PT_TLS || type == PT_PHDR))
        return false;
    if (!alloc && (type == PT_LOAD || type == PT_DYNAMIC || type == PT_GNU_EH_FRAME || type == PT_GNU_STACK ||
                   type == PT_GNU_RELRO || type == kPtGnuSframe || (type >= kPtGnuMbindLo && type <= kPtGnuMbindHi)))
        return false;
    // A .tbss takes no room outside PT_TLS, and belongs to no other segment.
    if (nobits && tls && type != PT_TLS) return false;
    const uint64_t size = sec.sh_size.Value();
    const uint64_t off = sec.sh_offset.Value(), pOff = seg.p_offset.Value(), filesz = seg.p_filesz.Value();
    if (!nobits && !(off >= pOff && off - pOff <= filesz - 1 && off - pOff + size <= filesz)) return false;
    const uint64_t addr = sec.sh_addr.Value(), vaddr = seg.p_vaddr.Value(), memsz = seg.p_memsz.Value();
    if (alloc && !(addr >= vaddr && addr - vaddr <= memsz - 1 && addr - vaddr + size <= memsz)) return false;
    if ((type == PT_DYNAMIC || type == PT_NOTE) && sec.sh_size.IsZero() && memsz != 0) {
        const bool inFile = nobits || (off > pOff && off - pOff < filesz);
        const bool inMemory = !alloc || (addr > vaddr && addr - vaddr < memsz);
        if (!(inFile && inMemory)) return false;
    }
    return true;
}

}  // namespace

void CElfSegmentMap::Load(const CElfEditor& doc) {
    std::vector<bool> placed(doc.Sections.size(), false);
    for (const auto& seg : doc.Segments) {
        starts_.push_back(sections_.size());
        for (const auto& sec : doc.Sections)
            if (sec->sh_type != SHT_NULL && Holds(*seg, *sec)) {
                sections_.push_back(sec->index);
                placed[static_cast<size_t>(sec->index)] = true;
            }
    }
    starts_.push_back(sections_.size());
    for (size_t i = 1; i < placed.size(); ++i)
        if (!placed[i]) outside_.push_back(static_cast<int32_t>(i));
}

std::span<const int32_t> CElfSegmentMap::SectionsOf(int32_t segment) const {
    if (segment < 0 || static_cast<size_t>(segment) + 1 >= starts_.size()) return {};
    const size_t a = starts_[static_cast<size_t>(segment)], b = starts_[static_cast<size_t>(segment) + 1];
    return std::span<const int32_t>(sections_).subspan(a, b - a);
}

}  // namespace kestrix
