// The "Security" view: the file's hardening properties, one a row, with the verdict (weak ones
// say so), the reason with the values read and the record that decided it; a row's detail
// adds that record's own detail, as the Problems view shows a warning's record.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modViewText.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfNotes.h>
#include <kestrix/CElfSecurity.h>
#include <kestrix/CElfSymbols.h>

#include <utility>

namespace kestrix::view {

namespace {

using P = CElfSecurityProperty;
using Kind = CElfSecurityRecord::Kind;

struct Properties {
    std::shared_ptr<const CElfSecurity> security;
    size_t size() const { return security->Properties.size(); }
    const P& at(size_t i) const { return security->Properties[i]; }
};

constexpr Column<P> kColumns[] = {
    {{"Property"}, [](const P& p) { return std::string(p.name); }, nullptr, [](const P& p) { return std::string_view(p.name); }},
    {{"Verdict"}, [](const P& p) { return CElfSecurity::VerdictText(p); }},
    {{"Reason", ColumnKind::Text, Align::Left, kFill}, [](const P& p) { return p.reason; }, nullptr,
     [](const P& p) { return std::string_view(p.reason); }},
    {{"Record"}, [](const P& p) { return CElfSecurity::DecidingRecord(p); }},
};

// The view whose detail shows a deciding record of a kind, by the view's name; its rows are
// the records' table positions. A kind not listed is summed up by RecordSummary.
constexpr std::pair<Kind, std::string_view> kRecordViews[] = {
    {Kind::Segment, "Program Headers"},
    {Kind::Section, "Sections"},
    {Kind::DynamicEntry, "Dynamic entries"},
    {Kind::Note, "Notes"},
};

// One line on a deciding record no view shows; "" for one the file does not hold.
std::string RecordSummary(CElfEditor& doc, const CElfSecurityRecord& r) {
    if (r.index < 0) return {};
    const auto at = static_cast<size_t>(r.index);
    if (r.kind == Kind::DynamicSymbol || r.kind == Kind::Symbol) {
        const auto symbols = r.kind == Kind::Symbol ? doc.SymbolsAll() : doc.Symbols();
        if (at >= symbols->All.size()) return {};
        const CElfSymbol& s = symbols->All[at];
        return std::string(modViewText::ShownName(symbols->NameOf(s))) + "  " + s.TypeStr() + " " + s.BindStr() +
               "  value=" + modViewText::HexText(s.st_value) + "  size=" + modViewText::HexText(s.st_size);
    }
    return {};
}

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    auto security = std::make_shared<CElfSecurity>();
    security->Load(*doc);
    table.AddBlock(RecordRows(kColumns, Properties{std::move(security)}));
    return {true, nullptr};
}

std::string Detail(const CElfEditor& doc, size_t row) {
    // The document decodes each table once and keeps it: after Fill this reads what it holds.
    CElfEditor& held = const_cast<CElfEditor&>(doc);
    CElfSecurity security;
    security.Load(held);
    if (row >= security.Properties.size()) return {};
    const P& p = security.Properties[row];
    std::string out(p.name);
    out.append(": ").append(CElfSecurity::VerdictText(p)).append("\r\n").append(p.reason);
    const std::string record = CElfSecurity::DecidingRecord(p);
    if (record.empty()) return out;
    out += "\r\n\r\n" + record + ":\r\n";
    for (const auto& [kind, name] : kRecordViews) {
        const CView* shown = kind == p.record.kind ? modViews::Find(name) : nullptr;
        if (shown && p.record.index >= 0) return out + shown->Detail(doc, static_cast<size_t>(p.record.index));
    }
    return out + RecordSummary(held, p.record);
}

}  // namespace

extern const CView kSecurityView{"Security", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
