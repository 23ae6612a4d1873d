#include <kestrix/CElfDynamicEntries.h>

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/CheckedMath.h>
#include <kestrix/DynamicTags.h>
#include "ElfAddress.h"
#include <kestrix/WarningText.h>

#include <algorithm>
#include <cstring>

namespace kestrix {

using namespace elf;
using WarningText::Hex;

namespace {
// Tags whose value is a size in bytes, and those whose value is a count.
bool IsSizeTag(int64_t t) { return DynamicTags::KindOf(t) == DynamicTags::Kind::Size; }
bool IsCountTag(int64_t t) { return DynamicTags::KindOf(t) == DynamicTags::Kind::Count; }
}  // namespace

bool CElfDynamicEntries::IsStringTag(int64_t t) { return DynamicTags::KindOf(t) == DynamicTags::Kind::String; }

// Loaded stays unset when there is no dynamic table or when it starts at or past the end of the
// file. A string table that cannot be found only leaves the names out, with Loaded already set.
void CElfDynamicEntries::Load(const CElfEditor& doc) {
    machine_ = doc.Header->e_machine;
    const int64_t fileSize = doc.LoadedFileSize();
    uint64_t off = 0, size = 0;
    for (const auto& seg : doc.Segments)
        if (seg->p_type == PT_DYNAMIC) {
            SegmentIndex = seg->index;
            off = seg->p_offset.Value();
            size = seg->p_filesz.Value();
            break;
        }
    if (SegmentIndex < 0)
        for (const auto& sec : doc.Sections)
            if (sec->sh_type == SHT_DYNAMIC) {
                SectionIndex = sec->index;
                off = sec->sh_offset.Value();
                size = sec->sh_size.Value();
                break;
            }
    if (SegmentIndex < 0 && SectionIndex < 0) return;
    // Past this test off is below the file size, so the casts of it to a signed 64-bit value below
    // keep its value.
    if (static_cast<uint64_t>(fileSize) <= off) return;
    const uint64_t inFile = static_cast<uint64_t>(CheckedMath::BytesInFile(static_cast<int64_t>(off),
                                                                           static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)),
                                                                           fileSize));
    const size_t word = doc.is64bit ? 8 : 4;
    const std::vector<uint8_t> bytes = doc.ReadBytes(static_cast<int64_t>(off), static_cast<size_t>(inFile));
    FileOffset = static_cast<int64_t>(off);
    // An entry is two words, 16 bytes in a 64-bit file and 8 in a 32-bit one. An incomplete entry
    // at the end is dropped: 40 bytes of a 64-bit table give two entries, and the last 8 bytes are
    // ignored.
    for (size_t at = 0; at + 2 * word <= bytes.size(); at += 2 * word) {
        const uint64_t tag = ElfAddress::Word(bytes.data() + at, static_cast<int>(word), doc.isLittleEndian);
        const uint64_t val = ElfAddress::Word(bytes.data() + at + word, static_cast<int>(word), doc.isLittleEndian);
        entries_.push_back({ElfAddress::Signed(tag, doc.is64bit), val});
        // The closing DT_NULL entry is kept as the last one; whatever follows it in the table is
        // not read.
        if (tag == 0) break;
    }
    Loaded = true;

    uint64_t strtab = 0, strsz = 0;
    if (!Find(DT_STRTAB, strtab)) return;
    const int64_t strOff = ElfAddress::FileOffset(doc, strtab);
    if (strOff < 0) return;  // CElfDynamic warns about it
    // Without DT_STRSZ the file size serves as the bound, since no name inside the file can start
    // further than that from the table.
    if (!Find(DT_STRSZ, strsz)) strsz = static_cast<uint64_t>(fileSize);
    // The names' bytes are read in runs: each name's (at most kMaxName bytes and the zero
    // after them), runs that overlap or lie close together merged. The bytes held are then
    // never more than the string table's part inside the file, however many entries name it.
    constexpr uint64_t kGap = 64 * 1024;
    std::vector<uint64_t> starts;
    // The last test keeps strOff + d_val, computed below as a signed sum, from overflowing.
    for (const CElfDynamicEntry& e : entries_)
        if (IsStringTag(e.d_tag) && e.d_val < strsz && e.d_val <= static_cast<uint64_t>(INT64_MAX - strOff))
            starts.push_back(e.d_val);
    // The merging below looks only at the last run, and the later binary search needs the runs in
    // ascending order; both depend on this sort.
    std::sort(starts.begin(), starts.end());
    struct Run {
        uint64_t lo, hi;
        size_t pos;
    };
    std::vector<Run> runs;
    for (const uint64_t at : starts) {
        const uint64_t hi = std::min(strsz, at + kMaxName + 1);
        // With a last run ending at 0x100, a name at 0x8000 joins it, as the limit is 0x100 +
        // 0x10000 = 0x10100; a name at 0x10101 starts a run of its own.
        if (!runs.empty() && at <= runs.back().hi + kGap)
            runs.back().hi = std::max(runs.back().hi, hi);
        else
            runs.push_back({at, hi, 0});
    }
    for (Run& r : runs) {
        const int64_t at = strOff + static_cast<int64_t>(r.lo);
        const int64_t n = CheckedMath::BytesInFile(at, static_cast<int64_t>(std::min<uint64_t>(r.hi - r.lo, INT64_MAX)), fileSize);
        const std::vector<uint8_t> bytes = doc.ReadBytes(at, static_cast<size_t>(n));
        r.pos = strings_.size();
        // The end is moved back to the bytes really read, so the lookup below rejects a name that
        // starts past the end of the file.
        r.hi = r.lo + static_cast<uint64_t>(n);
        strings_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    names_.assign(entries_.size(), {0, 0});
    for (size_t i = 0; i < entries_.size(); ++i) {
        const uint64_t v = entries_[i].d_val;
        if (!IsStringTag(entries_[i].d_tag)) continue;
        // Finds the first run that starts after v; the run before it is the only one that can hold
        // v. A value before the first run, or at or past the end of its run, keeps the empty name.
        auto next = std::upper_bound(runs.begin(), runs.end(), v, [](uint64_t x, const Run& r) { return x < r.lo; });
        if (next == runs.begin() || v >= (next - 1)->hi) continue;
        const Run& r = *(next - 1);
        const size_t pos = r.pos + static_cast<size_t>(v - r.lo);
        const size_t room = std::min<size_t>(kMaxName, static_cast<size_t>(r.hi - v));
        // A name with no zero within its room is cut there, at kMaxName bytes or at the end of its
        // run.
        const void* zero = std::memchr(strings_.data() + pos, 0, room);
        names_[i] = {pos, zero ? static_cast<size_t>(static_cast<const char*>(zero) - (strings_.data() + pos)) : room};
    }
}

// The first entry with the tag wins; value is left untouched when there is none.
bool CElfDynamicEntries::Find(int64_t tag, uint64_t& value) const {
    for (const CElfDynamicEntry& e : entries_)
        if (e.d_tag == tag) {
            value = e.d_val;
            return true;
        }
    return false;
}

// The machine is passed along because processor-specific tag numbers mean different things on
// different machines. A tag without a name is shown as its number.
std::string CElfDynamicEntries::TagName(const CElfDynamicEntry& e) const {
    const char* name = DynamicTags::Name(machine_, static_cast<uint64_t>(e.d_tag));
    return name ? std::string(name) : Hex(static_cast<uint64_t>(e.d_tag));
}

// The entry is found by its address, so e must be an element of entries_ itself; a copy of one
// gives an empty name. The view points into strings_ and lives no longer than this object.
std::string_view CElfDynamicEntries::StringOf(const CElfDynamicEntry& e) const {
    if (!IsStringTag(e.d_tag) || entries_.empty() || &e < entries_.data() || &e >= entries_.data() + entries_.size())
        return {};
    // No names are read when the dynamic string table cannot be found.
    const auto at = static_cast<size_t>(&e - entries_.data());
    if (at >= names_.size()) return {};
    const auto [pos, len] = names_[at];
    return std::string_view(strings_).substr(pos, len);
}

std::string CElfDynamicEntries::Meaning(const CElfDynamicEntry& e) const {
    if (IsStringTag(e.d_tag)) return std::string(StringOf(e));
    if (e.d_tag == DT_FLAGS) return DynamicTags::FlagsText(e.d_val);
    if (e.d_tag == DT_FLAGS_1) return DynamicTags::Flags1Text(e.d_val);
    if (e.d_tag == DT_MIPS_FLAGS && (machine_ == EM_MIPS || machine_ == EM_MIPS_RS3_LE))
        return DynamicTags::MipsFlagsText(e.d_val);
    if (e.d_tag == DT_PLTREL) return e.d_val == static_cast<uint64_t>(DT_RELA) ? "RELA" : e.d_val == static_cast<uint64_t>(DT_REL) ? "REL" : Hex(e.d_val);
    if (IsSizeTag(e.d_tag)) return std::to_string(e.d_val) + " (bytes)";
    if (IsCountTag(e.d_tag)) return std::to_string(e.d_val);
    return Hex(e.d_val);
}

}  // namespace kestrix
