#include "CElfLoadCheck.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/CheckedMath.h>
#include <kestrix/WarningText.h>
#include "ElfAddress.h"

#include <algorithm>

namespace kestrix {

namespace CElfLoadCheck {

namespace {

using WarningText::Hex;
using namespace elf;

// A record's range [start, end) of file offsets or addresses.
template <class Record>
struct Span {
    uint64_t start, end;
    // Borrowed from the document, so the spans must not outlive its records.
    const Record* rec;
};

std::string Range(uint64_t start, uint64_t end) { return Hex(start) + "-" + Hex(end); }

// Sorts the spans by start (table order among equal starts) and calls overlap(later, earlier)
// for every span that begins before the end of one sorted before it; earlier is the one of
// those reaching furthest.
template <class Record, class Fn>
void ForOverlaps(std::vector<Span<Record>>& spans, Fn overlap) {
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    const Span<Record>* widest = nullptr;
    for (const Span<Record>& s : spans) {
        // With [0,100), [10,20) and [50,60), both later spans are reported against the first,
        // though the last does not touch its neighbour. A span starting exactly where the widest
        // ends does not overlap.
        if (widest && s.start < widest->end) overlap(s, *widest);
        // The strict comparison keeps the earlier span when two end at the same place. The pointer
        // stays valid because the vector is not changed after the sort.
        if (!widest || s.end > widest->end) widest = &s;
    }
}

void FileBytesPastEnd(const CElfEditor& doc, int64_t fileSize, std::vector<CElfWarning>& out) {
    // fileSize must not be negative: -1 would become the largest limit, which no end can exceed.
    const uint64_t size = static_cast<uint64_t>(fileSize);
    for (const auto& sec : doc.Sections) {
        const uint64_t off = sec->sh_offset.Value(), n = sec->sh_size.Value();
        // In a 100-byte file, 20 bytes at offset 80 end at 100 and pass; at offset 90 they end at
        // 110 and are reported.
        if (sec->HasFileData() && n != 0 && CheckedMath::EndOf(off, n) > size)
            out.push_back(WarningText::ForSection(*sec, WarningText::PastEnd("sh_offset", off, "sh_size", n, fileSize)));
    }
    for (const auto& seg : doc.Segments) {
        const uint64_t off = seg->p_offset.Value(), n = seg->p_filesz.Value();
        if (seg->p_type != elf::PT_NULL && n != 0 && CheckedMath::EndOf(off, n) > size)
            out.push_back(WarningText::ForSegment(*seg, WarningText::PastEnd("p_offset", off, "p_filesz", n, fileSize)));
    }
}

void LoadSegmentOrder(const CElfEditor& doc, std::vector<CElfWarning>& out) {
    const CElfSegment* prev = nullptr;
    std::vector<Span<CElfSegment>> spans;
    for (const auto& seg : doc.Segments) {
        if (!seg->IsLoad()) continue;
        // Compared with the PT_LOAD just before, not the highest so far: 0x3000, 0x1000, 0x2000
        // gives one warning, at 0x1000.
        if (prev && seg->p_vaddr.IsLessThan(prev->p_vaddr))
            out.push_back(WarningText::ForSegment(
                *seg, "p_vaddr " + Hex(seg->p_vaddr.Value()) + " is below p_vaddr " + Hex(prev->p_vaddr.Value()) +
                          " of " + WarningText::SegmentWhere(*prev) + ": PT_LOAD segments are not sorted by address"));
        prev = seg.get();
        const uint64_t start = seg->p_vaddr.Value();
        // A segment with no memory cannot overlap, but it has still taken part in the order check
        // above.
        if (!seg->p_memsz.IsZero()) spans.push_back({start, CheckedMath::EndOf(start, seg->p_memsz.Value()), seg.get()});
    }
    ForOverlaps(spans, [&](const Span<CElfSegment>& later, const Span<CElfSegment>& earlier) {
        out.push_back(WarningText::ForSegment(*later.rec, "memory " + Range(later.start, later.end) + " overlaps " +
                                                              WarningText::SegmentWhere(*earlier.rec) + " (" +
                                                              Range(earlier.start, earlier.end) + ")"));
    });
}

void EntryPoint(const CElfEditor& doc, std::vector<CElfWarning>& out) {
    const U64Value entry = doc.Header->e_entry;
    // A zero entry address counts as no entry point and is not looked up.
    if (entry.IsZero() || doc.getSegmentForVA(entry)) return;
    out.push_back(WarningText::For(CElfWarning::Subject::Header, "file header",
                                   "e_entry " + Hex(entry.Value()) + " lies in no PT_LOAD segment"));
}

void SectionOverlaps(const CElfEditor& doc, std::vector<CElfWarning>& out) {
    std::vector<Span<CElfSection>> spans;
    for (const auto& sec : doc.Sections) {
        const uint64_t off = sec->sh_offset.Value(), n = sec->sh_size.Value();
        // Sections without file data would give false overlaps, since their sh_offset and sh_size
        // cover no bytes in the file.
        if (sec->HasFileData() && n != 0) spans.push_back({off, CheckedMath::EndOf(off, n), sec.get()});
    }
    ForOverlaps(spans, [&](const Span<CElfSection>& later, const Span<CElfSection>& earlier) {
        out.push_back(WarningText::ForSection(*later.rec, "file bytes " + Range(later.start, later.end) + " overlap " +
                                                              WarningText::SectionWhere(*earlier.rec) + " (" +
                                                              Range(earlier.start, earlier.end) + ")"));
    });
}

void HeaderSize(const CElfEditor& doc, std::vector<CElfWarning>& out) {
    const uint32_t size = static_cast<uint32_t>(doc.Header->e_ehsize), classSize = doc.is64bit ? 64 : 52;
    if (size != classSize)
        out.push_back(WarningText::For(CElfWarning::Subject::Header, "file header",
                                       "e_ehsize " + Hex(size) + " differs from the class's " + Hex(classSize)));
}

// The loader maps a segment's file pages to its memory pages, so a section it loads lies at
// an address and offset equal modulo the segment's page size (its p_align).
void SectionPages(const CElfEditor& doc, std::vector<CElfWarning>& out) {
    if (doc.Header->e_type != ET_EXEC && doc.Header->e_type != ET_DYN) return;
    for (const auto& sec : doc.Sections) {
        // A section at address 0 is taken as given no address (as writers of offsets alone leave it).
        if ((sec->sh_flags.Value() & SHF_ALLOC) == 0 || !sec->HasFileData() || sec->sh_size.IsZero() ||
            sec->sh_addr.IsZero())
            continue;
        const int32_t at = ElfAddress::Segment(doc, sec->sh_addr.Value());
        if (at < 0) continue;
        const CElfSegment& seg = *doc.Segments[static_cast<size_t>(at)];
        const uint64_t page = seg.p_align.Value();
        if (page <= 1 || (page & (page - 1)) != 0) continue;
        const uint64_t addr = sec->sh_addr.Value(), off = sec->sh_offset.Value();
        if ((addr - off) % page != 0)
            out.push_back(WarningText::ForSection(
                *sec, "sh_addr " + Hex(addr) + " and sh_offset " + Hex(off) + " differ modulo the page size " +
                          Hex(page) + " (p_align) of " + WarningText::SegmentWhere(seg) +
                          ": the loader would map other bytes at its address"));
    }
}

}  // namespace

void Layout(const CElfEditor& doc, int64_t fileSize, std::vector<CElfWarning>& out) {
    FileBytesPastEnd(doc, fileSize, out);
    LoadSegmentOrder(doc, out);
    EntryPoint(doc, out);
    SectionOverlaps(doc, out);
    HeaderSize(doc, out);
    SectionPages(doc, out);
}

}  // namespace CElfLoadCheck

}  // namespace kestrix
