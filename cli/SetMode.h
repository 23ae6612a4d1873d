#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// The headless edit mode, -set: its row of the table of modes, in SetMode.cpp, says what it
// sets and how.
namespace SetMode {

// nullopt when the switch -set (any letter case, a whole argument) is absent; otherwise the
// exit status. cacheFolder is where a backup goes when the file's folder is not writable.
std::optional<int> Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                       const std::string& cacheFolder);

}  // namespace SetMode

}  // namespace kestrix
