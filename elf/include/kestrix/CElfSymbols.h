#pragma once

#include <kestrix/CElfSymbol.h>

#include <string>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfStringTable;

// One symbol table read from a named section: every entry in table order, with the
// imports and exports picked out. Imports and Exports point into All (the same objects,
// not copies), so the table is neither copied nor moved; documents hold it by shared_ptr.
class CElfSymbols {
public:
    std::vector<CElfSymbol> All;
    std::vector<CElfSymbol*> Imports;
    std::vector<CElfSymbol*> Exports;
    std::string Source;
    bool Loaded = false;

    // The most entries a table may have to be read at all.
    static constexpr int32_t kMaxSymbols = 2000000;

    CElfSymbols() = default;
    CElfSymbols(const CElfSymbols&) = delete;
    CElfSymbols& operator=(const CElfSymbols&) = delete;

    // Reads the table held in the section named secName of the document. Reports nothing;
    // on a failure part-way the entries read so far stay and Loaded stays false.
    void LoadFromSection(const CElfEditor& parent, const std::string& secName);
    std::vector<std::string> ImportNames() const;
    std::vector<std::string> ExportNames() const;
    std::string Report() const;

private:
    static std::string StrFromTable(const CElfStringTable& table, int32_t offset, size_t maxLen);
};

}  // namespace kestrix
