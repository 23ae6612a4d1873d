#pragma once
// The fuzz targets' scratch folder (one per process, under /tmp) and the writing of an input
// into a file there.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace kestrix::fuzz {

inline std::string ScratchPath(const char* what) {
    static const std::string dir = [] {
        std::string t = "/tmp/kestrix-fuzz-XXXXXX";
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    return dir + "/" + what;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace kestrix::fuzz
