// Drives the whole document interface over arbitrary file contents: loading, the decoded
// parts, the reports, the JSON dump, address translation, record reads and an unedited save,
// and the viewer's parts that need no window: the file map's spans, the cell texts of every
// view and the demangled names.
// Beyond the sanitizers it checks that nothing raises, that the dump is strict JSON (raw name
// bytes 0x80..0xFF aside), that loading the same bytes twice gives the same dump, and that a save
// without edits changes no byte of the file (it may only append zeros where a table lies past
// the end).
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfError.h>
#include <kestrix/CElfSecurity.h>
#include "CElfFile.h"
#include <kestrix/CElfReader.h>
#include "FuzzScratch.h"
#include "JsonCheck.h"
#include <kestrix/mElfDump.h>
#include "CDemangledNames.h"
#include "CFileMapModel.h"
#include "CSymbolRows.h"
#include "CViewTable.h"
#include "modViewText.h"
#include "modViews.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrix;
using namespace kestrix::view;

namespace {

using fuzz::ScratchPath;
using fuzz::WriteFile;

std::string ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    std::string out;
    char buf[65536];
    while (out.size() < limit && in.read(buf, static_cast<std::streamsize>(std::min(sizeof buf, limit - out.size())))
           .gcount() > 0)
        out.append(buf, static_cast<size_t>(in.gcount()));
    return out;
}

// True when every byte of the file from `from` on is zero. A save may write tables far past
// the end, so only the regions holding data are read, not the holes before them.
bool TailIsZero(const std::string& path, off_t from) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    bool zero = true;
    char buf[65536];
    for (off_t pos = from; zero && pos < end;) {
        off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) break;  // no data after pos
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) hole = end;
        for (off_t p = data; zero && p < hole;) {
            ssize_t n = ::pread(fd, buf, static_cast<size_t>(std::min<off_t>(sizeof buf, hole - p)), p);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) zero = zero && buf[i] == 0;
            p += n;
        }
        pos = hole;
    }
    ::close(fd);
    return zero;
}

off_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// The dump of one load of path, or "" when the load failed.
std::string DumpOf(const std::string& path) {
    CElfEditor doc;
    if (!doc.LoadFile(path)) return {};
    std::string out = ScratchPath("dump.json");
    if (!DumpJson(doc, out)) return {};
    return ReadFile(out);
}

// What the viewer's hex dump reads for a record: up to 256 bytes at the offset's low half.
void ReadAt(const std::string& path, int32_t pos) {
    if (pos < 0) return;
    CElfFile f;
    f.Open(path, CElfFile::Mode::Read);
    uint8_t buf[256];
    if (pos < f.Size()) f.ReadAt(pos, buf, sizeof buf);
}

// The file map: every span lies in the file, in a lane of its group, and says what it is;
// then a click is looked up along every lane.
void CheckFileMap(const CElfEditor& doc) {
    CFileMapModel map;
    map.Build(doc);
    const uint64_t size = static_cast<uint64_t>(doc.LoadedFileSize());
    Check(map.FileSize() == size, "the map spans the file");
    for (const CFileMapModel::Span& s : map.Spans()) {
        Check(s.start < s.end && s.end <= size, "a span lies in the file");
        Check(s.lane >= 0 && s.lane < map.Lanes(), "a span has a lane");
        Check((s.kind == CFileMapModel::Kind::LoadSegment || s.kind == CFileMapModel::Kind::OtherSegment) ==
                  (s.lane < map.SegmentLanes()),
              "segments take the upper lanes");
        Check(!s.label.empty(), "a span is labelled");
    }
    for (int lane = 0; lane < map.Lanes(); ++lane)
        for (double x = 0; x < 1000; x += 125) (void)map.SpanAt(x, lane, 1000, 2);
}

// What the views show of a symbol table, raw and demangled.
void CheckSymbolCells(const CElfSymbols& syms) {
    const CDemangledNames demangled(syms);
    constexpr size_t kRows = 64;
    for (size_t i = 0; i < syms.All.size() && i < kRows; ++i) {
        const std::string_view raw = syms.NameOf(syms.All[i]);
        const std::string_view shown = demangled.Name(i, raw);
        Check(shown.size() <= CDemangledNames::kMaxNameBytes + raw.size(), "a shown name is bounded");
        for (SymbolField field : {SymbolField::Index, SymbolField::Value, SymbolField::Size, SymbolField::Bind,
                                  SymbolField::Type, SymbolField::Shndx, SymbolField::Name})
            (void)CSymbolRows::FieldText(syms.All[i], shown, field);
    }
}

// Every view as the viewer and the table mode fill it: the cells of its first rows (and one
// past the last column), their sort keys and details.
void CheckViewTexts(CElfEditor& doc) {
    const std::shared_ptr<CElfEditor> held(&doc, [](CElfEditor*) {});  // outlives no table below
    constexpr size_t kRows = 64;
    for (const CView* view : modViews::All()) {
        CViewTable table;
        (void)view->fill(table, held, {});
        for (size_t row = 0; row < table.RowCount() && row < kRows; ++row) {
            for (int column = 0; column <= table.ColumnCount(); ++column) (void)table.Cell(row, column);
            (void)view->Detail(doc, row);
        }
        for (const CViewTable::Span& s : table.Spans())
            for (int column = 0; column < table.ColumnCount(); ++column)
                (void)s.block->NumberKey(0, column);
    }
    (void)modViewText::ProblemCount(doc.Warnings().size());
}

// A few bytes can claim tens of thousands of header records, whose text (reports, dump)
// repeats the same loops at great length under the sanitizers; for such files only the load
// and the decoders run, so that the fuzzer stays fast. Unit tests cover the large tables.
constexpr size_t kLargeTables = 4096;

// Returns the number of header records the file has.
size_t Exercise(const std::string& path) {
    CElfEditor doc;
    if (!doc.LoadFile(path)) {
        (void)doc.errMessage();
        (void)doc.Report();
        return 0;
    }
    auto dyn = doc.Dynamic();
    auto dynsym = doc.Symbols();
    auto symtab = doc.SymbolsAll();
    Check(dyn == doc.Dynamic() && dynsym == doc.Symbols() && symtab == doc.SymbolsAll(), "caches are kept");
    // The other decoders whose warnings AllWarnings gathers.
    (void)doc.Relocations();
    (void)doc.PointerArrays();
    (void)doc.Versions();
    (void)doc.DebugFiles();
    // Every decoder has run: asking for all warnings adds none, and each names something.
    const size_t warnings = doc.Warnings().size();
    Check(doc.AllWarnings().size() == warnings, "decoders warn once");
    for (const CElfWarning& w : doc.Warnings()) Check(!w.where.empty() && !w.problem.empty(), "a warning says where and what");
    // The version tables and the notes, with every decoded text.
    auto versions = doc.Versions();
    for (size_t i = 0; i < versions->Versym.size(); ++i) (void)versions->OfSymbol(i);
    (void)versions->Needed(*dynsym);
    auto notes = doc.Notes();
    for (const CElfNote& n : notes->Notes) (void)notes->TypeName(n), (void)notes->Describe(n);
    (void)notes->MappedFiles();
    // The security properties: one each, whatever the file holds.
    CElfSecurity security;
    security.Load(doc);
    Check(security.Properties.size() == CElfSecurity::kCount, "every security property has a verdict");
    const size_t records = doc.Segments.size() + doc.Sections.size();
    if (records > kLargeTables) return records;
    (void)doc.Report();
    (void)dynsym->Report();
    (void)symtab->Report();
    (void)dyn->Report();
    (void)dynsym->ImportNames();
    (void)symtab->ExportNames();
    (void)doc.IsStripped();
    CheckFileMap(doc);
    CheckViewTexts(doc);
    CheckSymbolCells(*dynsym);
    CheckSymbolCells(*symtab);

    auto translate = [&](const U64Value& va) {
        (void)doc.getSegmentForVA(va);
        int32_t off = doc.VAtoOffset(va);
        try {
            (void)doc.OffsetToVA(off);
        } catch (const CElfError&) {
            // documented: offset + size of a segment beyond the 32-bit range
        }
    };
    translate(doc.EntryPoint());
    (void)doc.EntryOffset();
    // Each translation scans the whole program header table, as does every host call; the
    // per-record work is bounded here so that a 65535-entry table stays linear per input.
    constexpr size_t kRecords = 16;
    for (size_t i = 0; i < doc.Segments.size() && i < kRecords; ++i) {
        translate(doc.Segments[i]->p_vaddr);
        ReadAt(path, doc.Segments[i]->p_offset.LowPart());
    }
    for (size_t i = 0; i < doc.Sections.size() && i < kRecords; ++i)
        if (doc.Sections[i]->HasFileData()) ReadAt(path, doc.Sections[i]->sh_offset.LowPart());
    return doc.Segments.size() + doc.Sections.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ScratchPath("input.elf");
    WriteFile(path, data, size);
    try {
        if (Exercise(path) > kLargeTables) return 0;

        std::string first = DumpOf(path);
        if (!first.empty()) {
            Check(first.size() >= 2 && first.compare(first.size() - 2, 2, "\r\n") == 0, "dump ends in CR LF");
            Check(IsStrictJson(std::string_view(first).substr(0, first.size() - 2)), "dump is strict JSON");
            Check(DumpOf(path) == first, "same bytes give the same dump");
        }

        // An unedited save leaves every byte as it was; only a table past the end may add zeros.
        const std::string scratch = ScratchPath("save.elf");
        WriteFile(scratch, data, size);
        CElfEditor doc;
        if (doc.LoadFile(scratch) && doc.SaveChanges()) {
            Check(SizeOf(scratch) >= static_cast<off_t>(size), "save does not truncate");
            Check(ReadFile(scratch, size) == std::string(reinterpret_cast<const char*>(data), size),
                  "unedited save keeps every byte");
            Check(TailIsZero(scratch, static_cast<off_t>(size)), "only zeros past the old end");
        }
    } catch (...) {
        Check(false, "an exception escaped the engine");
    }
    return 0;
}
