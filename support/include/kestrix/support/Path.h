#pragma once

#include <string>
#include <string_view>

// Paths as text, split and joined at '/' alone: a backslash is an ordinary byte of a name.
namespace kestrix::support {

// The folder that holds path: what comes before its last '/', "/" when that is its first
// byte, "." when it has none ("a/b" gives "a", "/b" gives "/", "b" gives ".").
std::string ParentFolder(std::string_view path);
// What comes before the last '/' of path, "." when it has none; "" for "/b", so that
// prefix + "/b" gives back the path.
std::string FolderPrefix(std::string_view path);
// What follows the last '/' of path (all of it when it has none).
std::string_view FileName(std::string_view path);
// folder and name with one '/' between, none added when folder is empty or ends in '/'.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace kestrix::support
