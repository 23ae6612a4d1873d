/*
 * Words the findings about separate debug files and lists the files a core file maps.
 * DebugFileText fetches the decoded notes and debug files from the document and has DebugFileLines
 * phrase them; MappedFileAt searches just the list it is given. AddCalculatorMappedFiles pairs
 * each mapped file with its position in the core file and gives the table a block of rows drawn
 * through kColumns.
 */
#include "modNoteText.h"

#include "CRecordRows.h"
#include "CViewTable.h"
#include "modDecoded.h"
#include "modViewText.h"

#include <kestrix/CElfEditor.h>

namespace kestrix::view::modNoteText {

namespace {
std::string Hex(uint64_t v) { return modViewText::HexText(U64Value::Of(v)); }
}  // namespace

std::vector<std::string> DebugFileLines(const CElfDebugFiles& debug, const CElfNotes& notes) {
    std::vector<std::string> out;
    // A path alone is enough for this line; BuildIdFound only picks its ending, so a missing debug
    // file is still reported with its path.
    if (!debug.BuildIdPath.empty())
        out.push_back("Build ID " + notes.BuildId() + ": debug file " + debug.BuildIdPath +
                      (debug.BuildIdFound ? " installed" : " not installed"));
    if (debug.HasDebugLink) {
        std::string line = ".gnu_debuglink " + debug.LinkName + " (CRC " + Hex(debug.LinkCrc) + "): ";
        // An empty LinkPath means no file was found, so the CRC result is worded only when there
        // is a path to go with it.
        if (!debug.LinkPath.empty()) {
            line += "found at " + debug.LinkPath + ", " +
                    (debug.CrcMatches ? std::string("CRC matches")
                                      : "its CRC " + Hex(debug.FoundCrc) + " does not match");
        } else {
            line += "not found";
            // The first directory follows " in " and later ones a comma: "not found in /a, /b".
            // With nothing searched the line ends at "not found".
            for (size_t i = 0; i < debug.Searched.size(); ++i) line += (i ? ", " : " in ") + debug.Searched[i];
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::string DebugFileText(const CElfEditor& doc) {
    const auto notes = modDecoded::Notes(doc);
    const auto debug = modDecoded::DebugFiles(doc);
    // Both results are needed, as the build ID's text comes from the notes and its path from the
    // debug files.
    if (!notes || !debug) return {};
    std::string out;
    for (const std::string& line : DebugFileLines(*debug, *notes)) out.append(out.empty() ? "" : "\n").append(line);
    return out;
}

// Ranges are half-open and the first match in list order wins. With start 0x7000, end 0x9000 and
// fileOffset 0x2000, va 0x7010 gives "+0x2010", while 0x9000 is outside.
std::string MappedFileAt(const std::vector<CElfMappedFile>& files, uint64_t va) {
    for (const CElfMappedFile& m : files)
        if (va >= m.start && va < m.end)
            return std::string(modViewText::ShownName(m.name)) + "+" + Hex(va - m.start + m.fileOffset);
    return {};
}

namespace {

struct MappedRow {
    CElfMappedFile file;
    int32_t offset;  // of its first byte in the core file, -1 when no PT_LOAD holds it
};

std::string Digits(uint64_t v) { return U64Value::Of(v).ToText(); }

// The calculator's column forms: hexadecimal digits without "0x", widths as its sections.
constexpr Column<MappedRow> kColumns[] = {
    {{"Name", ColumnKind::Text, Align::Left, Fixed(1000)},
     [](const MappedRow& r) { return std::string(modViewText::ShownName(r.file.name)); }, nullptr,
     [](const MappedRow& r) { return modViewText::ShownName(r.file.name); }},
    {{"Address", ColumnKind::Number, Align::Left, Fixed(1000)}, [](const MappedRow& r) { return Digits(r.file.start); },
     [](const MappedRow& r) { return r.file.start; }},
    {{"Size", ColumnKind::Number, Align::Left, Fixed(1000)},
     [](const MappedRow& r) { return Digits(r.file.end - r.file.start); },
     [](const MappedRow& r) { return r.file.end - r.file.start; }},
    {{"Offset", ColumnKind::Number, Align::Left, Fixed(1000)},
     [](const MappedRow& r) { return r.offset < 0 ? std::string() : Digits(static_cast<uint32_t>(r.offset)); },
     [](const MappedRow& r) { return static_cast<uint64_t>(static_cast<int64_t>(r.offset)); }},
    {{"Type", ColumnKind::Text, Align::Left, Fixed(1000)}, [](const MappedRow&) { return std::string("NT_FILE"); }},
    {{"Flags", ColumnKind::Text, Align::Left, kFill},
     [](const MappedRow& r) { return "file offset " + Digits(r.file.fileOffset); }},
};

}  // namespace

void AddCalculatorMappedFiles(CViewTable& table, const CElfEditor& doc) {
    const auto notes = modDecoded::Notes(doc);
    if (!notes) return;
    auto rows = std::make_shared<std::vector<MappedRow>>();
    // A file whose start has no position in the core file still gets its row; the negative offset
    // shows as an empty Offset cell.
    for (const CElfMappedFile& m : notes->MappedFiles()) rows->push_back({m, doc.VAtoOffset(U64Value::Of(m.start))});
    // Without mapped files the table is left as it was, with no empty block added.
    if (rows->empty()) return;
    // The names view the notes' bytes: the notes stay alive with the rows.
    table.AddBlock(RecordRows(kColumns, IndexRecords(rows->size(), [rows, notes](size_t i) { return (*rows)[i]; })));
}

}  // namespace kestrix::view::modNoteText
