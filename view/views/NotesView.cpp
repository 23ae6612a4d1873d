// The "Notes" view: one row per note with its owner, type name and decoded value, and a row
// for .gnu_debuglink; the build ID's row and the link's say whether the separate debug file
// is installed. The detail shows the whole decoded value and the descriptor in hex.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modDecoded.h"
#include "modDetail.h"
#include "modNoteText.h"
#include "modViewText.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

#include <algorithm>

namespace kestrix::view {

namespace {

// The first build ID note, the one the debug file is named after.
const CElfNote* FirstBuildId(const CElfNotes& notes) {
    for (const CElfNote& n : notes.Notes)
        if (CElfNotes::Is(n, "GNU", elf::NT_GNU_BUILD_ID)) return &n;
    return nullptr;
}

// A note (position i of Notes), or the debuglink past the last note.
struct NoteRow {
    const CElfNotes& notes;
    const CElfDebugFiles& debug;
    const CElfNote* buildId;  // FirstBuildId
    size_t i;
    const CElfNote* Note() const { return i < notes.Notes.size() ? &notes.Notes[i] : nullptr; }
};

// The most lines of a decoded value a cell shows; the detail shows all.
constexpr size_t kCellLines = 4;

// What the debug file lines say of the row: the build ID's line for its note, the link's line
// for the link's row.
std::string DebugLine(const NoteRow& r) {
    const CElfNote* n = r.Note();
    if (n && n != r.buildId) return {};
    for (const std::string& line : modNoteText::DebugFileLines(r.debug, r.notes))
        if ((line.rfind(".gnu_debuglink", 0) == 0) == !n) return line;
    return {};
}

// The decoded value's lines, joined by "; ", at most kCellLines of them, then what the debug
// file line says.
std::string Value(const NoteRow& r) {
    const CElfNote* n = r.Note();
    const std::string text = n ? r.notes.Describe(*n) : std::string();
    std::string out;
    size_t lines = 0, more = 0;
    for (const char c : text) {
        if (c == '\n') {
            if (++lines >= kCellLines) ++more;
            else out += "; ";
        } else if (lines < kCellLines) {
            out += c;
        }
    }
    if (more) out += "; ... (" + std::to_string(more) + " more lines)";
    const std::string debug = DebugLine(r);
    if (!n) return debug.substr(std::min(debug.size(), sizeof ".gnu_debuglink"));  // the name on
    const size_t said = debug.find(": ");
    if (said != std::string::npos) {
        if (!out.empty()) out += "; ";
        out.append(debug, said + 2);
    }
    return out;
}

constexpr Column<NoteRow> kColumns[] = {
    {{"#", ColumnKind::Number}, [](const NoteRow& r) { return std::to_string(r.i + 1); },
     [](const NoteRow& r) { return SignedKey(static_cast<int64_t>(r.i + 1)); }},
    {{"Owner"}, [](const NoteRow& r) { return r.Note() ? std::string(r.Note()->owner) : std::string(); }, nullptr,
     [](const NoteRow& r) { return r.Note() ? r.Note()->owner : std::string_view(); }},
    {{"Type"},
     [](const NoteRow& r) { return r.Note() ? r.notes.TypeName(*r.Note()) : std::string(".gnu_debuglink"); }},
    {{"Value"}, Value},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfNotes> notes = doc->Notes();
    std::shared_ptr<const CElfDebugFiles> debug = doc->DebugFiles();
    const size_t count = notes->Notes.size() + (debug->HasDebugLink ? 1 : 0);
    if (count == 0) {
        table.AddRow({"(none)", "", "", "no notes"});
        return {};
    }
    const auto row = [notes, debug, buildId = FirstBuildId(*notes)](size_t i) {
        return NoteRow{*notes, *debug, buildId, i};
    };
    table.AddBlock(RecordRows(kColumns, IndexRecords(count, row)));
    return {true, nullptr};
}

// The most descriptor bytes dumped.
constexpr size_t kDumpedDescriptor = 64 * 1024;

std::string Detail(const CElfEditor& doc, size_t row) {
    const auto notes = modDecoded::Notes(doc);
    const auto debug = modDecoded::DebugFiles(doc);
    if (!notes || !debug || row > notes->Notes.size()) return {};
    const NoteRow r{*notes, *debug, FirstBuildId(*notes), row};
    const std::string debugLine = DebugLine(r);
    const CElfNote* n = r.Note();
    if (!n) return debugLine;
    auto hex = [](uint64_t v) { return modViewText::HexText(U64Value::Of(v)); };
    std::string out = std::string(n->owner) + "  " + notes->TypeName(*n) + " (type " + hex(n->n_type) + ")  " +
                      std::to_string(n->n_descsz) + " descriptor bytes at " + hex(n->descOffset) + "\r\n";
    for (const char c : notes->Describe(*n)) {
        if (c == '\n') out += '\r';
        out += c;
    }
    if (!debugLine.empty()) out += "\r\n" + debugLine;
    const std::span<const uint8_t> desc = n->desc.first(std::min(n->desc.size(), kDumpedDescriptor));
    out += "\r\n\r\n" + modDetail::HexDump({desc.begin(), desc.end()}, static_cast<int32_t>(n->descOffset));
    if (desc.size() < n->desc.size()) out += "\r\n(" + std::to_string(n->desc.size() - desc.size()) + " more bytes)";
    return out;
}

}  // namespace

extern const CView kNotesView{"Notes", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
