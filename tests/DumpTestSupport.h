#pragma once

// Helpers shared by the dump suites.

#include "JsonCheck.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/wait.h>

namespace test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the file is strict JSON followed by the dump's closing CR LF; bytes
// 0x80..0xFF are allowed inside strings, as the dump writes names byte for byte.
inline bool IsStrictJson(const std::string& path) {
    const std::string text = ReadText(path);
    std::string_view json = text;
    if (json.size() < 2 || json.substr(json.size() - 2) != "\r\n") return false;
    json.remove_suffix(2);
    return ::IsStrictJson(json);
}

// One run of an executable with the arguments (already shell-safe), both streams captured
// through files in the scratch folder.
struct RunResult {
    int status = -1;
    std::string out, err;
};

inline RunResult RunProgram(const std::string& exe, const std::string& args, const std::string& scratch) {
    const std::string outFile = scratch + "/stdout", errFile = scratch + "/stderr";
    const std::string cmd = "'" + exe + "' " + args + " >'" + outFile + "' 2>'" + errFile + "'";
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadText(outFile);
    r.err = ReadText(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return r;
}

}  // namespace test
