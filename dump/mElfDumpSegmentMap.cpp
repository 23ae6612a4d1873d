#include "mElfDumpExtended.h"

#include "JsonWriter.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSegmentMap.h>

namespace kestrix::mElfDump::extended {

void PrepareSegmentMap(CElfEditor& doc) { doc.SegmentMap(); }

namespace {
void IndexList(JsonWriter& w, std::span<const int32_t> list) {
    w.Char('[');
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) w.Char(',');
        w.Num(list[i]);
    }
    w.Char(']');
}
}  // namespace

// {"segments": [[the sections of segment 0], ...], "outside": [sections in no segment]}
void WriteSegmentMap(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<const CElfSegmentMap> map = doc.SegmentMap();
    w.Char('{');
    Key(w, "segments");
    w.Char('[');
    for (size_t s = 0; s < doc.Segments.size(); ++s) {
        if (s) w.Char(',');
        IndexList(w, map->SectionsOf(static_cast<int32_t>(s)));
    }
    w.Text("],");
    Key(w, "outside");
    IndexList(w, map->Outside());
    w.Char('}');
}

}  // namespace kestrix::mElfDump::extended
