// The "Symbol versions" view: each .dynsym entry with its version, whether that version is
// hidden (not the default one of the name) and, for a needed version, its library. Rows are
// made when asked, so a table of millions of entries stores no text.
#include "CDemangledNames.h"
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modViewText.h"

#include <kestrix/CElfEditor.h>

#include <algorithm>

namespace kestrix::view {

namespace {

struct SymbolVersionRow {
    size_t index;
    std::string_view name;
    CElfSymbolVersion version;
};

std::string_view VersionName(const CElfSymbolVersion& v) {
    if (v.index == CElfVersions::VER_NDX_LOCAL) return "*local*";
    if (v.index == CElfVersions::VER_NDX_GLOBAL) return "*global*";
    return v.name;
}

constexpr Column<SymbolVersionRow> kColumns[] = {
    {{"#", ColumnKind::Number}, [](const SymbolVersionRow& r) { return std::to_string(r.index); },
     [](const SymbolVersionRow& r) { return SignedKey(static_cast<int64_t>(r.index)); }},
    {{"Name"}, [](const SymbolVersionRow& r) { return std::string(r.name); }, nullptr,
     [](const SymbolVersionRow& r) { return r.name; }},
    {{"Version"}, [](const SymbolVersionRow& r) { return std::string(VersionName(r.version)); }, nullptr,
     [](const SymbolVersionRow& r) { return VersionName(r.version); }},
    {{"Index", ColumnKind::Number}, [](const SymbolVersionRow& r) { return std::to_string(r.version.index); },
     [](const SymbolVersionRow& r) { return SignedKey(r.version.index); }},
    {{"Hidden"}, [](const SymbolVersionRow& r) { return std::string(r.version.hidden ? "hidden" : ""); }},
    {{"Library"}, [](const SymbolVersionRow& r) { return std::string(r.version.file); }, nullptr,
     [](const SymbolVersionRow& r) { return r.version.file; }},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext& context) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfVersions> ver = doc->Versions();
    std::shared_ptr<const CElfSymbols> dynsym = doc->Symbols();
    // Without .dynsym (no section headers) the entries are numbered only.
    const size_t count = ver->Versym.empty() ? 0 : std::max(ver->Versym.size(), dynsym->All.size());
    if (count == 0) {
        table.AddRow({"(none)", "", "", "", "", "no symbol version table"});
        return {};
    }
    // The demangled names, while the viewer shows them, live as long as the rows.
    std::shared_ptr<const CDemangledNames> names = context.demangled ? context.demangled(dynsym) : nullptr;
    const auto row = [ver, dynsym, names](size_t i) {
        if (i >= dynsym->All.size()) return SymbolVersionRow{i, std::string_view(), ver->OfSymbol(i)};
        const std::string_view raw = dynsym->NameOf(dynsym->All[i]);
        const std::string_view name = modViewText::ShownName(names ? names->Name(i, raw) : raw);
        return SymbolVersionRow{i, name, ver->OfSymbol(i)};
    };
    table.AddBlock(RecordRows(kColumns, IndexRecords(count, row)));
    return {true, nullptr};
}

}  // namespace

extern const CView kSymbolVersionsView{"Symbol versions", CElfWarning::Subject::File, Fill};

}  // namespace kestrix::view
