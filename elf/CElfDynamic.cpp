#include <kestrix/CElfDynamic.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/ElfNames.h>

#include <kestrix/CElfEditor.h>
#include "CElfByteSource.h"
#include <kestrix/CElfReader.h>
#include <kestrix/CheckedMath.h>
#include "LineList.h"
#include <kestrix/RecordIo.h>
#include <kestrix/WarningText.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace kestrix {

using namespace elf;

namespace {
bool IsNameTag(int32_t tag) { return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH; }

// One entry of the dynamic table as the file lays it out: two native words.
struct DynamicEntry {
    U64Value d_tag;
    U64Value d_val;

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& e) {
        io.native(e.d_tag);
        io.native(e.d_val);
    }
};
static_assert(RecordSize<DynamicEntry>(true) == 16 && RecordSize<DynamicEntry>(false) == 8);

// The name of a tag IsNameTag takes.
const char* NameTagText(int32_t tag) { return DynamicTags::Name(EM_NONE, static_cast<uint64_t>(tag)); }

// The bytes of the file around a set of name positions, read once: every position's name
// (at most maxName bytes, ending at the end of the file) lies inside one run of the block,
// and runs that overlap are merged, so names that share bytes of the file share the block.
class NameBlock {
public:
    NameBlock(CElfReader& reader, std::vector<int64_t> starts, size_t maxName) : maxName_(maxName) {
        const int64_t fileSize = reader.FileSize();
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (int64_t at : starts) {
            if (at < 0 || at >= fileSize) continue;
            const int64_t end = std::min(fileSize, at + static_cast<int64_t>(maxName));
            if (!runs_.empty() && at <= runs_.back().end)
                runs_.back().end = std::max(runs_.back().end, end);
            else
                runs_.push_back({at, end, 0});
        }
        size_t total = 0;
        for (Run& r : runs_) {
            r.pos = total;
            total += static_cast<size_t>(r.end - r.start);
        }
        bytes_.resize(total);
        for (const Run& r : runs_) ReadRun(reader, r);
    }

    // The name at file offset at: the position and length of its bytes in the block.
    CElfNameList::Span NameAt(int64_t at) const {
        auto next = std::upper_bound(runs_.begin(), runs_.end(), at, [](int64_t v, const Run& r) { return v < r.start; });
        if (next == runs_.begin()) return {};
        const Run& r = *(next - 1);
        if (at >= r.end) return {};
        const size_t pos = r.pos + static_cast<size_t>(at - r.start);
        const size_t left = std::min(maxName_, static_cast<size_t>(r.end - at));
        const void* zero = std::memchr(bytes_.data() + pos, 0, left);
        return {pos, zero ? static_cast<size_t>(static_cast<const char*>(zero) - (bytes_.data() + pos)) : left};
    }
    std::string_view Text(CElfNameList::Span s) const { return std::string_view(bytes_).substr(s.pos, s.len); }
    std::string TakeBytes() { return std::move(bytes_); }

private:
    struct Run {
        int64_t start, end;
        size_t pos;  // where the run starts in the block
    };
    // Reads one run; bytes a file that shrank meanwhile no longer holds read as zeros.
    void ReadRun(CElfReader& reader, const Run& r) {
        constexpr int64_t kPiece = 1 << 30;
        for (int64_t at = r.start; at < r.end; at += kPiece) {
            const int64_t n = std::min(kPiece, r.end - at);
            reader.SeekTo(static_cast<int32_t>(at));
            reader.ReadInFile(reinterpret_cast<uint8_t*>(bytes_.data()) + r.pos + (at - r.start), static_cast<int32_t>(n));
        }
    }

    size_t maxName_;
    std::vector<Run> runs_;
    std::string bytes_;
};

}  // namespace

void CElfDynamic::LoadDynamic(const CElfEditor& parent) {
    const CElfSegment* dyn = FindDynamicSegment(parent);
    if (!dyn) return;
    where_ = WarningText::SegmentWhere(*dyn);
    segmentIndex_ = dyn->index;
    const int32_t entSize = static_cast<int32_t>(RecordSize<DynamicEntry>(parent.is64bit));
    const int32_t offset = dyn->p_offset.LowPart(), size = dyn->p_filesz.LowPart();
    if (offset < 1 || size < 1 || !parent.ByteSource()) return;

    try {
        CElfReader reader(*parent.ByteSource(), parent.is64bit, parent.isLittleEndian);
        reader.SeekTo(offset);
        U64Value strtab;
        bool hasStrtab = false;
        const std::vector<NameEntry> entries = ReadEntries(reader, size / entSize, strtab, hasStrtab);
        HasDynamic = true;
        using WarningText::Hex;
        if (hasStrtab) {
            const int32_t strings = parent.VAtoOffset(strtab);
            if (strings >= 0)
                ResolveNames(reader, entries, strings);
            else if (!parent.getSegmentForVA(strtab))
                Warn("DT_STRTAB " + Hex(strtab.Value()) + " lies in no PT_LOAD segment; the names are not read");
            else
                Warn("DT_STRTAB " + Hex(strtab.Value()) +
                     " has no file offset below 0x80000000 in the file bytes of a PT_LOAD segment; the names are "
                     "not read");
        } else if (!entries.empty()) {
            Warn("no DT_STRTAB entry: the " + std::to_string(entries.size()) + " names are not read");
        }
    } catch (const std::exception& e) {
        // What was read so far stays, and the warning says why the rest is missing.
        Warn(std::string("reading the dynamic table stopped: ") + e.what() + "; what was read before stays");
    }
}

void CElfDynamic::Warn(std::string problem) {
    Warnings.push_back(CElfWarning{CElfWarning::Subject::Segment, segmentIndex_, where_, std::move(problem)});
}

void CElfDynamic::WarnName(std::string problem) {
    if (++nameWarnings_ <= kMaxNameWarnings) Warn(std::move(problem));
}

void CElfDynamic::CheckName(CElfReader& reader, const NameEntry& entry, int64_t at, size_t len) {
    using WarningText::Hex;
    const std::string what = std::string("entry [") + std::to_string(entry.index) + "] " + NameTagText(entry.tag);
    const uint32_t value = static_cast<uint32_t>(entry.value);
    if (hasStrsz_ && value >= strsz_)
        WarnName(what + ": value " + Hex(value) + " lies past the end of the dynamic string table (DT_STRSZ " +
             Hex(strsz_) + ")");
    if (len < kMaxName) return;
    const int64_t after = at + static_cast<int64_t>(kMaxName);
    if (after >= reader.FileSize() || after > INT32_MAX) return;
    reader.SeekTo(static_cast<int32_t>(after));
    if (reader.u8() != 0)
        WarnName(what + ": the string at " + Hex(static_cast<uint64_t>(at)) + " is longer than " +
             std::to_string(kMaxName) + " bytes and is cut there");
}

const CElfSegment* CElfDynamic::FindDynamicSegment(const CElfEditor& parent) {
    for (const auto& seg : parent.Segments)
        if (seg->p_type == PT_DYNAMIC) return seg.get();
    return nullptr;
}

// Only the entries that name a string are kept for the second pass; the table ends at the
// first all-zero tag, which bytes past the end of the file also give.
std::vector<CElfDynamic::NameEntry> CElfDynamic::ReadEntries(CElfReader& reader, int32_t count, U64Value& strtab,
                                                             bool& hasStrtab) {
    std::vector<NameEntry> entries;
    for (int32_t i = 0; i < count; ++i) {
        DynamicEntry entry;
        FieldLoader io{reader};
        DynamicEntry::Fields(io, entry);
        const U64Value& value = entry.d_val;
        if (entry.d_tag.IsZero()) break;
        const int32_t t = entry.d_tag.LowPart();
        if (IsNameTag(t)) entries.push_back({t, value.LowPart(), i});
        if (t == DT_STRSZ) {
            strsz_ = value.Value();
            hasStrsz_ = true;
        } else if (t == DT_STRTAB) {
            strtab = value;
            hasStrtab = true;
        } else if (t == DT_TEXTREL) {
            TextRel = true;
        } else if (t == DT_FLAGS && (value.LowPart() & DF_TEXTREL) != 0) {
            TextRel = true;
        }
    }
    return entries;
}

// Each name is the string at strings + value, at most kMaxName characters, ending at a zero
// byte or the end of the file; a negative offset names the empty string. An offset sum that
// leaves the signed 32-bit range ends the names there: the entries before it keep theirs.
void CElfDynamic::ResolveNames(CElfReader& reader, const std::vector<NameEntry>& entries, int32_t strings) {
    std::vector<int64_t> starts;
    starts.reserve(entries.size());
    std::string overflow;
    for (const NameEntry& e : entries) {
        try {
            starts.push_back(CheckedMath::Add32(strings, e.value));
        } catch (const std::exception& error) {
            overflow = "reading the names stopped at entry [" + std::to_string(e.index) + "] " + NameTagText(e.tag) +
                       ": " + error.what() + "; the names from there on are not read";
            break;
        }
    }
    NameBlock block(reader, starts, kMaxName);
    std::vector<CElfNameList::Span> needed;
    for (size_t i = 0; i < starts.size(); ++i) {
        const CElfNameList::Span name = block.NameAt(starts[i]);
        CheckName(reader, entries[i], starts[i], name.len);
        const int32_t tag = entries[i].tag;
        if (tag == DT_NEEDED)
            needed.push_back(name);
        else if (tag == DT_SONAME)
            SoName = block.Text(name);
        else if (tag == DT_RPATH)
            RPath = block.Text(name);
        else
            RunPath = block.Text(name);
    }
    // The block holds up to kMaxName bytes past each name read; when the needed names alone
    // take less room, only they are kept (a document stays loaded with its dependencies').
    std::string bytes = block.TakeBytes();
    size_t used = 0;
    for (const CElfNameList::Span& name : needed) used += name.len;
    if (used < bytes.size() / 2) {
        std::string kept;
        kept.reserve(used);
        for (CElfNameList::Span& name : needed) {
            const size_t from = name.pos;
            name.pos = kept.size();
            kept.append(bytes, from, name.len);
        }
        bytes = std::move(kept);
    }
    NeededLibs = CElfNameList(std::move(bytes), std::move(needed));
    if (nameWarnings_ > kMaxNameWarnings)
        Warn(std::to_string(nameWarnings_ - kMaxNameWarnings) + " more warnings about the entries' names are not listed");
    if (!overflow.empty()) Warn(std::move(overflow));
}

std::string CElfDynamic::Report() const {
    LineList lines;
    PushLine(lines, "SONAME:  " + (SoName.empty() ? std::string("(none)") : SoName));
    if (!RPath.empty()) PushLine(lines, "RPATH:   " + RPath);
    if (!RunPath.empty()) PushLine(lines, "RUNPATH: " + RunPath);
    PushLine(lines, "NEEDED (" + std::to_string(NeededLibs.size()) + "):");
    for (std::string_view lib : NeededLibs) PushLine(lines, "   " + std::string(lib));
    if (TextRel) PushLine(lines, "** DT_TEXTREL set (writable text / relocs in code)");
    return JoinLines(lines);
}

}  // namespace kestrix
