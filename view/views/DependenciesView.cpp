// The "Dependencies" view: the libraries the file needs as the system's loader would find
// them, one row per need in the printed tree's order (depth first, each library in full at
// its first appearance), with the path chosen and the rule that chose it; a row's detail
// lists every path tried. Worked out when the view is first shown, not when a file loads.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modDependencies.h"

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfEditor.h>

namespace kestrix::view {

namespace {

struct Line {
    const CElfDependencies* deps;
    CElfTreeRow row;
    const CElfLibraryNode& Node() const { return deps->Nodes[static_cast<size_t>(row.node)]; }
    const CElfLibraryNode& Shown() const { return deps->Nodes[static_cast<size_t>(row.shown)]; }
};

std::string LibraryText(const Line& l) { return std::string(static_cast<size_t>(l.row.depth) * 4, ' ') + l.Node().name; }
std::string PathText(const Line& l) { return l.Shown().path.empty() ? std::string("(not found)") : l.Shown().path; }
std::string RuleText(const Line& l) {
    if (!l.row.first) return "already loaded";
    return l.Shown().path.empty() ? l.Shown().error : l.Shown().rule;
}

constexpr Column<Line> kColumns[] = {
    {{"Library"}, LibraryText},
    {{"Path"}, PathText},
    {{"Rule"}, RuleText},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfDependencies> deps = modDependencies::For(doc);
    if (!deps || !deps->Error.empty()) {
        table.AddRow({"(none)", "", deps ? deps->Error : std::string()});
        return {};
    }
    auto rows = std::make_shared<const std::vector<CElfTreeRow>>(deps->TreeRows());
    const size_t count = rows->size();
    table.AddBlock(RecordRows(kColumns, IndexRecords(count, [deps, rows](size_t i) {
                                  return Line{deps.get(), (*rows)[i]};
                              })));
    return {};  // a tree keeps its order
}

std::string Detail(const CElfEditor& doc, size_t row) {
    const auto deps = modDependencies::Cached(doc);
    if (!deps || !deps->Error.empty()) return {};
    const std::vector<CElfTreeRow> rows = deps->TreeRows();
    if (row >= rows.size()) return {};
    const Line l{deps.get(), rows[row]};
    const CElfLibraryNode& node = l.Node();
    const CElfLibraryNode& shown = l.Shown();
    std::string text = node.name + '\n';
    if (row == 0) {
        if (!deps->Interpreter.empty()) text += "interpreter: " + deps->Interpreter + '\n';
        text += deps->Verdict() + '\n';
        for (const std::string& p : deps->Problems) text += p + '\n';
        return text;
    }
    text += "path: " + PathText(l) + '\n';
    text += (shown.path.empty() ? "error: " : "rule: ") + RuleText(l) + '\n';
    if (node.parent >= 0) text += "needed by: " + deps->Nodes[static_cast<size_t>(node.parent)].path + '\n';
    if (!l.row.first) text += "shown in full at its first appearance above\n";
    if (!shown.tried.empty()) {
        text += "tried:\n";
        for (const CElfSearchTry& t : shown.tried) {
            if (t.result.empty() && shown.triedMore) text += "    and " + shown.TriedMoreText() + '\n';
            text += "    " + t.path + ": " + (t.result.empty() ? "taken" : t.result) + '\n';
        }
        if (shown.path.empty() && shown.triedMore) text += "    and " + shown.TriedMoreText() + '\n';
    }
    return text;
}

}  // namespace

extern const CView kDependenciesView{"Dependencies", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
