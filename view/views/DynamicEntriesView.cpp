// The "Dynamic entries" view: every entry of the dynamic table up to its DT_NULL, with the
// tag's name, the value and what it means (names, flags spelled out, sizes); the detail
// sums up the table.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modViewText.h"

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>

namespace kestrix::view {

namespace {

using modViewText::HexText;

// Holds references into the decoded table, so an Entry must not outlive it.
struct Entry {
    const CElfDynamicEntries& table;
    const CElfDynamicEntry& e;
    size_t i;
};

constexpr ColumnKind N = ColumnKind::Number;

// Number columns carry a second function giving the numeric sort key, so entry 10 sorts after 9
// although its text would sort before.
constexpr Column<Entry> kColumns[] = {
    {{"#", N}, [](const Entry& x) { return std::to_string(x.i); }, [](const Entry& x) { return uint64_t{x.i}; }},
    {{"Tag", N}, [](const Entry& x) { return HexText(static_cast<uint64_t>(x.e.d_tag)); },
     [](const Entry& x) { return static_cast<uint64_t>(x.e.d_tag); }},
    {{"Name"}, [](const Entry& x) { return x.table.TagName(x.e); }},
    {{"Value", N}, [](const Entry& x) { return HexText(x.e.d_val); }, [](const Entry& x) { return x.e.d_val; }},
    {{"Meaning"}, [](const Entry& x) { return std::string(modViewText::ShownName(x.table.Meaning(x.e))); }},
};

// An empty table still gets one placeholder row, whose last cell says why nothing is listed.
CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfDynamicEntries> dyn = doc->DynamicEntries();
    if (dyn->Entries().empty()) {
        table.AddRow({"(none)", "", "", "", "no dynamic table"});
        return {};
    }
    // The lambda's own copy of dyn keeps the decoded table alive while the block makes rows from
    // it, which the references in each Entry depend on.
    const auto row = [dyn](size_t i) { return Entry{*dyn, dyn->Entries()[i], i}; };
    table.AddBlock(RecordRows(kColumns, IndexRecords(dyn->Entries().size(), row)));
    return {true, nullptr};
}

// Takes row as a position in the decoded entries, the same index Fill gave its records, so both
// must read the entries in the same order.
std::string Detail(const CElfEditor& constDoc, size_t row) {
    // Decoded by the fill; the document hands them out again.
    const std::shared_ptr<const CElfDynamicEntries> dyn = const_cast<CElfEditor&>(constDoc).DynamicEntries();
    // Also catches the placeholder row: with no entries, row 0 is already out of range and the
    // detail stays empty.
    if (row >= dyn->Entries().size()) return {};
    const CElfDynamicEntry& e = dyn->Entries()[row];
    std::string text = "dynamic table of " + std::to_string(dyn->Entries().size()) + " entries at file offset " +
                       HexText(static_cast<uint64_t>(dyn->FileOffset));
    // A negative index means no such source; the segment wins when both are set, and with neither
    // only the offset is told.
    if (dyn->SegmentIndex >= 0) text += " (segment " + std::to_string(dyn->SegmentIndex) + ")";
    else if (dyn->SectionIndex >= 0) text += " (section " + std::to_string(dyn->SectionIndex) + ")";
    // The meaning can contain a string from the file, so it is cut by ShownName just as in the
    // Meaning column.
    return text + "\r\n" + dyn->TagName(e) + " = " + HexText(e.d_val) + ": " +
           std::string(modViewText::ShownName(dyn->Meaning(e)));
}

}  // namespace

extern const CView kDynamicEntriesView{"Dynamic entries", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
