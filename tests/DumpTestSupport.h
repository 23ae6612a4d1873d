#pragma once

// Helpers shared by the dump suites.

#include "JsonCheck.h"

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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

}  // namespace test
