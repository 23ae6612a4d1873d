#pragma once

// Members of the extended dump: the symbol version tables and the notes, each written as
// one JSON value (the caller writes the member's key). Values are the tables' own fields,
// so a reference reader can match them exactly; decoding is left to the viewer.

namespace kestrix {

class CElfEditor;
class JsonWriter;

namespace mElfDump {

// {"versym":[raw .gnu.version values],"needs":[{"file","vn_version","versions":[{"name",
// "vna_hash","vna_flags","vna_other"}]}],"defs":[{"name","vd_version","vd_flags","vd_ndx",
// "vd_hash","parents":[names]}]}
void WriteVersions(JsonWriter& w, CElfEditor& doc);
// [{"owner","type","desc"}]: type as "0x.." and the descriptor's bytes as lower-case hex.
void WriteNotes(JsonWriter& w, CElfEditor& doc);

}  // namespace mElfDump

}  // namespace kestrix
