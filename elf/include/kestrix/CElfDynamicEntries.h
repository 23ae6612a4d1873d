#pragma once

#include <kestrix/CElfDynamic.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrix {

class CElfEditor;

// One entry of the dynamic table, as the file holds it.
struct CElfDynamicEntry {
    int64_t d_tag = 0;
    uint64_t d_val = 0;
};

// Every entry of the dynamic table (PT_DYNAMIC, else the SHT_DYNAMIC section) up to and
// including the first DT_NULL, with each tag's name and meaning; the dynamic string table
// (DT_STRTAB, DT_STRSZ bytes of it) is held as one block that names are views into.
class CElfDynamicEntries {
public:
    bool Loaded = false;
    int32_t SegmentIndex = -1;  // the PT_DYNAMIC segment read, or -1
    int32_t SectionIndex = -1;  // the SHT_DYNAMIC section read when there is no segment, or -1
    int64_t FileOffset = 0;     // where the first entry lies

    // The longest name read, as the dynamic section's names; longer ones are cut there.
    static constexpr size_t kMaxName = CElfDynamic::kMaxName;

    void Load(const CElfEditor& doc);

    std::span<const CElfDynamicEntry> Entries() const { return entries_; }
    // The value of the first entry with tag, or false.
    bool Find(int64_t tag, uint64_t& value) const;
    // The same in the table of the PT_DYNAMIC segment, the one the loader reads: false when
    // the entries come from a section (a file without that segment).
    bool FindInSegment(int64_t tag, uint64_t& value) const { return SegmentIndex >= 0 && Find(tag, value); }
    // The tag's name ("DT_NEEDED"), or its value in hexadecimal.
    std::string TagName(const CElfDynamicEntry& e) const;
    // The string a name entry of Entries() (DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH,
    // DT_AUXILIARY, DT_FILTER) names, as a view into the names read; empty for any other
    // entry.
    std::string_view StringOf(const CElfDynamicEntry& e) const;
    static bool IsStringTag(int64_t tag);
    // What the value means: the string of a name entry, the flags of DT_FLAGS and DT_FLAGS_1
    // by name, REL or RELA for DT_PLTREL, a size in bytes, a count, else the value in hex.
    std::string Meaning(const CElfDynamicEntry& e) const;

private:
    std::vector<CElfDynamicEntry> entries_;
    std::string strings_;                               // the names, one after the other
    std::vector<std::pair<size_t, size_t>> names_;      // each entry's name in strings_

    int32_t machine_ = 0;
};

}  // namespace kestrix
