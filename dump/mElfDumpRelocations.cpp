#include "mElfDumpExtended.h"

#include "JsonWriter.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfRelocations.h>

namespace kestrix::mElfDump::extended {

void PrepareRelocations(CElfEditor& doc) { doc.Relocations(); }

// [{"table", "kind", "section", "count" (entries in the file), "relocs": [{"r_offset",
// "type", "sym", "name", "addend"}]}]; an addend is written as its 64-bit two's complement.
void WriteRelocations(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<const CElfRelocations> rel = doc.Relocations();
    w.Char('[');
    bool firstTable = true;
    for (const CElfRelocationTable& t : rel->Tables) {
        if (!firstTable) w.Char(',');
        firstTable = false;
        w.Char('{');
        StrMember(w, "table", rel->TableName(t));
        w.Char(',');
        StrMember(w, "kind", CElfRelocations::KindName(t.kind));
        w.Char(',');
        NumMember(w, "section", t.section);
        w.Char(',');
        NumMember(w, "count", static_cast<int64_t>(t.words));
        w.Char(',');
        Key(w, "relocs");
        w.Char('[');
        bool first = true;
        for (const CElfRelocation& r : rel->Entries(t)) {
            if (!first) w.Char(',');
            first = false;
            w.Char('{');
            HexMember(w, "r_offset", r.r_offset);
            w.Char(',');
            NumMember(w, "type", r.type);
            w.Char(',');
            NumMember(w, "sym", r.sym);
            w.Char(',');
            StrMember(w, "name", rel->SymbolName(t, r));
            w.Char(',');
            HexMember(w, "addend", static_cast<uint64_t>(r.r_addend));
            w.Char('}');
        }
        w.Text("]}");
    }
    w.Char(']');
}

}  // namespace kestrix::mElfDump::extended
