// The "Versions" view: first, per needed library and version family, the highest version its
// .dynsym entries need and which entries need it ("libc.so.6 needs GLIBC_2.34 because of pthread_create, ..."); then
// one row per needed library and version, then the versions the file defines. The detail
// lists the symbols of the selected version.
#include "CDemangledNames.h"
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modDecoded.h"
#include "modViewText.h"

#include <kestrix/CElfEditor.h>

#include <memory>
#include <vector>

namespace kestrix::view {

namespace {

// One row of the table, whichever of the three kinds it is. library and version are views into
// text the version tables and .dynsym own, so a row must not outlive those objects; summary owns
// its text.
struct VersionRow {
    const char* kind;  // "highest", "needed", "defined"
    std::string_view library, version;
    uint16_t index = 0, flags = 0;
    uint32_t hash = 0, symbols = 0;
    std::string summary;
};

// The most import names the first rows spell out; the detail lists them all.
constexpr size_t kNamedImports = 10;

// Joins the names of the set bits with " | ": 0 gives "none", and BASE and WEAK together give
// "BASE | WEAK".
std::string FlagNames(uint16_t flags) {
    if (flags == 0) return "none";
    std::string out;
    const std::pair<uint16_t, const char*> names[] = {{CElfVersions::VER_FLG_BASE, "BASE"},
                                                      {CElfVersions::VER_FLG_WEAK, "WEAK"},
                                                      {CElfVersions::VER_FLG_INFO, "INFO"}};
    for (const auto& [bit, name] : names)
        if (flags & bit) out.append(out.empty() ? "" : " | ").append(name);
    // Bits without a name are kept and appended as one hex number, so an unexpected flag still
    // shows.
    const uint16_t rest =
        flags & ~(CElfVersions::VER_FLG_BASE | CElfVersions::VER_FLG_WEAK | CElfVersions::VER_FLG_INFO);
    if (rest) out.append(out.empty() ? "" : " | ").append(modViewText::HexText(U64Value::Of(rest)));
    return out;
}

// How many .dynsym entries use each version index.
std::vector<uint32_t> UsesByIndex(const CElfVersions& ver) {
    std::vector<uint32_t> uses;
    for (const uint16_t v : ver.Versym) {
        // The top bit of a version entry marks it hidden and is not part of the index: 0x8002 and
        // 0x0002 both count under index 2.
        const uint16_t i = v & 0x7FFF;
        // The vector grows to the largest index seen, at most 0x8000 elements; with no entries it
        // stays empty.
        if (i >= uses.size()) uses.resize(i + 1u);
        ++uses[i];
    }
    return uses;
}

// names, when given, are .dynsym's names as shown demangled.
std::vector<VersionRow> Rows(const CElfVersions& ver, const CElfSymbols& dynsym, const CDemangledNames* names = nullptr) {
    std::vector<VersionRow> rows;
    const std::vector<uint32_t> uses = UsesByIndex(ver);
    // An index past the end of uses is one that no .dynsym entry has, so it counts 0 rather than
    // reading out of bounds.
    const auto used = [&](uint16_t index) { return (index & 0x7FFF) < uses.size() ? uses[index & 0x7FFF] : 0u; };
    for (const CElfVersions::LibraryNeed& lib : ver.Needed(dynsym)) {
        // Index, flags and hash start at 0 and are filled in below from the need record with the
        // same library and version; a library without a version keeps the zeros.
        VersionRow r{"highest", lib.file, lib.version, 0, 0, 0, 0, {}};
        for (const CElfVerneed& n : ver.Needs)
            for (const CElfVernaux& a : ver.AuxesOf(n))
                if (n.file == lib.file && a.name == lib.version && !lib.version.empty())
                    r.index = a.vna_other, r.flags = a.vna_flags, r.hash = a.vna_hash;
        // Counts the imports listed for this library, whereas the "needed" and "defined" rows
        // count .dynsym entries by version index.
        r.symbols = static_cast<uint32_t>(lib.symbols.size());
        if (lib.version.empty()) {
            r.summary = std::string(lib.file) + ": no import needs a version of it";
        } else {
            r.summary = std::string(lib.file) + " needs " + std::string(lib.version) + " because of ";
            // lib.symbols holds positions in .dynsym. With 13 of them, ten names are written,
            // followed by " and 3 more".
            for (size_t k = 0; k < lib.symbols.size() && k < kNamedImports; ++k) {
                const size_t i = lib.symbols[k];
                const std::string_view raw = dynsym.NameOf(dynsym.All[i]);
                r.summary.append(k ? ", " : "").append(modViewText::ShownName(names ? names->Name(i, raw) : raw));
            }
            if (lib.symbols.size() > kNamedImports)
                r.summary.append(" and " + std::to_string(lib.symbols.size() - kNamedImports) + " more");
        }
        rows.push_back(std::move(r));
    }
    for (const CElfVerneed& n : ver.Needs)
        for (const CElfVernaux& a : ver.AuxesOf(n))
            rows.push_back({"needed", n.file, a.name, a.vna_other, a.vna_flags, a.vna_hash, used(a.vna_other), {}});
    for (const CElfVerdef& d : ver.Defs) {
        // library stays empty for a defined version, which Detail reads as "defined here".
        VersionRow r{"defined", {}, d.name, d.vd_ndx, d.vd_flags, d.vd_hash, used(d.vd_ndx), {}};
        if (d.vd_flags & CElfVersions::VER_FLG_BASE) r.summary = "the file's own name";
        // Parents A and B give "parent A, B"; after the text of a BASE entry they follow a comma
        // instead.
        for (const std::string_view p : ver.ParentsOf(d))
            r.summary.append(r.summary.empty() ? "parent " : ", ").append(p);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string Number(uint64_t v) { return std::to_string(v); }

// Each column gives its text, then optionally a numeric key, then a view of the text; nullptr
// skips the key where only the view is given.
constexpr Column<VersionRow> kColumns[] = {
    {{"Kind"}, [](const VersionRow& r) { return std::string(r.kind); }},
    {{"Library"}, [](const VersionRow& r) { return std::string(r.library); }, nullptr,
     [](const VersionRow& r) { return r.library; }},
    {{"Version"}, [](const VersionRow& r) { return std::string(r.version); }, nullptr,
     [](const VersionRow& r) { return r.version; }},
    {{"Index", ColumnKind::Number}, [](const VersionRow& r) { return Number(r.index); },
     [](const VersionRow& r) { return SignedKey(r.index); }},
    {{"Hash", ColumnKind::Number}, [](const VersionRow& r) { return modViewText::HexText(U64Value::Of(r.hash)); },
     [](const VersionRow& r) { return uint64_t{r.hash}; }},
    {{"Flags"}, [](const VersionRow& r) { return FlagNames(r.flags); }},
    {{"Symbols", ColumnKind::Number}, [](const VersionRow& r) { return Number(r.symbols); },
     [](const VersionRow& r) { return SignedKey(r.symbols); }},
    {{"Summary"}, [](const VersionRow& r) { return r.summary; }},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext& context) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfVersions> ver = doc->Versions();
    std::shared_ptr<const CElfSymbols> dynsym = doc->Symbols();
    // Needed only while Rows runs: the summaries copy the names, so the row function below does
    // not hold this object.
    const std::shared_ptr<const CDemangledNames> names = context.demangled ? context.demangled(dynsym) : nullptr;
    auto rows = std::make_shared<const std::vector<VersionRow>>(Rows(*ver, *dynsym, names.get()));
    if (rows->empty()) {
        table.AddRow({"(none)", "", "", "", "", "", "", "no symbol version tables"});
        return {};
    }
    // The rows view names the version tables and .dynsym hold: both stay alive with them.
    const auto row = [rows, ver, dynsym](size_t i) { return (*rows)[i]; };
    table.AddBlock(RecordRows(kColumns, IndexRecords(rows->size(), row)));
    return {true, nullptr};
}

// The symbols of the row's version, in .dynsym order; hidden ones marked.
std::string Detail(const CElfEditor& doc, size_t row) {
    const auto ver = modDecoded::Versions(doc);
    const auto dynsym = modDecoded::DynamicSymbols(doc);
    if (!ver || !dynsym) return {};
    // Rows are rebuilt in the same order as in Fill, so the row number picks the same record.
    // Passing no demangled names changes only the summary text, not the number or order of rows.
    const std::vector<VersionRow> rows = Rows(*ver, *dynsym);
    if (row >= rows.size()) return {};
    const VersionRow& r = rows[row];
    std::string list;
    size_t count = 0;
    // The two tables can differ in length, so the walk stops at the shorter one.
    for (size_t i = 0; i < ver->Versym.size() && i < dynsym->All.size(); ++i) {
        const CElfSymbolVersion sv = ver->OfSymbol(i);
        // A "highest" row without a version has index 0, which is also the index of local symbols;
        // the empty check keeps those from being listed under it.
        if (sv.index != r.index || r.version.empty()) continue;
        list.append("\r\n").append(modViewText::ShownName(dynsym->NameOf(dynsym->All[i])));
        if (sv.hidden) list.append("  (hidden)");
        ++count;
    }
    // The heading is built after the list because it needs the count, for example "GLIBC_2.34 of
    // libc.so.6 (index 5): 12 symbols".
    std::string head = std::string(r.version.empty() ? "(no version)" : r.version);
    if (!r.library.empty()) head.append(" of ").append(r.library);
    head.append(r.library.empty() ? ", defined here" : "").append(" (index " + Number(r.index) + "): ");
    head.append(Number(count)).append(count == 1 ? " symbol" : " symbols");
    if (!r.summary.empty()) head.append("\r\n").append(r.summary);
    return head + list;
}

}  // namespace

// extern is needed because a const object at namespace scope otherwise has internal linkage and
// could not be referred to from another source file.
extern const CView kVersionsView{"Versions", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
