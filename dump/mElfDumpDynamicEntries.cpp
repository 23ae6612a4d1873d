/*
 * Writes the dynamic table as one JSON array with an object for each entry. PrepareDynamicEntries
 * asks for the same table as the writer, so a decoding error surfaces before any output is opened.
 */
#include "mElfDumpExtended.h"

#include <kestrix/ElfNames.h>
#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

#include <sstream>
#include <string>
#include <vector>

namespace kestrix::mElfDump::extended {

void PrepareDynamicEntries(CElfEditor& doc) { doc.DynamicEntries(); }

// [{"tag" (as the class's word), "name" (the tag's, with the machine's own; none without one),
// "value", "string" (name entries), "flags" (DT_FLAGS, DT_FLAGS_1: the bit names)}]
void WriteDynamicEntries(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<const CElfDynamicEntries> dyn = doc.DynamicEntries();
    // A negative d_tag sets the upper 32 bits when cast to uint64_t. For a 32-bit file the mask
    // drops them, so -1 is written as 0xffffffff, not as sixteen f digits.
    const uint64_t mask = doc.is64bit ? ~uint64_t{0} : 0xFFFFFFFFu;
    Array(w, dyn->Entries(), [&](const CElfDynamicEntry& e) {
        Object o(w);
        HexMember(o.Next(), "tag", static_cast<uint64_t>(e.d_tag) & mask);
        if (const char* name = DynamicTags::Name(doc.Header->e_machine, static_cast<uint64_t>(e.d_tag)))
            StrMember(o.Next(), "name", name);
        HexMember(o.Next(), "value", e.d_val);
        if (CElfDynamicEntries::IsStringTag(e.d_tag)) StrMember(o.Next(), "string", dyn->StringOf(e));
        if (e.d_tag == elf::DT_FLAGS || e.d_tag == elf::DT_FLAGS_1) {
            // The flag names arrive as one text and are split at white space: "A B" gives
            // ["A","B"], and an empty text gives [].
            std::istringstream text(e.d_tag == elf::DT_FLAGS ? DynamicTags::FlagsText(e.d_val)
                                                              : DynamicTags::Flags1Text(e.d_val));
            std::vector<std::string> names;
            for (std::string name; text >> name;) names.push_back(name);
            Key(o.Next(), "flags");
            Array(w, names, [&](const std::string& name) { w.Quoted(name); });
        }
    });
}

}  // namespace kestrix::mElfDump::extended
