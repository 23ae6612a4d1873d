#pragma once

#include <kestrix/CElfEditor.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// Editing the header fields SaveChanges writes, shared by the viewer's editors and the
// -set mode: the fields by name, values parsed and checked against the field's width in the
// file's class, the edit applied to the document, and the bytes a save would change.
namespace modFieldEdit {

// The file header, the program header table or the section header table.
using Table = CElfEditor::RecordWrite::Table;
// How a value is entered: a number, one of a list of names, or a set of flag bits.
enum class Kind { Number, Enum, Flags };

struct Field {
    Table table;
    std::string_view name;    // the ELF name: "e_flags", "p_type", "sh_addr"
    std::string_view column;  // the caption it is shown under (the Header view: the row's Field)
    Kind kind;
    bool hex;                 // shown in hexadecimal
};

// A named value of an enumeration, or a flag bit and its letter ("" for none).
struct Choice {
    uint64_t value;
    std::string_view name;    // "ET_DYN", "PT_LOAD", "SHF_ALLOC"
    std::string_view letter;  // flags only: "R", "W", "X" as the views show them
};

std::span<const Field> Fields(Table table);
// The field named name in table (exact), or null.
const Field* Find(Table table, std::string_view name);
// The field shown under caption in table's view, or null (a column that is not a field).
const Field* ForColumn(Table table, std::string_view caption);
std::span<const Choice> Choices(const Field& field);
// The field's width in bytes in the file's class.
int Width(const Field& field, bool is64);
// The largest value the field holds in the file's class.
uint64_t MaxValue(const Field& field, bool is64);
// Flags as an editor sets them: the bits of shown (those it has a letter or a box for) as in
// set, the other bits of current kept.
uint64_t EditedFlags(uint64_t current, uint64_t shown, uint64_t set);

// One field of one record: index is the table position (ignored for the header).
struct Target {
    const Field* field = nullptr;
    int32_t index = 0;
};
// "e_flags", "phdr[2].p_flags", "section[.text].sh_addr" or "section[5].sh_addr".
bool ParseTarget(const CElfEditor& doc, std::string_view text, Target& out, std::string& why);
std::string TargetName(const Target& target);

// The value text means for field: a number, its digits read in the base the field is shown
// in (Field::hex; "0x" or a trailing "h" make hexadecimal, a trailing "." decimal, "0b"
// binary, in any field; a sign, an exponent, a fraction or "0d" before decimal digits are
// refused with the reason), a name of the field's list (with
// or without its prefix, any letter case), or for flags the letters as the views show them
// (the bits without a letter keep their value in current) or names joined by '|'.
// False with the reason when it means nothing or does not fit the field in this class.
bool ParseValue(const Field& field, bool is64, std::string_view text, uint64_t current, uint64_t& value,
                std::string& why);
// The value as an editor starts with it: "0x" and hexadecimal digits, or decimal.
std::string ValueText(const Field& field, uint64_t value);

uint64_t Get(const CElfEditor& doc, const Target& target);
// Sets the field; a section name read from sh_name follows (all of them when the
// section-name table moves). The target must be valid for doc.
void Set(CElfEditor& doc, const Target& target, uint64_t value);
// Rereads every section's name from the section-name table as the records now say.
void RefreshNames(CElfEditor& doc);

// One field whose bytes a save changes: where, what the file holds there, what is written.
struct Change {
    std::string field;  // TargetName
    int64_t offset = 0;
    std::vector<uint8_t> before, after;
};
// The fields of the records a save writes (CElfEditor::PlanSave) whose bytes, as the save
// leaves them, differ from what the file holds there, in file order.
std::vector<Change> Preview(const CElfEditor& doc);
// One line per change: "0x00000030  e_flags  05 00 00 00 -> 05 04 00 00".
std::string PreviewText(const std::vector<Change>& changes);
// The parts of that line, as the viewer's preview also shows them: the offset as "0x" and at
// least eight uppercase hexadecimal digits, and bytes as two digits each, one space apart.
std::string OffsetText(int64_t offset);
std::string BytesText(const std::vector<uint8_t>& bytes);
// The sentence over the viewer's preview: how many fields of file a save writes.
std::string PreviewSummary(size_t count, const std::string& file);

// A copy of the file as it was loaded, written before a save replaces any of it: beside the
// file as NAME.bak (NAME.bak.1, .2 ... when that exists), or, when the file's folder is not
// writable, in cacheFolder named after the file's whole path as the cross-check names its
// files ('/' as '%', '%' as "%%25"). False with the reason when no copy could be made.
bool WriteBackup(const CElfEditor& doc, const std::string& cacheFolder, std::string& path, std::string& why);
// Writes the file as it was loaded to path (replacing what is there): the start of Save As.
bool CopyLoaded(const CElfEditor& doc, const std::string& path, std::string& why);
// $XDG_CACHE_HOME/kestrix, or ~/.cache/kestrix.
std::string CacheFolder();
// The file's absolute path as the cache folder names it.
std::string CacheName(const std::string& absPath);

}  // namespace modFieldEdit

}  // namespace kestrix
