#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// The headless table mode, -table: its row of the table of modes, in TableMode.cpp, says
// what it prints.
namespace TableMode {

// nullopt when the switch is absent; otherwise the exit status, having written the rows to
// out and failures to err.
std::optional<int> Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The list of the views as kestrix -table --help gives it: "  N  NAME" a line.
std::string ViewList();

}  // namespace TableMode

}  // namespace kestrix
