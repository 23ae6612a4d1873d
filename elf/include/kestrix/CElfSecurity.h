#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrix {

class CElfEditor;

// The record that decided a property, for a host to point at: its kind and its position in
// its table (a segment's or section's table position, a dynamic entry's position in
// CElfDynamicEntries::Entries, a symbol's index in .dynsym or .symtab, a note's position in
// CElfNotes::Notes).
struct CElfSecurityRecord {
    enum class Kind : uint8_t { None, Header, Segment, Section, DynamicEntry, DynamicSymbol, Symbol, Note };
    Kind kind = Kind::None;
    int64_t index = -1;
};

// One property: its verdict ("full", "executable", ...), whether that verdict is weak (a
// hardening gap the exit status and a scan count), a one-line reason with the values read,
// and the deciding record.
struct CElfSecurityProperty {
    const char* name = "";  // "pie", "relro", ... (one of CElfSecurity::kNames)
    std::string verdict;
    bool weak = false;
    std::string reason;
    CElfSecurityRecord record;
};

// The hardening properties of one loaded file, each from the records that decide it: the
// program headers, the dynamic entries, .dynsym and .symtab, the GNU property note and the
// separate debug files. Properties a file kind does not have (segments of a relocatable
// object) read "n/a".
class CElfSecurity {
public:
    // The properties in this order, one each.
    static constexpr const char* kNames[] = {"pie",      "relro",     "stack",    "rwx",       "canary",
                                             "fortify",  "textrel",   "rpath",    "ibt",       "shstk",
                                             "bti",      "pac",       "isa",      "stripped",  "debuginfo",
                                             "buildid",  "debugfile"};
    static constexpr size_t kCount = std::size(kNames);

    std::vector<CElfSecurityProperty> Properties;

    // Reads the properties of a loaded document (decoding its dynamic entries, symbol tables
    // and notes); a document that is not loaded gives none.
    void Load(CElfEditor& doc);
    // The property named name, or null.
    const CElfSecurityProperty* Find(const char* name) const;
    bool AnyWeak() const;
    static const char* KindName(CElfSecurityRecord::Kind kind);  // "segment", "dynamic entry", ...
    // "segment 7", "dynamic entry 23", "note 2" (notes counted from 1, the rest from 0); "" for none.
    static std::string RecordText(const CElfSecurityRecord& r);
    // The verdict with " (weak)" after a weak one: "executable (weak)".
    static std::string VerdictText(const CElfSecurityProperty& p);
    // The deciding record as RecordText says it, "" when the file header decided (nothing
    // was found) or none did.
    static std::string DecidingRecord(const CElfSecurityProperty& p);
};

}  // namespace kestrix
