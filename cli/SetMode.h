#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// The headless edit mode:
//
//   kestrix -set ELF FIELD=VALUE... [--dry-run] [--backup]
//
// sets header fields of ELF in place: FIELD as the views name them (e_flags, phdr[2].p_flags,
// section[.text].sh_addr, section[5].sh_addr), VALUE as the viewer's editors take it (a name
// such as ET_DYN, PT_LOAD or SHT_PROGBITS, flag letters such as RWX or WAX, a number). Every
// assignment is checked before anything is written. Prints one line per changed field
// (offset, old bytes, new bytes); --dry-run writes nothing, --backup first keeps a copy of
// the file as loaded. Exit 0 written (or would be), 1 refused with the reason on standard
// error, 2 when ELF cannot be read.
namespace SetMode {

// nullopt when the switch -set (any letter case, a whole argument) is absent; otherwise the
// exit status. cacheFolder is where a backup goes when the file's folder is not writable.
std::optional<int> Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                       const std::string& cacheFolder);

}  // namespace SetMode

}  // namespace kestrix
