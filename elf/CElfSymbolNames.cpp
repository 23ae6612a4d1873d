#include <kestrix/CElfSymbolNames.h>

#include <kestrix/CElfEditor.h>
#include "CElfFile.h"
#include "CElfReader.h"
#include "CElfStringTable.h"
#include "SymbolKinds.h"

#include <exception>
#include <memory>

namespace kestrix {

void CElfSymbolNames::LoadFromSection(const CElfEditor& parent, const std::string& secName) {
    std::shared_ptr<CElfSection> sec;
    if (!parent.isLoaded || !parent.getSection(secName, sec)) return;
    CElfSymbols::Layout layout;
    if (!CElfSymbols::TableLayout(parent, *sec, layout)) return;
    try {
        CElfFile file;
        std::unique_ptr<CElfReader> reader = parent.OpenReader(file);
        // With no count of names to measure, the string table is read without a zero index,
        // and mapped rather than copied: it is read once, as the names are visited.
        table_.ReadStringTable(parent, *sec, *reader, 0, true);
        if (!table_.names_) return;
        const size_t entries = static_cast<size_t>(CElfSymbols::ReadableEntries(layout));
        imports_.reserve(entries);
        exports_.reserve(entries);
        // One block of entries at a time; the kinds are those of SymbolKinds::IsImport and
        // IsExport, whose name test waits for the visit.
        CElfSymbols::SymbolList block;
        CElfSymbols::ReadEntries(layout, *reader, block, [&](size_t) {
            for (const CElfSymbol& sym : block) {
                if (SymbolKinds::IsImportKind(sym))
                    imports_.push_back(static_cast<uint32_t>(sym.st_name));
                else if (SymbolKinds::IsExportKind(sym))
                    exports_.push_back(static_cast<uint32_t>(sym.st_name));
            }
            block.clear();
        }, true);
        file.Close();
    } catch (const std::exception&) {
        // What was read so far stays.
    }
}

// The names lie all over the string table: each is fetched from memory a few entries ahead
// of its measuring. A name is what CElfSymbols::ResolveNames finds: st_name (unsigned) at
// or past the part of the table held gives none. It is measured by a plain scan, which
// costs no more than the visit's reading of it.
void CElfSymbolNames::Visit(const std::vector<uint32_t>& list, Visitor visit, void* context) const {
    const CElfStringTable* names = table_.names_.get();
    if (!names) return;
    constexpr size_t kAhead = 8;
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) names->Prefetch(list[i + kAhead]);
        const std::string_view name = names->ScanAt(list[i]);
        if (!name.empty()) visit(context, name);
    }
}

}  // namespace kestrix
