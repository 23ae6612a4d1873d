/*
 * Writes the notes as a JSON array of objects, building the punctuation by hand around each field.
 */
#include "mElfDumpVersionsNotes.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfNames.h>
#include <kestrix/JsonWriter.h>
#include <kestrix/support/Hex.h>

namespace kestrix::mElfDump {

void WriteNotes(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<CElfNotes> notes = doc.Notes();
    w.Char('[');
    for (size_t i = 0; i < notes->Notes.size(); ++i) {
        const CElfNote& n = notes->Notes[i];
        if (i) w.Char(',');
        w.Text("{\"owner\":");
        w.Quoted(n.owner);
        w.Text(",\"type\":\"");
        w.Hex(n.n_type);
        // The string opened for "type" is still open here. Whichever text comes next, "name" or
        // "desc", starts with its closing quote, so an unknown type just omits "name".
        if (const char* name = ElfNames::NoteTypeName(n.owner, n.n_type)) {
            w.Text("\",\"name\":\"");
            w.Text(name);
        }
        w.Text("\",\"desc\":\"");
        w.Text(support::HexBytes(n.desc, support::HexCase::Lower));
        w.Text("\"}");
    }
    w.Char(']');
}

}  // namespace kestrix::mElfDump
