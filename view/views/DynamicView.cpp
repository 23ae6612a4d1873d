// The "Dynamic" view: the Tag/Value rows of the dynamic section that name libraries, paths
// and text relocations, read from the decoded section when asked: a table of a million
// DT_NEEDED entries naming one long string holds no copies of it.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"

#include <kestrix/CElfDynamic.h>
#include <kestrix/CElfEditor.h>

#include <array>
#include <vector>

namespace kestrix::view {

namespace {

using Row = std::array<std::string_view, 2>;

// The rows before the NEEDED ones, in order: those of SONAME, RPATH and RUNPATH that are set.
std::vector<Row> HeadRows(const CElfDynamic& d) {
    std::vector<Row> rows;
    if (!d.SoName.empty()) rows.push_back({"SONAME", d.SoName});
    if (!d.RPath.empty()) rows.push_back({"RPATH", d.RPath});
    if (!d.RunPath.empty()) rows.push_back({"RUNPATH", d.RunPath});
    return rows;
}

// The rows one at a time; the "(none)" row when nothing applies.
size_t RowCount(const CElfDynamic& d) {
    const size_t n = HeadRows(d).size() + d.NeededLibs.size() + (d.TextRel ? 1 : 0);
    return n == 0 ? 1 : n;
}

Row RowAt(const CElfDynamic& d, size_t row) {
    const auto heads = HeadRows(d);
    if (row < heads.size()) return heads[row];
    row -= heads.size();
    if (row < d.NeededLibs.size()) return {"NEEDED", d.NeededLibs[row]};
    if (d.TextRel) return {"FLAGS", "TEXTREL"};
    return {"(none)", "no PT_DYNAMIC segment"};
}

template <size_t K>
constexpr Column<Row> Part(std::string_view caption) {
    return {{caption}, [](const Row& r) { return std::string(r[K]); }, nullptr, [](const Row& r) { return r[K]; }};
}

constexpr Column<Row> kColumns[] = {Part<0>("Tag"), Part<1>("Value")};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfDynamic> dyn = doc->Dynamic();
    table.AddBlock(RecordRows(kColumns, IndexRecords(RowCount(*dyn), [dyn](size_t i) { return RowAt(*dyn, i); })));
    // The placeholder row stands alone when none of the shown entries applies.
    return {!dyn->SoName.empty() || !dyn->RPath.empty() || !dyn->RunPath.empty() || !dyn->NeededLibs.empty() ||
                dyn->TextRel,
            nullptr};
}

}  // namespace

extern const CView kDynamicView{"Dynamic", CElfWarning::Subject::Dynamic, Fill};

}  // namespace kestrix::view
