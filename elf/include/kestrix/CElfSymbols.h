#pragma once

#include <kestrix/CElfSymbol.h>
#include <kestrix/CElfWarning.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfStringTable;
class CElfSymbolDecoder;

// One symbol table read from a named section: every entry in table order, with the
// imports and exports picked out. The lists are ranges over the table's own storage:
// Imports and Exports point into All (the same objects, not copies), so the table is
// neither copied nor moved; documents hold it by shared_ptr. The linked string table is
// kept as one block and every name is a view into it.
class CElfSymbols {
public:
    // Every entry, in table order.
    using SymbolList = std::span<const CElfSymbol>;
    // Entries of All picked out, in table order.
    using SymbolRefs = std::span<const CElfSymbol* const>;

    SymbolList All;
    SymbolRefs Imports;
    SymbolRefs Exports;
    std::string Source;
    bool Loaded = false;
    // What is wrong with the table, found while reading it: its entry size, entries cut by
    // the end of the file, the 32-bit range or the entry cap, its string table, names
    // past the string table's end. The document adds them to its own warnings.
    std::vector<CElfWarning> Warnings;

    // The most entries a table may have to be read at all.
    static constexpr int32_t kMaxSymbols = 2000000;
    // The most symbols of one table listed with a name past the string table's end; one
    // more warning counts the rest, so a hostile table gives a bounded list.
    static constexpr size_t kMaxNameWarnings = 100;

    CElfSymbols();
    ~CElfSymbols();
    CElfSymbols(const CElfSymbols&) = delete;
    CElfSymbols& operator=(const CElfSymbols&) = delete;

    // Reads the table held in the section named secName of the document. Records no messages
    // (what is wrong with the table goes to Warnings); on a failure part-way the entries read
    // so far stay and Loaded stays false.
    void LoadFromSection(const CElfEditor& parent, const std::string& secName);
    std::vector<std::string> ImportNames() const;
    std::vector<std::string> ExportNames() const;
    std::string Report() const;

    // The name of a symbol of this table, as a view into its string table that lives as
    // long as the table; empty for a symbol without a name. Inline, as every view of a
    // table of millions of names asks for each of them.
    std::string_view NameOf(const CElfSymbol& sym) const {
        const uint64_t at = static_cast<uint32_t>(sym.st_name);
        if (sym.nameLen == 0 || at > nameHeld_ || sym.nameLen > nameHeld_ - at) return {};
        return {nameBytes_ + at, sym.nameLen};
    }
    // The same name as a text of its own.
    std::string symName(const CElfSymbol& sym) const { return std::string(NameOf(sym)); }

private:
    // The lists behind All, Imports and Exports (SymbolStorage.h).
    struct Storage;
    // Reads the string table and the entries (decoder.Entries() of them), one after the
    // other or side by side; false when the table was cut short.
    bool ReadInTurn(const CElfSymbolDecoder& decoder, size_t entries);
    bool ReadConcurrently(const CElfSymbolDecoder& decoder, size_t entries);
    // Takes the string table as decoder reads it, with a zero index for count names.
    void TakeStringTable(const CElfSymbolDecoder& decoder, int64_t count);
    // Sizes Imports and Exports so that the next entries can all be picked.
    void MakeRoomForPicks(size_t entries);
    // Sets the name length of the entries of All from position first on, and picks their
    // imports and exports.
    void ResolveNames(size_t first);
    // Ends the lists of imports and exports at the entries picked, and points All,
    // Imports and Exports at the lists.
    void PickImportsAndExports();

    std::unique_ptr<Storage> store_;
    std::shared_ptr<CElfStringTable> names_;
    // The part of that table held in memory, for NameOf.
    const char* nameBytes_ = nullptr;
    uint64_t nameHeld_ = 0;
    // The table and its string table as warnings name them, and how many names lay past
    // the string table's end.
    std::string where_, namesWhere_;
    size_t badNames_ = 0;
    // The imports and exports picked so far.
    size_t imports_ = 0, exports_ = 0;
    bool checkNames_ = true;  // false when the entries are no table's bytes
};

}  // namespace kestrix
