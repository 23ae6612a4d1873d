/*
 * Finds the ELF files installed on the machine that runs the tests, and runs shell commands whose
 * output is split into lines, words and numbers. Absent files and commands that fail give shorter
 * or empty results, not errors.
 */
#include "SystemFiles.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>

#include <sys/stat.h>

namespace test {

const std::vector<SystemFile> kSystemFiles = {
    {"/usr/bin/ls", true, true},
    {"/usr/arm-linux-gnueabihf/lib/libc.so.6", false, true},
    {"/usr/powerpc-linux-gnu/lib/libc.so.6", false, false},
    {"/usr/s390x-linux-gnu/lib/libc.so.6", true, false},
    {"/usr/i686-linux-gnu/lib/libc.so.6", false, true},
};

std::vector<std::string> PresentLibraries() {
    std::vector<std::string> out;
    if (Present("/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1")) out.push_back("/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1");
    for (const SystemFile& f : kSystemFiles)
        if (Present(f.path)) out.push_back(f.path);
    return out;
}

std::string SystemFileName(const SystemFile& file) {
    std::string out;
    for (const char* p = file.path; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

bool Present(const char* path) {
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    struct stat st {};
    return ::stat(path, &st) == 0;
}

std::string RunCommand(const std::string& cmd) {
    std::string out;
    // The deleter closes the pipe on return and waits for the command. Its exit status is dropped,
    // so a failed command shows only in what it printed.
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

std::string Readelf(const std::string& options, const std::string& path) {
    // The path stands in single quotes for the shell, so it must not contain one itself.
    return RunCommand("LC_ALL=C readelf " + options + " -W '" + path + "' 2>/dev/null");
}

bool HaveReadelf() { return !RunCommand("command -v readelf").empty(); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A newline at the end adds no empty line: "a\nb\n" gives two lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// Stops at the first character that is no hex digit and throws std::invalid_argument when there is
// none at the start.
uint64_t Hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

}  // namespace test
