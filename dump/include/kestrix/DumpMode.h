#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// The headless dump mode: with the switch -dump (any letter case, a whole argument) the
// program writes the JSON dump of one ELF file and ends without opening its window.
//
//   kestrix [args...] -dump ELF [OUT] [args...]
//
// OUT may be omitted (the dump goes next to ELF), name an existing folder (the dump goes
// into it) or name the output file itself. Nothing is printed but two refusals on standard
// error (an output that is the ELF file itself, a description past its budget, see
// CDumpOutput::BudgetFor); the exit status is 0
// when the dump was written and 1 otherwise.
//
//   kestrix [args...] -xdump ELF [OUT] [args...]
//
// With -xdump (looked for only when -dump is absent) the same, writing the extended dump
// (DumpJsonExtended).
//
//   kestrix [args...] -check ELF [args...]
//
// With the switch -check (any letter case, a whole argument; looked for only when -dump is
// and -xdump are absent) the program prints the file's warnings one a line on standard output and exits 0
// when there are none, 1 when there are some, and 2 when the file cannot be loaded (the
// load's messages then go to standard error).
namespace DumpMode {

// The argument list: element 0 the program path, then the arguments. An empty argv gives
// one empty string.
std::vector<std::string> GetArgs(int argc, char** argv);

// True when arg is the switch: "-dump" in any letter case (ASCII letters only).
bool IsDumpSwitch(const std::string& arg);
// True when arg is the switch name (lower-case) in any letter case (ASCII letters only).
bool IsSwitch(const std::string& arg, std::string_view name);

// nullopt when neither dump switch is present (start-up goes on); otherwise the exit status.
std::optional<int> RunDumpMode(const std::vector<std::string>& args);

// nullopt when the check switch is absent; otherwise the exit status, having written the
// warnings to out and load failures to err.
std::optional<int> RunCheckMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// A further headless mode of the program (the table mode): nullopt when its switch is
// absent, otherwise the exit status, having written to out and err.
using FurtherMode = std::optional<int> (*)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Returns only when neither switch is present (nor further's, looked for last); otherwise
// ends the process with the status.
void CheckCommandLine(int argc, char** argv, FurtherMode further = nullptr);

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
