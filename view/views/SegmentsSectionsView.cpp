// The "Segments and sections" view: each segment with the sections it holds, by the rule
// the usual tools print their mapping with, then the sections outside every segment; a
// segment's detail is its program header's.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modViewText.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSegmentMap.h>

namespace kestrix::view {

namespace {

// A segment's row, or with segment -1 the row of the sections outside every one.
struct Mapping {
    const CElfEditor& doc;
    const CElfSegmentMap& map;
    int32_t segment;
};

std::string Names(const Mapping& x) {
    const auto list = x.segment < 0 ? x.map.Outside() : x.map.SectionsOf(x.segment);
    std::string text;
    for (const int32_t s : list) {
        if (!text.empty()) text += ' ';
        text += modViewText::ShownName(x.doc.Sections[static_cast<size_t>(s)]->NameView());
    }
    return text;
}

constexpr Column<Mapping> kColumns[] = {
    // Two digits as the usual mapping prints them, so that the column sorts as text.
    {{"Segment"},
     [](const Mapping& x) {
         if (x.segment < 0) return std::string();
         std::string n = std::to_string(x.segment);
         return n.size() < 2 ? "0" + n : n;
     }},
    {{"Type"},
     [](const Mapping& x) {
         return x.segment < 0 ? std::string("(no segment)") : x.doc.Segments[static_cast<size_t>(x.segment)]->TypeName();
     }},
    {{"Sections", ColumnKind::Number},
     [](const Mapping& x) {
         return std::to_string(x.segment < 0 ? x.map.Outside().size() : x.map.SectionsOf(x.segment).size());
     },
     [](const Mapping& x) {
         return uint64_t{x.segment < 0 ? x.map.Outside().size() : x.map.SectionsOf(x.segment).size()};
     }},
    {{"Names"}, Names},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfSegmentMap> map = doc->SegmentMap();
    std::shared_ptr<const CElfEditor> held = doc;
    const size_t segments = doc->Segments.size();
    const auto row = [held, map, segments](size_t i) {
        return Mapping{*held, *map, i < segments ? static_cast<int32_t>(i) : -1};
    };
    table.AddBlock(RecordRows(kColumns, IndexRecords(segments + 1, row)));
    return {true, nullptr};
}

// A segment's row shows the program header's detail; the last row lists the sections.
std::string Detail(const CElfEditor& doc, size_t row) {
    if (row < doc.Segments.size()) {
        const CView* shown = modViews::Showing(CElfWarning::Subject::Segment);
        return shown ? shown->Detail(doc, row) : std::string();
    }
    if (row > doc.Segments.size()) return {};
    const std::shared_ptr<const CElfSegmentMap> map = const_cast<CElfEditor&>(doc).SegmentMap();
    return std::to_string(map->Outside().size()) + " sections outside every segment";
}

}  // namespace

extern const CView kSegmentsSectionsView{"Segments and sections", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
