#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// The headless table mode: with the switch -table (any letter case, a whole argument) the
// program prints one view's rows and ends without opening its window.
//
//   kestrix [args...] -table VIEW ELF [--tsv] [args...]
//
// VIEW is a view's name in any letter case ("relocations", "symbols (.symtab)") or its
// number in the view list. The rows are printed as the viewer's Copy Table writes them
// (a header line, a rule, aligned cells, CR LF line ends); with --tsv, a header line and one
// line per row with the cells whole and unpadded, separated by tabs and ended by LF.
// Exit status 0 when printed, 1 for no such view (the names are listed on standard error)
// or a failed write, 2 when ELF cannot be loaded.
namespace TableMode {

// nullopt when the switch is absent; otherwise the exit status, having written the rows to
// out and failures to err.
std::optional<int> Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The list of the views as --help and the manual page give it: "  N  NAME" a line.
std::string ViewList();

}  // namespace TableMode

}  // namespace kestrix
