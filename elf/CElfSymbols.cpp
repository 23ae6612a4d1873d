#include <kestrix/CElfSymbols.h>

#include <kestrix/CElfEditor.h>
#include "CElfFile.h"
#include "CElfReader.h"
#include "CElfStringTable.h"
#include "MemoryHints.h"
#include "RecordIo.h"
#include "SymbolKinds.h"
#include "LineList.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace kestrix {

namespace {
// Bytes of symbol entries read per block.
constexpr int64_t kBlockBytes = 1 << 20;
}  // namespace

void CElfSymbols::LoadFromSection(const CElfEditor& parent, const std::string& secName) {
    std::shared_ptr<CElfSection> sec;
    if (!parent.getSection(secName, sec)) return;
    Source = secName;
    Layout layout;
    if (!TableLayout(parent, *sec, layout)) return;

    bool complete = false;
    try {
        CElfFile file;
        std::unique_ptr<CElfReader> reader = parent.OpenReader(file);
        ReadStringTable(parent, *sec, *reader);
        complete = ReadEntries(layout, *reader);
        file.Close();
    } catch (const std::exception&) {
        // Decoders report nothing: the entries read so far stay, with their names.
    }
    try {
        PickImportsAndExports();
        Loaded = complete;
    } catch (const std::exception&) {
    }
}

bool CElfSymbols::TableLayout(const CElfEditor& parent, const CElfSection& sec, Layout& out) {
    out.entSize = sec.sh_entsize.LowPart();
    if (out.entSize < 1) out.entSize = static_cast<int32_t>(RecordSize<CElfSymbol>(parent.is64bit));
    out.count = sec.sh_size.LowPart() / out.entSize;
    out.base = sec.sh_offset.LowPart();
    return out.count >= 1 && out.count <= kMaxSymbols;
}

void CElfSymbols::ReadStringTable(const CElfEditor& parent, const CElfSection& sec, CElfReader& reader) {
    const int32_t link = sec.sh_link;
    if (link < 0 || static_cast<size_t>(link) >= parent.Sections.size()) return;
    const CElfSection& strSec = *parent.Sections[static_cast<size_t>(link)];
    const int32_t offset = strSec.sh_offset.LowPart(), size = strSec.sh_size.LowPart();
    if (offset <= 0 || size <= 0) return;
    reader.SeekTo(offset);
    auto table = std::make_shared<CElfStringTable>();
    table->Read(reader, size);
    names_ = std::move(table);
}

namespace {

// Decodes the n entries of one block (entSize apart, have bytes of them read from the
// file; the rest reads as zeros) onto the end of all, numbering them from first.
template <bool Is64, bool Little>
void DecodeBlock(std::vector<CElfSymbol>& all, const uint8_t* bytes, int64_t have, int64_t n, int64_t entSize,
                 int64_t first) {
    constexpr int64_t recSize = static_cast<int64_t>(RecordSize<CElfSymbol>(Is64));
    uint8_t padded[recSize];
    for (int64_t j = 0; j < n; ++j) {
        const int64_t at = entSize * j;
        const uint8_t* rec = bytes + at;
        if (at + recSize > have) {  // part or all of the entry lies past the end of the file
            std::memset(padded, 0, sizeof padded);
            if (at < have) std::memcpy(padded, bytes + at, static_cast<size_t>(have - at));
            rec = padded;
        }
        CElfSymbol& sym = all.emplace_back();
        FixedFieldDecoder<Is64, Little> io{rec};
        CElfSymbol::Fields(io, sym);
        sym.index = static_cast<int32_t>(first + j);
    }
}

}  // namespace

// Every entry is at its own position, so padding between entries is honoured. Entries are
// decoded from blocks of about 1 MiB read in one go; bytes past the end of the file read
// as zeros. An entry whose position leaves the signed 32-bit range ends the table there.
// All is reserved up front: Imports and Exports point into it.
bool CElfSymbols::ReadEntries(const Layout& layout, CElfReader& reader) {
    const int64_t base = layout.base, entSize = layout.entSize, count = layout.count;
    if (base < 0) return false;
    const int64_t lastPos = base + entSize * (count - 1);
    int64_t readable = count;
    if (lastPos > INT32_MAX) readable = (INT32_MAX - base) / entSize + 1;
    const int64_t recSize = static_cast<int64_t>(RecordSize<CElfSymbol>(reader.is64));
    const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / entSize);
    auto decode = reader.is64 ? (reader.LittleEndian ? DecodeBlock<true, true> : DecodeBlock<true, false>)
                              : (reader.LittleEndian ? DecodeBlock<false, true> : DecodeBlock<false, false>);
    All.reserve(static_cast<size_t>(readable));
    MemoryHints::AdviseHugePages(All.data(), All.capacity() * sizeof(CElfSymbol));
    std::vector<uint8_t> block(static_cast<size_t>(entSize * (std::min(perBlock, readable) - 1) + recSize));
    for (int64_t first = 0; first < readable; first += perBlock) {
        const int64_t n = std::min(perBlock, readable - first);
        reader.SeekTo(static_cast<int32_t>(base + entSize * first));
        const int64_t have = reader.ReadInFile(block.data(), static_cast<int32_t>(entSize * (n - 1) + recSize));
        const size_t blockStart = All.size();
        decode(All, block.data(), have, n, entSize, first);
        ResolveNames(blockStart);
    }
    return readable == count;
}

void CElfSymbols::ResolveNames(size_t first) {
    if (!names_) return;
    for (size_t i = first; i < All.size(); ++i)
        All[i].nameLen = static_cast<uint32_t>(StrFromTable(All[i].st_name).size());
}

// Counted first, so that each list takes exactly its size.
void CElfSymbols::PickImportsAndExports() {
    size_t imports = 0, exports = 0;
    for (const CElfSymbol& sym : All) {
        imports += SymbolKinds::IsImport(sym);
        exports += SymbolKinds::IsExport(sym);
    }
    Imports.reserve(imports);
    Exports.reserve(exports);
    for (CElfSymbol& sym : All) {
        if (SymbolKinds::IsImport(sym)) Imports.push_back(&sym);
        if (SymbolKinds::IsExport(sym)) Exports.push_back(&sym);
    }
}

std::string_view CElfSymbols::StrFromTable(int32_t offset) const { return names_ ? names_->At(offset) : std::string_view(); }

std::string_view CElfSymbols::NameOf(const CElfSymbol& sym) const {
    if (sym.nameLen == 0 || !names_) return {};
    return names_->Span(sym.st_name, sym.nameLen);
}

std::vector<std::string> CElfSymbols::ImportNames() const {
    std::vector<std::string> out;
    out.reserve(Imports.size());
    for (const CElfSymbol* s : Imports) out.push_back(symName(*s));
    return out;
}

std::vector<std::string> CElfSymbols::ExportNames() const {
    std::vector<std::string> out;
    out.reserve(Exports.size());
    for (const CElfSymbol* s : Exports) out.push_back(symName(*s));
    return out;
}

std::string CElfSymbols::Report() const {
    LineList lines;
    PushLine(lines, Source + ": " + std::to_string(All.size()) + " symbols, " + std::to_string(Imports.size()) +
                        " imported, " + std::to_string(Exports.size()) + " exported");
    PushLine(lines, "");
    PushLine(lines, "Imports:");
    for (const CElfSymbol* s : Imports) PushLine(lines, "  " + s->BindStr() + " " + s->TypeStr() + "  " + symName(*s));
    PushLine(lines, "");
    PushLine(lines, "Exports:");
    for (const CElfSymbol* s : Exports)
        PushLine(lines, "  0x" + s->st_value.ToText(2) + "  " + s->TypeStr() + "  " + symName(*s));
    return JoinLines(lines);
}

}  // namespace kestrix
