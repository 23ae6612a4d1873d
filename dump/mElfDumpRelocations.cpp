#include "mElfDumpExtended.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfRelocations.h>

namespace kestrix::mElfDump::extended {

void PrepareRelocations(CElfEditor& doc) { doc.Relocations(); }

// [{"table", "kind", "section", "count" (entries in the file), "relocs": [{"r_offset",
// "type", "sym", "name", "addend"}]}]; an addend is written as its 64-bit two's complement.
void WriteRelocations(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<const CElfRelocations> rel = doc.Relocations();
    Array(w, rel->Tables, [&](const CElfRelocationTable& t) {
        Object o(w);
        StrMember(o.Next(), "table", rel->TableName(t));
        StrMember(o.Next(), "kind", CElfRelocations::KindName(t.kind));
        NumMember(o.Next(), "section", t.section);
        NumMember(o.Next(), "count", static_cast<int64_t>(t.words));
        Key(o.Next(), "relocs");
        Array(w, rel->Entries(t), [&](const CElfRelocation& r) {
            Object e(w);
            HexMember(e.Next(), "r_offset", r.r_offset);
            NumMember(e.Next(), "type", r.type);
            NumMember(e.Next(), "sym", r.sym);
            StrMember(e.Next(), "name", rel->SymbolName(t, r));
            HexMember(e.Next(), "addend", static_cast<uint64_t>(r.r_addend));
        });
    });
}

}  // namespace kestrix::mElfDump::extended
