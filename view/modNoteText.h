#pragma once

#include <kestrix/CElfNotes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrix {
class CElfDebugFiles;
class CElfEditor;
}  // namespace kestrix

namespace kestrix::view {

class CViewTable;

// What the viewer says of the notes beside the Notes view: whether the separate debug file
// is installed, and which file a core file maps at an address.
namespace modNoteText {

// "Build ID 1f2e...: debug file /usr/lib/debug/.build-id/1f/2e....debug installed" (or "not
// installed"), then for .gnu_debuglink where the named file was found and whether its CRC
// matches, or where it was looked for; nothing for a file with neither.
std::vector<std::string> DebugFileLines(const kestrix::CElfDebugFiles& debug, const kestrix::CElfNotes& notes);
// Those lines of a loaded document, joined by "\n"; "" for none.
std::string DebugFileText(const kestrix::CElfEditor& doc);

// The mapped file of a core file's NT_FILE notes that holds va, as "/lib/x.so+0x1F0" (the
// offset in the mapped file); "" when none does.
std::string MappedFileAt(const std::vector<kestrix::CElfMappedFile>& files, uint64_t va);

// Appends to the offset calculator's list (whose columns FillCalculatorSections set) a row
// per mapped file: its name, address, size, the offset of its first byte in this file
// ("" when no PT_LOAD holds it), "NT_FILE" and its offset in the mapped file.
void AddCalculatorMappedFiles(CViewTable& table, const kestrix::CElfEditor& doc);

}  // namespace modNoteText

}  // namespace kestrix::view
