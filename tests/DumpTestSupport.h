#pragma once

// Helpers shared by the dump suites.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when a strict JSON parser accepts the file (bytes 0x80..0xFF read as Latin-1).
inline bool IsStrictJson(const std::string& path) {
    const std::string cmd =
        "python3 -c 'import json,sys; json.loads(open(sys.argv[1],\"rb\").read().decode(\"latin-1\"))' '" + path +
        "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace test
