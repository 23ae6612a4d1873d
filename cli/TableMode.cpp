#include "TableMode.h"

#include <kestrix/CDumpOutput.h>
#include "CBudgetOut.h"
#include "CMode.h"

#include "CView.h"
#include "CViewTable.h"
#include "CVisibleTable.h"
#include "modListCopy.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <algorithm>
#include <exception>
#include <new>
#include <memory>
#include <string_view>

namespace kestrix::TableMode {

namespace {

using namespace kestrix::view;

// A table's captions without its rows: the --tsv text of a view that has no records, whose
// one row only says so.
class CCaptionsOnly final : public CTableSource {
public:
    explicit CCaptionsOnly(const CTableSource& table) : table_(table) {}
    int ColumnCount() const override { return table_.ColumnCount(); }
    std::string Caption(int column) const override { return table_.Caption(column); }
    size_t RowCount() const override { return 0; }
    std::string Cell(size_t, int) const override { return {}; }

private:
    const CTableSource& table_;
};

}  // namespace

std::string ViewList() {
    std::string text;
    int n = 0;
    for (const CView* v : modViews::All()) text += "  " + std::to_string(++n) + "  " + std::string(v->name) + "\n";
    return text;
}

namespace {

int Table(const CModeCall& call) {
    std::FILE* const out = call.out;
    std::FILE* const err = call.err;
    bool tsv = false;
    std::vector<std::string> operands;
    for (const CModeArg& a : call.Parse()) {
        if (a.option) tsv = true;
        else if (operands.size() < 2) operands.push_back(a.text);
    }
    const auto fail = [&](const std::string& line, int status) {
        std::fputs(("kestrix: -table: " + line + "\n").c_str(), err);
        return status;
    };
    if (operands.empty()) return fail("needs a view and the path of an ELF file; the views are:\n" + ViewList(), 1);
    const CView* view = modViews::Find(operands[0]);
    if (!view) return fail("no view \"" + operands[0] + "\"; the views are:\n" + ViewList(), 1);
    if (operands.size() < 2) return fail("needs the path of an ELF file", 2);

    auto doc = std::make_shared<CElfEditor>();
    if (!doc->LoadFile(operands[1])) {
        std::string text;
        for (const char c : doc->errMessage())
            if (c != '\r') text += c;
        if (!text.empty() && text.back() != '\n') text += '\n';
        std::fputs(text.c_str(), err);
        return 2;
    }
    // The dump's budget: a view's text passing it comes from records that all name the same
    // bytes, or a cell that pads every row.
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(doc->LoadedFileSize(), 0));
    CBudgetOut to(out, CDumpOutput::BudgetFor(size));
    try {
        CViewTable table;
        const CFilled filled = view->fill(table, doc, {});
        const CVisibleTable shown(table);
        // The "(none)" row a view without records shows is no record: a script counting the
        // lines of --tsv counts none.
        const bool placeholder = !filled.sortable && table.RowCount() == 1 && table.Cell(0, 0) == "(none)";
        if (tsv && placeholder) {
            modListCopy::TsvPieces(CCaptionsOnly(shown), [&](std::string_view piece) { to.Add(piece); });
        } else if (tsv) {
            modListCopy::TsvPieces(shown, [&](std::string_view piece) { to.Add(piece); });
        } else {
            // Copy Table's text, each line ended by its CR LF.
            modListCopy::ListViewPieces(
                shown, true, true, "\r\n", [&](std::string_view piece) { to.Add(piece); },
                [&](uint64_t bytes) { to.Expect(bytes); });
        }
    } catch (const CBudgetOut::OverBudget&) {
        to.Finish();
        return fail("the rows pass their " + CDumpOutput::BudgetText(size) + "; " + to.WrittenText(),
                    1);
    } catch (const std::bad_alloc&) {
        throw;  // said by the dispatch, with exit 2
    } catch (const std::exception& e) {
        to.Finish();
        return fail(e.what(), 1);
    }
    // A failed write is said once the mode returns (CMode::RunOn).
    to.Finish();
    return 0;
}

constexpr CModeOption kOptions[] = {{"--tsv", false, true}};

}  // namespace

}  // namespace kestrix::TableMode

namespace kestrix {

extern const CMode kTableMode{
    .name = "-table",
    .anyCase = true,
    .precedence = 7,
    .synopsis = "VIEW FILE [--tsv]",
    .help = "Print the rows of one view of FILE without opening the window, as the window's Copy Table writes "
            "them (a header line, a rule, the cells padded into columns, each line ended by CR LF); with --tsv "
            "a header line and a line per row, the cells whole and unpadded, separated by tabs. VIEW is a "
            "view's name in any letter case or its number in the list of views; a view without records prints "
            "its header line alone with --tsv. Names are shown with control bytes and bytes that are no UTF-8 as "
            "\\xHH, and the text keeps the budget of -dump. Exit status 0 when printed, 1 for no such view (the "
            "names go to standard error), a text past the budget or a failed write, 2 when FILE cannot be "
            "loaded.",
    .run = TableMode::Table,
    .options = TableMode::kOptions,
    .more = [] { return "The views, by number and name:\n" + TableMode::ViewList(); }};

std::optional<int> TableMode::Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return kTableMode.RunOn(args, out, err);
}

}  // namespace kestrix
