/*
 * Maps ELF constants to names and names given as text back to values. Of hands out a family's
 * table for Find and Parse to scan, while auxiliary vector types are found by binary search and
 * note types are matched by owner as well as value.
 */
#include <kestrix/ElfNames.h>

#include <kestrix/support/CaseFold.h>

#include "NameTables.h"
#include "NamedValues.h"

#include <algorithm>
#include <cctype>

namespace kestrix::ElfNames {

using namespace NameTables;

namespace {

// Note type numbers have meaning only within an owner: 1 is a different type for GNU and for CORE.
constexpr NoteType kNoteTypes[] = {
#define ELF_NOTE(owner, name, value) {owner, {value, #name}},
#include <kestrix/defs/NoteTypes.def>
#undef ELF_NOTE
};

constexpr NamedValue kAuxTypes[] = {
#define ELF_AUX(name, value) {value, #name},
#include <kestrix/defs/AuxTypes.def>
#undef ELF_AUX
};
static_assert(ByValue(kAuxTypes));

}  // namespace

bool Names(std::string_view name, std::string_view text) {
    // Only the first underscore splits off a prefix: the name SHT_GNU_HASH matches gnu_hash in any
    // case, but not hash.
    const size_t bar = name.find('_');
    return support::EqualsIgnoringCase(name, text) ||
           (bar != std::string_view::npos && support::EqualsIgnoringCase(name.substr(bar + 1), text));
}

std::span<const NamedValue> Of(Family family) {
    switch (family) {
        case Family::FileType: return kFileTypes;
        case Family::Machine: return kMachines;
        case Family::OsAbi: return kOsAbis;
        case Family::SegmentType: return kSegmentTypes;
        case Family::SegmentFlag: return kSegmentFlags;
        case Family::SectionType: return kSectionTypes;
        case Family::SectionFlag: return kSectionFlags;
        case Family::SymbolBinding: return kSymbolBindings;
        case Family::SymbolType: return kSymbolTypes;
        case Family::SymbolVisibility: return kSymbolVisibilities;
        case Family::DynamicFlag: return kDynamicFlags;
        case Family::DynamicFlag1: return kDynamicFlags1;
    }
    // Reached only by a value outside the enumerators above, which gets an empty table.
    return {};
}

// A linear scan, so unlike Lookup it needs no sorted table; the first of several equal values
// wins.
const NamedValue* Find(std::span<const NamedValue> names, uint64_t value) {
    for (const NamedValue& n : names)
        if (n.value == value) return &n;
    return nullptr;
}

const NamedValue* Parse(std::span<const NamedValue> names, std::string_view text) {
    for (const NamedValue& n : names)
        if (Names(n.name, text)) return &n;
    return nullptr;
}

const char* AuxTypeName(uint64_t type) { return FindName(kAuxTypes, type); }

std::span<const NamedValue> AuxTypes() { return kAuxTypes; }

std::span<const NoteType> NoteTypes() { return kNoteTypes; }

const char* NoteTypeName(std::string_view owner, uint32_t type) {
    for (const NoteType& n : kNoteTypes)
        if (n.owner == owner && n.type.value == type) return n.type.name;
    return nullptr;
}

// The owner must match exactly, though text may differ in case or lack the prefix; type is left
// alone when nothing matches.
bool ParseNoteType(std::string_view owner, std::string_view text, uint32_t& type) {
    for (const NoteType& n : kNoteTypes)
        if (n.owner == owner && Names(n.type.name, text)) {
            type = static_cast<uint32_t>(n.type.value);
            return true;
        }
    return false;
}

}  // namespace kestrix::ElfNames
