#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

class CElfDependencies;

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

// nullopt when -deps is absent; otherwise the exit status of
//   kestrix -deps FILE [--sysroot DIR] [--library-path DIRS] [--library-path-from-env]
// which prints the libraries FILE needs as the dynamic loader would find them (a tree, each
// with the path and the rule that chose it, or every path tried), then the imports no
// library defines and the versions missing: 0 when it would load, 1 when not, 2 when the
// file cannot be read. The file is only read, never run or mapped executable.
std::optional<int> RunDepsMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// The same on stdout and stderr, handing the result to keep so that a caller about to end
// the process need not tear it down.
std::optional<int> RunDepsModeKept(const std::vector<std::string>& args, std::unique_ptr<CElfDependencies>* keep);

// nullopt when -security is absent; otherwise the exit status of
//   kestrix -security FILE [--json]
// which prints FILE's hardening properties one a line (verdict, reason, deciding record), or
// one JSON object: 0 when none is weak, 1 when one is (executable stack, a writable and
// executable segment, no RELRO, text relocations, a risky RPATH or RUNPATH), 2 when FILE
// cannot be read.
std::optional<int> RunSecurityMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// nullopt when -scan is absent; otherwise the exit status of
//   kestrix -scan PATH... [--jobs N] [--json] [--deps]
// which walks the files and folders (links to folders not followed), and for each ELF file
// prints its kind, its problem count (as -check), its verdicts and with --deps whether it
// would load: a table, or one JSON object a line; then a summary. 0 when no file is weak,
// unreadable or would not load, 1 otherwise, 2 for a bad command line.
std::optional<int> RunScanMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// A further headless mode of the program (the table mode): nullopt when its switch is
// absent, otherwise the exit status, having written to out and err.
using FurtherMode = std::optional<int> (*)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Returns only when no switch is present (nor further's, looked for last); otherwise
// ends the process with the status. For the program's own entry: its dump mode, unlike
// RunDumpMode, reads .dynsym's names through a memory map and installs a SIGBUS handler
// for it (EnableMappedReads); its -deps, unlike RunDepsMode, reads the tables of the tree
// through such maps too.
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
