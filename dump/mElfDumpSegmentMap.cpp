/*
 * Decodes the section-to-segment map ahead of the output, then writes it as one JSON object of
 * section index lists.
 */
#include "mElfDumpExtended.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSegmentMap.h>

namespace kestrix::mElfDump::extended {

void PrepareSegmentMap(CElfEditor& doc) { doc.SegmentMap(); }

// {"segments": [[the sections of segment 0], ...], "outside": [sections in no segment]}
void WriteSegmentMap(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<const CElfSegmentMap> map = doc.SegmentMap();
    // Both members go through this, so an empty list comes out as [] in either place.
    auto indexes = [&](std::span<const int32_t> list) { Array(w, list, [&](int32_t i) { w.Num(i); }); };
    Object o(w);
    Key(o.Next(), "segments");
    Array(w, doc.Segments, [&](const auto& seg) { indexes(map->SectionsOf(seg->index)); });
    Key(o.Next(), "outside");
    indexes(map->Outside());
}

}  // namespace kestrix::mElfDump::extended
