/*
 * Writes the editor's notes as one JSON array in list order, leaving the quoting of owner names to
 * the writer and turning the descriptor bytes into text itself.
 */
#include "mElfDumpVersionsNotes.h"

#include <kestrix/CElfEditor.h>
#include "JsonWriter.h"

namespace kestrix::mElfDump {

void WriteNotes(JsonWriter& w, CElfEditor& doc) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::shared_ptr<CElfNotes> notes = doc.Notes();
    w.Char('[');
    for (size_t i = 0; i < notes->Notes.size(); ++i) {
        const CElfNote& n = notes->Notes[i];
        if (i) w.Char(',');
        w.Text("{\"owner\":");
        w.Quoted(n.owner);
        w.Text(",\"type\":\"");
        w.Hex(n.n_type);
        w.Text("\",\"desc\":\"");
        for (const uint8_t b : n.desc) {
            // High nibble first, so byte 0x4A becomes 4a; an empty descriptor leaves an empty
            // string.
            const char pair[2] = {kDigits[b >> 4], kDigits[b & 15]};
            w.Text(std::string_view(pair, 2));
        }
        w.Text("\"}");
    }
    w.Char(']');
}

}  // namespace kestrix::mElfDump
