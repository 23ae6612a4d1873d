#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfReader;

// The decoded dynamic table: needed libraries, shared-object name, search paths and
// whether the code needs text relocations. Found through the PT_DYNAMIC program header.
class CElfDynamic {
public:
    std::vector<std::string> NeededLibs;
    std::string SoName;
    std::string RPath;
    std::string RunPath;
    bool HasDynamic = false;
    bool TextRel = false;

    // The longest name read: longer strings are cut after this many characters.
    static constexpr size_t kMaxName = 4097;

    // Decodes the dynamic table of the document. Reports nothing; on a failure part-way
    // the fields keep what was set.
    void LoadDynamic(const CElfEditor& parent);
    std::string Report() const;

private:
    // The string at offset, at most maxLen bytes, ending at a zero byte or the end of the file.
    static std::string ReadStringAt(CElfReader& reader, int32_t offset, size_t maxLen);
};

}  // namespace kestrix
