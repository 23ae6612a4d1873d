#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrix {

// A named value of an ELF table: a constant's name ("PT_LOAD") and what the views show for
// it instead ("LOAD"; a flag's letter, "" for none; null for a value shown in hexadecimal).
struct NamedValue {
    uint64_t value;
    const char* name;
    const char* text = nullptr;
};

// The names of ELF constants, each family expanded from its table in kestrix/defs/.
namespace ElfNames {

enum class Family {
    FileType,          // e_type
    Machine,           // e_machine, those the header names
    OsAbi,             // e_ident[EI_OSABI]
    SegmentType,       // p_type
    SegmentFlag,       // p_flags, in the order of their letters
    SectionType,       // sh_type
    SectionFlag,       // sh_flags
    SymbolBinding,     // st_info >> 4
    SymbolType,        // st_info & 15
    SymbolVisibility,  // st_other & 3
    DynamicFlag,       // DT_FLAGS bits
    DynamicFlag1,      // DT_FLAGS_1 bits
};

std::span<const NamedValue> Of(Family family);
// The first entry of names with value, or null.
const NamedValue* Find(std::span<const NamedValue> names, uint64_t value);
// Whether text names the constant called name: the whole name or the part after its first
// '_', in any letter case ("PT_LOAD", "load"; "SHT_GNU_verdef", "gnu_VERDEF").
bool Names(std::string_view name, std::string_view text);
// The first entry of names that text names, or null.
const NamedValue* Parse(std::span<const NamedValue> names, std::string_view text);

// A note type and the owner (the note's name) it belongs to.
struct NoteType {
    std::string_view owner;
    NamedValue type;
};
std::span<const NoteType> NoteTypes();
// The name of note type `type` of owner ("GNU", "CORE", ...), or null.
const char* NoteTypeName(std::string_view owner, uint32_t type);
// The note type of owner that text names (as Names takes it); false when there is none.
bool ParseNoteType(std::string_view owner, std::string_view text, uint32_t& type);

// The name of auxiliary vector entry type `type` ("AT_PHDR"), or null.
const char* AuxTypeName(uint64_t type);
std::span<const NamedValue> AuxTypes();

}  // namespace ElfNames

namespace DynamicTags {

// What a dynamic entry's d_un holds as the engine reads it (see defs/DynamicTags.def).
enum class Kind { Value, Address, String, Size, Count, Flags, Tag, Ignored };

// The tags of every machine by value; with machine (e_machine), that machine's own ones
// (empty for a machine without any).
std::span<const NamedValue> Common();
std::span<const NamedValue> OfMachine(int32_t machine);
// The name of dynamic tag `tag` ("DT_NEEDED"), with the machine's own tags for machine
// (e_machine); null for a tag without a name.
const char* Name(int32_t machine, uint64_t tag);
// The tag text names (as ElfNames::Names takes it), the machine's own ones first.
bool Parse(int32_t machine, std::string_view text, uint64_t& tag);
// The kind of a tag every machine shares; Value for any other.
Kind KindOf(int64_t tag);
// The DT_FLAGS and DT_FLAGS_1 bits set in value, by name, separated by spaces; a bit
// without a name in hexadecimal.
std::string FlagsText(uint64_t value);
std::string Flags1Text(uint64_t value);
// The DT_MIPS_FLAGS bits set in value as readelf shows them ("NOTPOT"), separated by spaces; a
// bit without a name in hexadecimal; "NONE" for none.
std::string MipsFlagsText(uint64_t value);

}  // namespace DynamicTags

namespace RelocationTypes {

// The relocation types of machine (e_machine) by value; empty for a machine the engine does
// not know.
std::span<const NamedValue> Of(int32_t machine);
// The name of relocation type `type` of machine `machine` (e_machine), or null when the
// machine or the type is not one the engine knows.
const char* Name(int32_t machine, uint32_t type);
// The name, or the type in hexadecimal ("0x2A") when it has none.
std::string Text(int32_t machine, uint32_t type);
// The relocation type of machine that text names (as ElfNames::Names takes it).
bool Parse(int32_t machine, std::string_view text, uint32_t& type);
// The machine's relative relocation type (what packed relative relocations stand for), or
// 0 when it has none known.
uint32_t RelativeType(int32_t machine);

}  // namespace RelocationTypes

}  // namespace kestrix
