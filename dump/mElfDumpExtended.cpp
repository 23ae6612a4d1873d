/*
 * Holds the table that ties each extended member's key to its prepare and write functions, and the
 * helpers those writers share for "key":value pairs.
 */
#include "mElfDumpExtended.h"

#include <kestrix/JsonWriter.h>
#include "mElfDumpVersionsNotes.h"

#include <kestrix/CElfEditor.h>

#include <string>

namespace kestrix::mElfDump::extended {

namespace {
// The order here is the order of the output. The lambdas capture nothing, so they convert to the
// plain function pointers Member holds.
constexpr Member kMembers[] = {
    {"relocations", PrepareRelocations, WriteRelocations},
    {"pointer_arrays", PreparePointerArrays, WritePointerArrays},
    {"dynamic_entries", PrepareDynamicEntries, WriteDynamicEntries},
    {"segment_map", PrepareSegmentMap, WriteSegmentMap},
    {"versions", [](CElfEditor& doc) { doc.Versions(); }, WriteVersions},
    {"notes", [](CElfEditor& doc) { doc.Notes(); }, WriteNotes},
};
}  // namespace

std::span<const Member> Members() { return kMembers; }

void Key(JsonWriter& w, std::string_view key) {
    w.Quoted(key);
    w.Char(':');
}

// JSON has no hexadecimal numbers, so the digits go out as a string.
void HexMember(JsonWriter& w, std::string_view key, uint64_t value) {
    Key(w, key);
    w.Char('"');
    w.Hex(value);
    w.Char('"');
}

void NumMember(JsonWriter& w, std::string_view key, int64_t value) {
    Key(w, key);
    w.Text(std::to_string(value));
}

void StrMember(JsonWriter& w, std::string_view key, std::string_view text) {
    Key(w, key);
    w.Quoted(text);
}

}  // namespace kestrix::mElfDump::extended
