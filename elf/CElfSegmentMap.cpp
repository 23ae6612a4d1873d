#include <kestrix/CElfSegmentMap.h>

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

#include <algorithm>
#include <utility>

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

// Where Holds can place a section: file sections by their offset, SHT_NOBITS ones with
// SHF_ALLOC by their address, other SHT_NOBITS ones in any segment. A segment holds a
// section only when the section's key lies in [start, start + size - 1], or, for a size of
// 0, equals start or wraps to it as key + section size; so each segment looks only at the
// sections whose keys can match, and the cost follows the records and the sections held,
// not segments times sections.
class SectionIndex {
public:
    void Add(uint64_t key, uint64_t size, int32_t index) {
        byKey_.push_back({key, index});
        if (key + size < key) byWrappedEnd_.push_back({key + size, index});
    }
    void Sort() {
        std::sort(byKey_.begin(), byKey_.end());
        std::sort(byWrappedEnd_.begin(), byWrappedEnd_.end());
    }
    void Candidates(uint64_t start, uint64_t size, std::vector<int32_t>& out) const {
        const uint64_t last = size == 0 ? start : start + std::min(size - 1, UINT64_MAX - start);
        Collect(byKey_, start, last, out);
        if (size == 0) Collect(byWrappedEnd_, start, start, out);
    }

private:
    using Entry = std::pair<uint64_t, int32_t>;
    static void Collect(const std::vector<Entry>& v, uint64_t lo, uint64_t hi, std::vector<int32_t>& out) {
        for (auto it = std::lower_bound(v.begin(), v.end(), Entry{lo, INT32_MIN}); it != v.end() && it->first <= hi; ++it)
            out.push_back(it->second);
    }
    std::vector<Entry> byKey_, byWrappedEnd_;
};

}  // namespace

void CElfSegmentMap::Load(const CElfEditor& doc) {
    SectionIndex inFile, inMemory;
    std::vector<int32_t> anywhere;
    for (const auto& sec : doc.Sections) {
        if (sec->sh_type == SHT_NULL) continue;
        if (sec->sh_type != SHT_NOBITS)
            inFile.Add(sec->sh_offset.Value(), sec->sh_size.Value(), sec->index);
        else if ((sec->sh_flags.Value() & SHF_ALLOC) != 0)
            inMemory.Add(sec->sh_addr.Value(), sec->sh_size.Value(), sec->index);
        else
            anywhere.push_back(sec->index);
    }
    inFile.Sort();
    inMemory.Sort();
    std::vector<bool> placed(doc.Sections.size(), false);
    std::vector<int32_t> candidates;
    for (const auto& seg : doc.Segments) {
        starts_.push_back(sections_.size());
        candidates.assign(anywhere.begin(), anywhere.end());
        inFile.Candidates(seg->p_offset.Value(), seg->p_filesz.Value(), candidates);
        inMemory.Candidates(seg->p_vaddr.Value(), seg->p_memsz.Value(), candidates);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        tested_ += candidates.size();
        for (const int32_t i : candidates)
            if (Holds(*seg, *doc.Sections[static_cast<size_t>(i)])) {
                sections_.push_back(i);
                placed[static_cast<size_t>(i)] = true;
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
