#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrix {

class CElfEditor;
class CElfStringTable;

// The names of the imports and exports of a symbol table, read without keeping its
// entries: exactly the names of CElfSymbols' Imports and Exports, in the same order, for
// a host that only lists them. Each entry is looked at once as it is read and only its
// name's position is kept; a name is measured when it is visited, so no index of the
// string table is built. The JSON dump lists ".dynsym" this way.
class CElfSymbolNames {
public:
    CElfSymbolNames();
    ~CElfSymbolNames();
    CElfSymbolNames(const CElfSymbolNames&) = delete;
    CElfSymbolNames& operator=(const CElfSymbolNames&) = delete;

    // Reads the table held in the section named secName of a loaded document; nothing
    // when there is none. What is read before a failure part-way stays.
    void LoadFromSection(const CElfEditor& parent, const std::string& secName);

    // Calls f(name) for each import, or each export, in table order. The names are views
    // into the table's string table, which lives as long as this object.
    template <class F>
    void ForEachImport(F&& f) const {
        VisitMeasured(ImportOffsets(), f);
    }
    template <class F>
    void ForEachExport(F&& f) const {
        VisitMeasured(ExportOffsets(), f);
    }
    // The same lists unmeasured, for a host that copies each name as it measures it: the
    // st_name of each import, or export, and the part of the string table held. A name
    // starts at its offset and ends before its first zero byte or at the end of Strings; an
    // offset at or past that end, or at a zero byte, gives no name (CElfSymbols::NameOf).
    std::span<const uint32_t> ImportOffsets() const { return {imports_.at.get(), imports_.size}; }
    std::span<const uint32_t> ExportOffsets() const { return {exports_.at.get(), exports_.size}; }
    std::string_view Strings() const;
    // Empty when the table was read to its end; else why the reading stopped, and where.
    const std::string& Stopped() const { return stopped_; }

private:
    // The st_name of each entry that is an import, or an export, once it has a name; the
    // array is left uninitialised past size.
    struct NameList {
        std::unique_ptr<uint32_t[]> at;
        size_t size = 0;
    };
    template <class F>
    void VisitMeasured(std::span<const uint32_t> offsets, F& f) const {
        const std::string_view strings = Strings();
        for (const uint32_t at : offsets)
            if (at < strings.size() && strings[at] != 0) {
                const std::string_view rest = strings.substr(at);
                f(rest.substr(0, strnlen(rest.data(), rest.size())));
            }
    }

    std::shared_ptr<const CElfStringTable> strings_;
    NameList imports_, exports_;
    std::string stopped_;
};

}  // namespace kestrix
