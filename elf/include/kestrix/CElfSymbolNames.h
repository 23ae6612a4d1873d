#pragma once

#include <kestrix/CElfSymbols.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kestrix {

class CElfEditor;

// The names of the imports and exports of a symbol table, read without keeping its
// entries: exactly the names of CElfSymbols' Imports and Exports, in the same order, for
// a host that only lists them. Each entry is looked at once as it is read and only its
// name's position is kept; a name is measured when it is visited, so no index of the
// string table is built. The JSON dump lists ".dynsym" this way.
class CElfSymbolNames {
public:
    CElfSymbolNames() = default;
    CElfSymbolNames(const CElfSymbolNames&) = delete;
    CElfSymbolNames& operator=(const CElfSymbolNames&) = delete;

    // Reads the table held in the section named secName of a loaded document; nothing
    // when there is none. What is read before a failure part-way stays.
    void LoadFromSection(const CElfEditor& parent, const std::string& secName);

    // Calls f(name) for each import, or each export, in table order. The names are views
    // into the table's string table, which lives as long as this object.
    template <class F>
    void ForEachImport(F&& f) const {
        VisitMeasured(imports_, f);
    }
    template <class F>
    void ForEachExport(F&& f) const {
        VisitMeasured(exports_, f);
    }
    // The same names unmeasured, for a host that copies each name as it measures it:
    // f(start, room) for a name that starts at start and ends before its first zero byte
    // or after room bytes, whichever comes first; the first byte is never zero.
    template <class F>
    void ForEachImportStart(F&& f) const {
        Visit(imports_, f);
    }
    template <class F>
    void ForEachExportStart(F&& f) const {
        Visit(exports_, f);
    }

private:
    // The st_name of each entry that is an import, or an export, once it has a name; the
    // array is left uninitialised past size.
    struct NameList {
        std::unique_ptr<uint32_t[]> at;
        size_t size = 0;
    };
    // Calls f(start, room) for the named entries of a list, inline, as a list holds tens of
    // thousands. The names lie all over the string table: each is fetched from memory a few
    // entries ahead of its visit. A name is what CElfSymbols::ResolveNames finds: st_name
    // (unsigned) at or past the part of the table held gives none, and so does a zero byte
    // there.
    template <class F>
    void Visit(const NameList& list, F&& f) const {
        const char* const chars = table_.nameBytes_;
        const uint64_t held = table_.nameHeld_;
        if (!chars) return;
        constexpr size_t kAhead = 8;
        const uint32_t* const offsets = list.at.get();
        const size_t n = list.size;
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n && offsets[i + kAhead] < held) __builtin_prefetch(chars + offsets[i + kAhead]);
            const uint64_t at = offsets[i];
            if (at < held && chars[at] != 0) f(chars + at, static_cast<size_t>(held - at));
        }
    }
    // Visit with f(name), each name measured.
    template <class F>
    void VisitMeasured(const NameList& list, F& f) const {
        Visit(list, [&](const char* start, size_t room) { f(std::string_view(start, strnlen(start, room))); });
    }

    CElfSymbols table_;  // runs the decoding steps and keeps the string table
    NameList imports_, exports_;
};

}  // namespace kestrix
