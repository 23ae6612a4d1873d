#include "mElfDumpExtended.h"

#include "JsonWriter.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfPointerArrays.h>

namespace kestrix::mElfDump::extended {

void PreparePointerArrays(CElfEditor& doc) { doc.PointerArrays(); }

// [{"array", "section", "address", "slots": [{"address", "stored", "runtime", "symbol"}]}]
void WritePointerArrays(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<const CElfPointerArrays> arrays = doc.PointerArrays();
    w.Char('[');
    bool firstArray = true;
    for (const CElfPointerArray& a : arrays->Arrays) {
        if (!firstArray) w.Char(',');
        firstArray = false;
        w.Char('{');
        StrMember(w, "array", arrays->ArrayName(a));
        w.Char(',');
        NumMember(w, "section", a.section);
        w.Char(',');
        HexMember(w, "address", a.address);
        w.Char(',');
        Key(w, "slots");
        w.Char('[');
        bool first = true;
        for (const CElfPointerSlot& s : arrays->SlotsOf(a)) {
            if (!first) w.Char(',');
            first = false;
            w.Char('{');
            HexMember(w, "address", s.address);
            w.Char(',');
            HexMember(w, "stored", s.stored);
            w.Char(',');
            HexMember(w, "runtime", s.runtime);
            w.Char(',');
            StrMember(w, "symbol", s.symbol);
            w.Char('}');
        }
        w.Text("]}");
    }
    w.Char(']');
}

}  // namespace kestrix::mElfDump::extended
