#pragma once

#include <kestrix/CElfWarning.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfNotes;

// Where the separate debug information of the file is installed, if it is: the file the
// build ID names under the debug root (ROOT/.build-id/xx/rest.debug), and the file
// .gnu_debuglink names, looked for beside the file, in its .debug folder and under the debug
// root, with its CRC-32 compared to the one the link holds.
class CElfDebugFiles {
public:
    std::string BuildIdPath;   // "" when the file has no build ID
    bool BuildIdFound = false;

    bool HasDebugLink = false;
    std::string LinkName;
    uint32_t LinkCrc = 0;              // the CRC the link holds
    std::vector<std::string> Searched; // the places tried, in order
    std::string LinkPath;              // the first place holding the file; "" when none does
    uint32_t FoundCrc = 0;             // that file's CRC-32
    bool CrcMatches = false;
    // A linked file whose CRC does not match.
    std::vector<CElfWarning> Warnings;

    static constexpr const char* kDebugRoot = "/usr/lib/debug";

    void Load(const CElfEditor& doc, const CElfNotes& notes, const std::string& debugRoot = kDebugRoot);
    // The CRC-32 (the polynomial of zlib and .gnu_debuglink) of bytes, continuing crc.
    static uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t n);
    // The CRC-32 of a whole file; false when it cannot be read.
    static bool FileCrc32(const std::string& path, uint32_t& crc);
};

}  // namespace kestrix
