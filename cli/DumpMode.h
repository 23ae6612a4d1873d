#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// The kestrix program's headless modes, each a row of the table of modes (modModes.cpp)
// whose help paragraph says what it does. Each Run...Mode returns nullopt when its switch is
// absent from args (element 0 the program path), otherwise the mode's exit status, having
// written to out and err.
namespace DumpMode {

// The argument list: element 0 the program path, then the arguments. An empty argv gives
// one empty string.
std::vector<std::string> GetArgs(int argc, char** argv);

// True when arg is the switch: "-dump" in any letter case (ASCII letters only).
bool IsDumpSwitch(const std::string& arg);
// True when arg is the switch name (lower-case) in any letter case (ASCII letters only).
bool IsSwitch(const std::string& arg, std::string_view name);

// -dump, or -xdump when -dump is absent, writing to the files the mode names.
std::optional<int> RunDumpMode(const std::vector<std::string>& args);
std::optional<int> RunCheckMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
std::optional<int> RunDepsMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
std::optional<int> RunSecurityMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
std::optional<int> RunScanMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The program's entry: returns only when no mode's switch is present; otherwise runs the
// mode the table chooses, after the signal handling it needs (modProgramSignals.h), and ends
// the process with its status. Unlike the Run...Mode calls, the dumps and -deps then read
// their tables through memory maps.
void CheckCommandLine(int argc, char** argv);

// The JSON file to write for ELF path elfPath and output argument outArg (may be empty).
std::string GetDumpPath(const std::string& elfPath, const std::string& outArg);
// The file name without its folder and without its last extension (a leading dot stays).
std::string GetBaseName(const std::string& path);
// The folder part without a trailing '/', "" for a path whose only '/' is its first
// character, "." when there is no '/'.
std::string GetParentFolder(const std::string& path);
// True when the path names an existing folder; false for "" and on any error.
bool FolderExists(const std::string& path);
// The folder with exactly one trailing '/' added when it has none; "" stays "".
std::string AddSlash(const std::string& folder);

}  // namespace DumpMode

}  // namespace kestrix
