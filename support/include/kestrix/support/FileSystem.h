#pragma once

#include <string>

// File-system queries.
namespace kestrix::support {

// False for the empty path; otherwise true when the path names an existing entry that
// is not a directory (symbolic links followed). Wildcards have no special meaning.
bool FileExists(const std::string& path);
// True when the path names an existing directory (symbolic links followed).
bool FolderExists(const std::string& path);
// path made absolute (from the current folder) with "." and ".." folded away, without
// looking at links; path itself when the current folder cannot be read.
std::string AbsolutePath(const std::string& path);

}  // namespace kestrix::support
