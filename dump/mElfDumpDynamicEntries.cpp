#include "mElfDumpExtended.h"

#include "DynamicTags.h"
#include "JsonWriter.h"
#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

#include <sstream>

namespace kestrix::mElfDump::extended {

void PrepareDynamicEntries(CElfEditor& doc) { doc.DynamicEntries(); }

// [{"tag", "value", "string" (name entries), "flags" (DT_FLAGS, DT_FLAGS_1: the bit names)}]
void WriteDynamicEntries(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<const CElfDynamicEntries> dyn = doc.DynamicEntries();
    w.Char('[');
    bool first = true;
    for (const CElfDynamicEntry& e : dyn->Entries()) {
        if (!first) w.Char(',');
        first = false;
        w.Char('{');
        HexMember(w, "tag", static_cast<uint64_t>(e.d_tag));
        w.Char(',');
        HexMember(w, "value", e.d_val);
        if (CElfDynamicEntries::IsStringTag(e.d_tag)) {
            w.Char(',');
            StrMember(w, "string", dyn->StringOf(e));
        }
        if (e.d_tag == elf::DT_FLAGS || e.d_tag == elf::DT_FLAGS_1) {
            w.Char(',');
            Key(w, "flags");
            w.Char('[');
            std::istringstream names(e.d_tag == elf::DT_FLAGS ? DynamicTags::FlagsText(e.d_val)
                                                               : DynamicTags::Flags1Text(e.d_val));
            std::string name;
            bool firstName = true;
            while (names >> name) {
                if (!firstName) w.Char(',');
                firstName = false;
                w.Quoted(name);
            }
            w.Char(']');
        }
        w.Char('}');
    }
    w.Char(']');
}

}  // namespace kestrix::mElfDump::extended
