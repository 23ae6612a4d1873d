#pragma once

#include <string>

namespace kestrix {

// File-system queries of the engine.
namespace FileSystem {

// False for the empty path; otherwise true when the path names an existing entry that
// is not a directory (symbolic links followed). Wildcards have no special meaning.
bool FileExists(const std::string& path);
// True when the path names an existing directory (symbolic links followed).
bool FolderExists(const std::string& path);

}  // namespace FileSystem

}  // namespace kestrix
