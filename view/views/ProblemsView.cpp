// The "Problems" view: every warning about the file, numbered; a warning about a section or
// segment shows that record's detail, any other the warning whole.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

namespace kestrix::view {

namespace {

// Lists the document's warnings by position and, for the detail of one about a section or segment,
// hands over to the view that lists such records. Fill counts the warnings through AllWarnings;
// the rows and Detail then index Warnings with the same positions, so that list must keep its
// order and not shrink while the table is in use.
struct Problem {
    const CElfWarning& warning;
    size_t i;
};

constexpr Column<Problem> kColumns[] = {
    {{"#", ColumnKind::Number}, [](const Problem& p) { return std::to_string(p.i + 1); },
     [](const Problem& p) { return SignedKey(static_cast<int64_t>(p.i + 1)); }},
    {{"Where"}, [](const Problem& p) { return p.warning.where; }, nullptr,
     [](const Problem& p) { return std::string_view(p.warning.where); }},
    {{"Problem"}, [](const Problem& p) { return p.warning.problem; }, nullptr,
     [](const Problem& p) { return std::string_view(p.warning.problem); }},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    const size_t count = doc->AllWarnings().size();
    if (count == 0) {
        table.AddRow({"(none)", "", "no problems found"});
        return {};
    }
    // Each Problem refers to a warning inside the document, so the row function shares ownership
    // of it.
    std::shared_ptr<const CElfEditor> held = doc;
    const auto row = [held](size_t i) { return Problem{held->Warnings()[i], i}; };
    table.AddBlock(RecordRows(kColumns, IndexRecords(count, row)));
    return {true, nullptr};
}

std::string Detail(const CElfEditor& doc, size_t row) {
    // Also covers the "(none)" row: with no warnings, row 0 is already out of range and has no
    // detail.
    if (row >= doc.Warnings().size()) return {};
    const CElfWarning& w = doc.Warnings()[row];
    if (w.subject == CElfWarning::Subject::Section || w.subject == CElfWarning::Subject::Segment) {
        // The warning's index serves as the row in that view: index 3 asks for its row 3. A
        // negative index or no such view gives empty text.
        const CView* shown = modViews::Showing(w.subject);
        return shown && w.index >= 0 ? shown->Detail(doc, static_cast<size_t>(w.index)) : std::string();
    }
    return w.Text();
}

}  // namespace

extern const CView kProblemsView{"Problems", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
