/*
 * Decodes the pointer arrays ahead of the output, then writes them as nested JSON lists of arrays
 * and their slots.
 */
#include "mElfDumpExtended.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfPointerArrays.h>

namespace kestrix::mElfDump::extended {

// The result is dropped: the call is made for its decoding, which may raise here, while no output
// is open yet.
void PreparePointerArrays(CElfEditor& doc) { doc.PointerArrays(); }

// [{"array", "section", "address", "slots": [{"address", "stored", "runtime", "symbol"}]}]
void WritePointerArrays(JsonWriter& w, CElfEditor& doc) {
    // Held for the whole write, since the nested lambdas refer into it.
    const std::shared_ptr<const CElfPointerArrays> arrays = doc.PointerArrays();
    Array(w, arrays->Arrays, [&](const CElfPointerArray& a) {
        Object o(w);
        StrMember(o.Next(), "array", arrays->ArrayName(a));
        NumMember(o.Next(), "section", a.section);
        HexMember(o.Next(), "address", a.address);
        Key(o.Next(), "slots");
        Array(w, arrays->SlotsOf(a), [&](const CElfPointerSlot& s) {
            Object e(w);
            HexMember(e.Next(), "address", s.address);
            HexMember(e.Next(), "stored", s.stored);
            HexMember(e.Next(), "runtime", s.runtime);
            StrMember(e.Next(), "symbol", s.symbol);
        });
    });
}

}  // namespace kestrix::mElfDump::extended
