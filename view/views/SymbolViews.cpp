// The three symbol views: the imports and exports of .dynsym and the full .symtab, one row
// per symbol; names show demangled while the viewer asks for it.
#include "CSymbolRows.h"
#include "CView.h"
#include "CViewTable.h"

#include <kestrix/CElfEditor.h>

namespace kestrix::view {

namespace {

using F = SymbolField;
constexpr ColumnKind N = ColumnKind::Number, T = ColumnKind::Text;

constexpr SymbolColumn kImportColumns[] = {{{"Bind", T}, F::Bind}, {{"Type", T}, F::Type}, {{"Name", T}, F::Name}};
constexpr SymbolColumn kExportColumns[] = {{{"Value", N}, F::Value}, {{"Type", T}, F::Type}, {{"Name", T}, F::Name}};
constexpr SymbolColumn kSymbolColumns[] = {{{"#", N}, F::Index},   {{"Value", N}, F::Value}, {{"Size", N}, F::Size},
                                           {{"Bind", T}, F::Bind}, {{"Type", T}, F::Type},   {{"Shndx", N}, F::Shndx},
                                           {{"Name", T}, F::Name}};

// The rows of one symbol view, or its placeholder row when it has no symbols.
template <const auto& Columns, CSymbolRows::Pick Pick>
CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext& context) {
    table.SetColumns(Columns);
    std::shared_ptr<const CElfSymbols> syms = Pick == CSymbolRows::Pick::All ? doc->SymbolsAll() : doc->Symbols();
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
