#pragma once

// Real-world checks: the system's ELF files of every class and byte order, and running
// readelf on them and splitting what it prints.

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct SystemFile {
    const char* path;
    bool is64, le;
};

// One file of each class and byte order (two of ELF32 LE); any may be absent.
extern const std::vector<SystemFile> kSystemFiles;
// A test name for the file: its path with every other character than letters and digits as "_".
std::string SystemFileName(const SystemFile& file);
// The paths of libLLVM-15 and of kSystemFiles that are present, in that order.
std::vector<std::string> PresentLibraries();
// Whether path names an existing file.
bool Present(const char* path);

// Everything the command writes to its standard output; "" when it cannot be started.
std::string RunCommand(const std::string& cmd);
// readelf's report of path with the given options in wide form, in the C locale.
std::string Readelf(const std::string& options, const std::string& path);
// Whether readelf can be run.
bool HaveReadelf();
std::vector<std::string> Lines(const std::string& text);
// The blank-separated words of a line.
std::vector<std::string> Tokens(const std::string& line);
// A hexadecimal number, with or without "0x".
uint64_t Hex(const std::string& s);

}  // namespace test
