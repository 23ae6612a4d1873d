#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

class CElfEditor;

// Writes everything the document parsed as one line of JSON followed by CR LF: the file
// header, the program and section header tables, the dynamic section's library entries,
// the imports and exports of ".dynsym" and the entry point's file offset.
//
// The dynamic section and ".dynsym" are decoded before the output file is opened, so a
// failed decode never touches it. The text is written to a temporary file in the output's
// folder (unnamed where the file system allows) that replaces the output only when it was
// written and closed: a failed write leaves the previous output as it was. A replaced
// output keeps its permission bits. A text longer than 64 times the file's size plus
// 64 MiB is not written: the dump stops as it passes that budget, as it does at the first
// write error.
// Returns true when the whole text reached the file; otherwise appends "DumpJson: " and
// the error's description (for the budget, one naming it) to the document's errMessage
// and returns false.
bool DumpJson(CElfEditor& doc, const std::string& path);

// The same dump with members added after the dump's own: "relocations" (every table with
// its entries), "pointer_arrays" (each slot's stored and run-time value), "dynamic_entries"
// (every entry of the dynamic table) and "segment_map" (the sections of each segment and
// those outside every segment). Errors are reported as DumpJson's are.
bool DumpJsonExtended(CElfEditor& doc, const std::string& path);

// Where a dump goes and what it may replace there. followLink: a symbolic link at path is
// followed to the file it names (a name the user gave), or else replaced itself. A file
// whose device and inode are the input's is never replaced, however the names change while
// the dump is written: the dump then fails as one whose output is the ELF file itself.
struct DumpTarget {
    std::string path;
    bool followLink = true;
    bool guardInput = false;
    uint64_t inputDevice = 0, inputInode = 0;
};
bool DumpJson(CElfEditor& doc, const DumpTarget& target);
bool DumpJsonExtended(CElfEditor& doc, const DumpTarget& target);

// Removes the named temporary files of the dumps being written, where the file system makes
// no unnamed ones. Safe in a signal handler: for a program's handler of the signals that
// end it, which the library itself never installs.
void RemoveDumpTemporaries();

}  // namespace kestrix
