// The three symbol views: the imports and exports of .dynsym and the full .symtab, one row
// per symbol; names show demangled while the viewer asks for it.
#include "CSymbolRows.h"
#include "CView.h"
#include "CViewTable.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

#include <string>

namespace kestrix::view {

namespace {

using F = SymbolField;
constexpr ColumnKind N = ColumnKind::Number, T = ColumnKind::Text;

constexpr SymbolColumn kImportColumns[] = {{{"Bind", T}, F::Bind}, {{"Type", T}, F::Type}, {{"Name", T}, F::Name}};
constexpr SymbolColumn kExportColumns[] = {{{"Value", N}, F::Value}, {{"Type", T}, F::Type}, {{"Name", T}, F::Name}};
constexpr SymbolColumn kSymbolColumns[] = {{{"#", N}, F::Index},   {{"Value", N}, F::Value}, {{"Size", N}, F::Size},
                                           {{"Bind", T}, F::Bind}, {{"Type", T}, F::Type},   {{"Shndx", N}, F::Shndx},
                                           {{"Name", T}, F::Name}};

// The .symtab of the installed debug file of a file without one, kept alive with the debug
// file; null when the file has its own .symtab or no debug file is found. path receives where
// the symbols are read from.
std::shared_ptr<const CElfSymbols> DebugFileSymbols(CElfEditor& doc, std::string& path) {
    std::shared_ptr<CElfSection> own;
    if (doc.getSection(".symtab", own) && own->sh_type != elf::SHT_NOBITS) return nullptr;
    const std::shared_ptr<CElfDebugFiles> debug = doc.DebugFiles();
    if (!debug) return nullptr;
    path = debug->BuildIdFound ? debug->BuildIdPath : debug->CrcMatches ? debug->LinkPath : std::string();
    if (path.empty()) return nullptr;
    auto debugDoc = std::make_shared<CElfEditor>();
    if (!debugDoc->LoadFile(path)) return nullptr;
    std::shared_ptr<CElfSymbols> syms = debugDoc->SymbolsAll();
    if (!syms || syms->All.empty()) return nullptr;
    return std::shared_ptr<const CElfSymbols>(debugDoc, syms.get());
}

// The rows of one symbol view, or its placeholder row when it has no symbols. A file whose
// .symtab was stripped shows the one of its debug file when that is installed.
template <const auto& Columns, CSymbolRows::Pick Pick>
CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext& context) {
    table.SetColumns(Columns);
    std::shared_ptr<const CElfSymbols> syms = Pick == CSymbolRows::Pick::All ? doc->SymbolsAll() : doc->Symbols();
    if (Pick == CSymbolRows::Pick::All && (!syms || syms->All.empty())) {
        std::string path;
        if (auto debugSyms = DebugFileSymbols(*doc, path)) {
            syms = std::move(debugSyms);
            table.SetLastCaption("Name (read from the debug file " + path + ")");
        }
    }
    auto rows = std::make_shared<CSymbolRows>(syms, Columns, Pick);
    if (rows->Count() == 0) {
        std::vector<std::string> none(std::size(Columns));
        none.front() = "(none)";
        none.back() = Pick == CSymbolRows::Pick::Imports   ? "no .dynsym imports"
                      : Pick == CSymbolRows::Pick::Exports ? "no .dynsym exports"
                                                           : ".symtab stripped";
        table.AddRow(std::move(none));
        return {};
    }
    if (context.demangled) rows->SetDemangled(context.demangled(syms));
    table.AddBlock(rows);
    return {true, std::move(rows)};
}

}  // namespace

extern const CView kImportsView{"Imports (.dynsym)", CElfWarning::Subject::Symbol,
                                Fill<kImportColumns, CSymbolRows::Pick::Imports>};
extern const CView kExportsView{"Exports (.dynsym)", CElfWarning::Subject::Symbol,
                                Fill<kExportColumns, CSymbolRows::Pick::Exports>};
extern const CView kSymbolsView{"Symbols (.symtab)", CElfWarning::Subject::Symbol,
                                Fill<kSymbolColumns, CSymbolRows::Pick::All>};

}  // namespace kestrix::view
