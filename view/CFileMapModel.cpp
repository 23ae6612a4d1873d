#include "CFileMapModel.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/CheckedMath.h>
#include <kestrix/WarningText.h>
#include "modDecoded.h"
#include "modViewText.h"

#include <algorithm>

namespace kestrix::view {

namespace {

std::string Hex(uint64_t v) { return modViewText::HexText(U64Value::Of(v)); }

CFileMapModel::Kind SectionKind(const CElfSection& sec) {
    using K = CFileMapModel::Kind;
    // The type is tested before the flags, because a table such as .dynsym is also allocated and
    // read-only and would otherwise count as ReadOnly.
    switch (sec.sh_type) {
        case elf::SHT_SYMTAB:
        case elf::SHT_DYNSYM:
        case elf::SHT_STRTAB:
        case elf::SHT_HASH:
        case elf::SHT_GNU_HASH:
        case elf::SHT_SYMTAB_SHNDX:
        case elf::SHT_GNU_verdef:
        case elf::SHT_GNU_verneed:
        case elf::SHT_GNU_versym:
            return K::SymbolsStrings;
        default:
            break;
    }
    // Executable wins over the tests below, so an executable section counts as Code even when it
    // is not allocated or is also writable.
    if (sec.IsExec()) return K::Code;
    if (!sec.IsAlloc()) return K::NonAlloc;
    return (sec.sh_flags.LowPart() & elf::SHF_WRITE) != 0 ? K::Data : K::ReadOnly;
}

// Puts each span, in order of its start, into the first lane of the group that is free at
// its start; the group has at most maxLanes lanes, the last taking what does not fit.
int AssignLanes(std::vector<CFileMapModel::Span>& spans, int maxLanes) {
    // Holds the end reached in each lane. Ends are exclusive, so a span may start exactly where
    // the last one stopped. With two lanes at most, [0,100), [10,50), [20,30) and [60,70) go to
    // lanes 0, 1, 1 and 1: the third fits nowhere and shares the last lane, the fourth finds it
    // free from 50.
    std::vector<uint64_t> laneEnds;
    for (CFileMapModel::Span& s : spans) {
        size_t lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > s.start) ++lane;
        if (lane == laneEnds.size()) {
            if (laneEnds.size() < static_cast<size_t>(maxLanes))
                laneEnds.push_back(0);
            else
                lane = laneEnds.size() - 1;
        }
        // The maximum matters in a shared last lane, where a short span must not pull back the end
        // of a longer one below it.
        laneEnds[lane] = std::max(laneEnds[lane], s.end);
        s.lane = static_cast<int>(lane);
    }
    return static_cast<int>(laneEnds.size());
}

void SortByStart(std::vector<CFileMapModel::Span>& spans) {
    // Stable, so spans with the same start keep the order they were added in, which also settles
    // their lanes and which of them the overlap sweep meets first.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const CFileMapModel::Span& a, const CFileMapModel::Span& b) { return a.start < b.start; });
}

}  // namespace

void CFileMapModel::Clear() {
    spans_.clear();
    fileSize_ = 0;
    segmentLanes_ = structureLanes_ = mappedLanes_ = 0;
}

void CFileMapModel::Build(const CElfEditor& doc) {
    Clear();
    if (!doc.isLoaded || doc.LoadedFileSize() <= 0) return;
    fileSize_ = static_cast<uint64_t>(doc.LoadedFileSize());

    std::vector<Span> owners, segments;
    auto add = [&](std::vector<Span>& into, Kind kind, uint64_t start, uint64_t size, Record record, int32_t index,
                   const std::string& name) {
        // Empty ranges and those starting at or past the end of the file get no span, so each span
        // added here covers at least one byte.
        if (size == 0 || start >= fileSize_) return;
        // The label gives the end the record states, the span stops at the end of the file. In a
        // file of 0x1000 bytes, a section at 0xF00 of size 0x200 is labelled as ending at 0x1100
        // but covers only up to 0x1000, and is marked as cut.
        const uint64_t stated = CheckedMath::EndOf(start, size), end = std::min(stated, fileSize_);
        std::string label = name + ": " + Hex(start) + "-" + Hex(stated) + " (" + Hex(size) + " bytes)";
        if (stated > end) label += ", cut by the end of the file at " + Hex(end);
        into.push_back(Span{kind, start, end, 0, record, index, false, std::move(label), stated > end, name});
    };

    const CElfHeader& h = *doc.Header;
    add(owners, Kind::ElfHeader, 0, CElfHeader::SizeInFile(doc.is64bit), Record::None, -1, "ELF header");
    if (!doc.Segments.empty())
        add(owners, Kind::ProgramHeaders, h.e_phoff.Value(),
            static_cast<uint64_t>(doc.ProgramHeaderSize()) * doc.Segments.size(), Record::None, -1,
            "program header table");
    if (!doc.Sections.empty())
        add(owners, Kind::SectionHeaders, h.e_shoff.Value(),
            static_cast<uint64_t>(doc.SectionHeaderSize()) * doc.Sections.size(), Record::None, -1,
            "section header table");
    for (const auto& sec : doc.Sections) {
        // A section that reports no file data owns no bytes; its offset and size would otherwise
        // claim bytes of its neighbours.
        if (!sec->HasFileData()) continue;
        add(owners, SectionKind(*sec), sec->sh_offset.Value(), sec->sh_size.Value(), Record::Section, sec->index,
            WarningText::SectionWhere(*sec) + " (" + sec->TypeName() + ")");
    }
    // Segments are kept apart from the owners: they normally enclose sections, so in the sweep
    // below they would hide gaps and flag nearly every section as overlapping.
    for (const auto& seg : doc.Segments) {
        if (seg->p_type == elf::PT_NULL) continue;
        add(segments, seg->IsLoad() ? Kind::LoadSegment : Kind::OtherSegment, seg->p_offset.Value(),
            seg->p_filesz.Value(), Record::Segment, seg->index,
            "program header [" + std::to_string(seg->index) + "] (" + seg->TypeName() + ")");
    }

    // Owners that share bytes: each is flagged together with the one reaching furthest
    // before it. The same sweep finds the gaps between what is owned.
    SortByStart(owners);
    std::vector<Span> gaps;
    // Points into owners, as do the entries of others, so owners must not be sorted again or grow
    // until the labels are finished.
    Span* widest = nullptr;
    uint64_t covered = 0;
    // The spans each one overlaps, named in its label.
    std::vector<std::vector<const Span*>> others(owners.size());
    for (Span& s : owners) {
        // Sorted starts make one pass enough. For [0,100), [20,40), [50,60) and [120,130), the
        // second and third overlap the first, and the fourth leaves the gap [100,120).
        if (s.start > covered)
            gaps.push_back(Span{Kind::Gap, covered, s.start, 0, Record::None, -1, false,
                                "gap: " + Hex(covered) + "-" + Hex(s.start) + " (" + Hex(s.start - covered) +
                                    " bytes no header, table or section owns)",
                                false, "gap"});
        // Pairs are recorded with the furthest-reaching span only. After [0,100) and [20,60), a
        // span [50,70) is paired with the first, although it shares bytes with the second too.
        if (widest && s.start < widest->end) {
            widest->overlap = s.overlap = true;
            others[static_cast<size_t>(&s - owners.data())].push_back(widest);
            others[static_cast<size_t>(widest - owners.data())].push_back(&s);
        }
        if (!widest || s.end > widest->end) widest = &s;
        covered = std::max(covered, s.end);
    }
    // The sweep sees gaps only in front of an owner, so the bytes after the last one are handled
    // here.
    if (covered < fileSize_)
        gaps.push_back(Span{Kind::Gap, covered, fileSize_, 0, Record::None, -1, false,
                            "gap: " + Hex(covered) + "-" + Hex(fileSize_) + " (" + Hex(fileSize_ - covered) +
                                " bytes no header, table or section owns)",
                            false, "gap"});
    // At most a few names: a hostile file's thousands of overlaps must not make huge labels.
    constexpr size_t kNamed = 3;
    for (size_t i = 0; i < owners.size(); ++i) {
        if (!owners[i].overlap) continue;
        std::string& label = owners[i].label;
        label += ", overlaps another span:";
        const std::vector<const Span*>& with = others[i];
        // Uses the plain names, since the labels are themselves being extended in this loop. Five
        // overlaps give three names and "and 2 more".
        for (size_t k = 0; k < with.size() && k < kNamed; ++k) label += (k ? "; " : " ") + with[k]->name;
        if (with.size() > kNamed) label += " and " + std::to_string(with.size() - kNamed) + " more";
    }

    SortByStart(segments);
    segmentLanes_ = AssignLanes(segments, kMaxSegmentLanes);
    // At least one structure lane, so that the gaps have a lane of their own group even without
    // owners.
    structureLanes_ = std::max(1, AssignLanes(owners, kMaxStructureLanes));
    for (Span& s : owners) s.lane += segmentLanes_;
    // Gaps can share the first structure lane because no owner covers their bytes.
    for (Span& s : gaps) s.lane = segmentLanes_;

    // The order matters to SpanAt, which searches from the back: a tiny gap widened to the minimum
    // width loses to the owner it runs into. The mapped files come last, as their lanes are offset
    // by the two counts set above.
    spans_ = std::move(segments);
    spans_.insert(spans_.end(), gaps.begin(), gaps.end());
    spans_.insert(spans_.end(), owners.begin(), owners.end());
    AddMappedFiles(doc);
}

// Each mapped file's memory where a PT_LOAD segment holds it in the file.
void CFileMapModel::AddMappedFiles(const CElfEditor& doc) {
    if (doc.Header->e_type != elf::ET_CORE) return;
    const auto notes = modDecoded::Notes(doc);
    std::vector<Span> mapped;
    for (const CElfMappedFile& m : notes ? notes->MappedFiles() : std::vector<CElfMappedFile>()) {
        for (const auto& seg : doc.Segments) {
            // The size in the file is used, not the size in memory, since only those bytes can be
            // shown. For a mapping [0x5000,0x8000) and a segment at address 0x4000, offset 0x1000,
            // with 0x3000 bytes, the shared memory is [0x5000,0x7000) and the span
            // [0x2000,0x4000). A mapping spread over several segments gives one span for each.
            const uint64_t va = seg->p_vaddr.Value(), held = CheckedMath::EndOf(va, seg->p_filesz.Value());
            const uint64_t from = std::max(m.start, va), to = std::min(m.end, held);
            if (!seg->IsLoad() || from >= to) continue;
            const uint64_t start = CheckedMath::EndOf(seg->p_offset.Value(), from - va);
            const uint64_t end = std::min(CheckedMath::EndOf(start, to - from), fileSize_);
            if (start >= end) continue;
            mapped.push_back(Span{Kind::MappedFile, start, end, 0, Record::None, -1, false,
                                  "mapped file " + std::string(modViewText::ShownName(m.name)) + ": " + Hex(start) +
                                      "-" + Hex(end) + " (" + Hex(end - start) + " bytes), memory " + Hex(from) +
                                      "-" + Hex(to),
                                  false, std::string(modViewText::ShownName(m.name))});
        }
    }
    if (mapped.empty()) return;
    SortByStart(mapped);
    mappedLanes_ = AssignLanes(mapped, kMaxMappedLanes);
    for (Span& s : mapped) s.lane += segmentLanes_ + structureLanes_;
    spans_.insert(spans_.end(), mapped.begin(), mapped.end());
}

double CFileMapModel::X(uint64_t offset, double width) const {
    // Guards the division for an empty model. Offsets past the end are held at the right edge:
    // offset 250 of 1000 at width 800 gives 200, offset 1200 gives 800.
    if (fileSize_ == 0) return 0;
    return static_cast<double>(std::min(offset, fileSize_)) / static_cast<double>(fileSize_) * width;
}

std::pair<double, double> CFileMapModel::Edges(const Span& span, double width, double minWidth) const {
    const double left = X(span.start, width);
    // Keeps small spans visible and clickable: 64 bytes of a million at width 1000 are 0.064 wide,
    // and a minimum of 2 makes that [0,2). Near the end of the file the right edge can therefore
    // pass the width.
    double right = std::max(X(span.end, width), left + minWidth);
    return {left, right};
}

const CFileMapModel::Span* CFileMapModel::SpanAt(double x, int lane, double width, double minWidth) const {
    // Backwards, so where spans share a lane or are widened into each other, the one later in
    // spans_ wins. The returned pointer is good until the next Build or Clear.
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it) {
        if (it->lane != lane) continue;
        const auto [left, right] = Edges(*it, width, minWidth);
        if (x >= left && x < right) return &*it;
    }
    return nullptr;
}

const char* CFileMapModel::KindName(Kind kind) {
    switch (kind) {
        case Kind::ElfHeader: return "ELF header";
        case Kind::ProgramHeaders: return "program headers";
        case Kind::SectionHeaders: return "section headers";
        case Kind::Code: return "code";
        case Kind::Data: return "data";
        case Kind::ReadOnly: return "read-only";
        case Kind::SymbolsStrings: return "symbols, strings";
        case Kind::NonAlloc: return "not loaded";
        case Kind::LoadSegment: return "LOAD segment";
        case Kind::OtherSegment: return "other segment";
        case Kind::Gap: return "gap";
        case Kind::MappedFile: return "mapped file";
    }
    return "";
}

}  // namespace kestrix::view
