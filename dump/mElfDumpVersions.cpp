/*
 * Writes the symbol version tables as one JSON object: the version indexes, the needed versions by
 * file, and the definitions with their parents. WriteVersions walks the three lists of one
 * CElfVersions in that order and places each bracket and comma itself. A file with empty lists
 * still gets all three keys, each with an empty array.
 */
#include "mElfDumpVersionsNotes.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/JsonWriter.h>

#include <string_view>

namespace kestrix::mElfDump {

namespace {
// ,"key": (or "key": first in its object)
void Key(JsonWriter& w, std::string_view key, bool first = false) {
    // The comma belongs to the key, so the first key of an object must pass first = true, or the
    // object would open with "{,".
    if (!first) w.Char(',');
    w.Quoted(key);
    w.Char(':');
}
void HexText(JsonWriter& w, uint64_t v) {
    w.Char('"');
    w.Hex(v);
    w.Char('"');
}
}  // namespace

void WriteVersions(JsonWriter& w, CElfEditor& doc) {
    const std::shared_ptr<CElfVersions> ver = doc.Versions();
    w.Char('{');
    Key(w, "versym", true);
    w.Char('[');
    for (size_t i = 0; i < ver->Versym.size(); ++i) {
        if (i) w.Char(',');
        w.Num(ver->Versym[i]);
    }
    w.Text("]");
    Key(w, "needs");
    w.Char('[');
    for (size_t i = 0; i < ver->Needs.size(); ++i) {
        const CElfVerneed& n = ver->Needs[i];
        if (i) w.Char(',');
        w.Char('{');
        Key(w, "file", true);
        w.Quoted(n.file);
        Key(w, "vn_version");
        w.Num(n.vn_version);
        Key(w, "versions");
        w.Char('[');
        bool first = true;
        // This range is walked without an index, so a flag set anew for each needed file tells
        // whether a comma is due.
        for (const CElfVernaux& a : ver->AuxesOf(n)) {
            if (!first) w.Char(',');
            first = false;
            w.Char('{');
            Key(w, "name", true);
            w.Quoted(a.name);
            Key(w, "vna_hash");
            HexText(w, a.vna_hash);
            Key(w, "vna_flags");
            w.Num(a.vna_flags);
            Key(w, "vna_other");
            w.Num(a.vna_other);
            w.Char('}');
        }
        // Closes the "versions" array, then the object of this needed file.
        w.Text("]}");
    }
    w.Text("]");
    Key(w, "defs");
    w.Char('[');
    for (size_t i = 0; i < ver->Defs.size(); ++i) {
        const CElfVerdef& d = ver->Defs[i];
        if (i) w.Char(',');
        w.Char('{');
        Key(w, "name", true);
        w.Quoted(d.name);
        Key(w, "vd_version");
        w.Num(d.vd_version);
        Key(w, "vd_flags");
        w.Num(d.vd_flags);
        Key(w, "vd_ndx");
        w.Num(d.vd_ndx);
        Key(w, "vd_hash");
        HexText(w, d.vd_hash);
        Key(w, "parents");
        w.Char('[');
        bool first = true;
        for (std::string_view p : ver->ParentsOf(d)) {
            if (!first) w.Char(',');
            first = false;
            w.Quoted(p);
        }
        w.Text("]}");
    }
    // Closes "defs" and the outer object opened at the start.
    w.Text("]}");
}

}  // namespace kestrix::mElfDump
