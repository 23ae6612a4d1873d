#pragma once

#include <kestrix/CElfNameList.h>
#include <kestrix/CElfWarning.h>
#include <kestrix/U64Value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfReader;
class CElfSegment;

// The decoded dynamic table: needed libraries, shared-object name, search paths and
// whether the code needs text relocations. Found through the PT_DYNAMIC program header.
class CElfDynamic {
public:
    // The needed libraries, held in one block: entries naming the same bytes share them.
    CElfNameList NeededLibs;
    std::string SoName;
    std::string RPath;
    std::string RunPath;
    bool HasDynamic = false;
    bool TextRel = false;
    // What is wrong with the table, found while reading it: a DT_STRTAB in no PT_LOAD, name
    // offsets past DT_STRSZ, names cut at kMaxName. The document adds them to its own.
    std::vector<CElfWarning> Warnings;

    // The longest name read: longer strings are cut after this many characters.
    static constexpr size_t kMaxName = 4097;
    // The most warnings about names listed; one more counts the rest, so a hostile table of
    // millions of entries gives a bounded list.
    static constexpr size_t kMaxNameWarnings = 100;

    // Decodes the dynamic table of the document. Records no messages (what is wrong with the
    // table goes to Warnings); on a failure part-way the fields keep what was set.
    void LoadDynamic(const CElfEditor& parent);
    std::string Report() const;

private:
    // An entry whose value is the offset of a name in the dynamic string table.
    struct NameEntry {
        int32_t tag, value;
        int32_t index;  // the entry's position in the table
    };
    // The first PT_DYNAMIC segment, or null.
    static const CElfSegment* FindDynamicSegment(const CElfEditor& parent);
    // Reads count entries at the reader's position up to the end marker: sets TextRel and
    // strtab (when present), and returns the entries that name a string, in table order.
    std::vector<NameEntry> ReadEntries(CElfReader& reader, int32_t count, U64Value& strtab, bool& hasStrtab);
    // Reads the names of the entries from the string table at file offset strings.
    void ResolveNames(CElfReader& reader, const std::vector<NameEntry>& entries, int32_t strings);
    // Warnings about one name read at file offset at, len bytes long: an offset at or past
    // DT_STRSZ, a name cut at kMaxName (the byte after it is not the terminating zero).
    void CheckName(CElfReader& reader, const NameEntry& entry, int64_t at, size_t len);
    // Warns about the PT_DYNAMIC segment the table was read through.
    void Warn(std::string problem);
    // The same for a warning about a name, listed while fewer than kMaxNameWarnings were.
    void WarnName(std::string problem);

    std::string where_;  // that segment as warnings name it
    int32_t segmentIndex_ = -1;
    size_t nameWarnings_ = 0;  // warnings about names found, listed or not
    uint64_t strsz_ = 0;
    bool hasStrsz_ = false;
};

}  // namespace kestrix
