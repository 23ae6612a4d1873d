#include <kestrix/CElfSymbols.h>

#include <kestrix/CElfEditor.h>
#include "CElfByteSource.h"
#include "CElfFileMap.h"
#include "CElfReader.h"
#include "CElfStringTable.h"
#include "MemoryHints.h"
#include "ParallelFor.h"
#include "RecordIo.h"
#include "SymbolKinds.h"
#include "SymbolStorage.h"
#include "LineList.h"
#include "WarningText.h"
#include <kestrix/ElfConstants.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace kestrix {

namespace {
// Bytes of symbol entries read per block: few reads, and a buffer that stays in the cache.
constexpr int64_t kBlockBytes = 128 << 10;
// Entries decoded at a time from a memory map of them.
constexpr int64_t kMappedBlockEntries = 256;
}  // namespace

CElfSymbols::CElfSymbols() : store_(std::make_unique<Storage>()) {}
CElfSymbols::~CElfSymbols() = default;

void CElfSymbols::LoadFromSection(const CElfEditor& parent, const std::string& secName) {
    std::shared_ptr<CElfSection> sec;
    if (!parent.getSection(secName, sec) || !parent.ByteSource()) return;
    Source = secName;
    where_ = WarningText::SectionWhere(*sec);
    Layout layout;
    const bool readable = TableLayout(parent, *sec, layout);
    CheckLayout(parent, *sec, layout);
    if (!readable) return;

    bool complete = false;
    auto stopped = [&](const std::exception& e) {
        Warnings.push_back(WarningText::ForSection(
            *sec, "reading " + secName + " stopped after entry " + std::to_string(store_->all.size()) + ": " +
                      e.what() + "; the entries read before stay"));
    };
    try {
        CElfReader reader(*parent.ByteSource(), parent.is64bit, parent.isLittleEndian);
        const size_t entries = static_cast<size_t>(ReadableEntries(layout));
        // A big table's string table is read while the entries are decoded.
        complete = ThreadsFor(ThreadedWork::SymbolStrings, entries) > 1
                       ? ReadConcurrently(parent, *sec, layout, entries, reader)
                       : ReadInTurn(parent, *sec, layout, entries, reader);
    } catch (const std::exception& e) {
        // What was read so far stays, with its names.
        stopped(e);
    }
    if (names_) names_->DropZeroIndex();
    if (badNames_ > kMaxNameWarnings)
        Warnings.push_back(WarningText::ForSection(
            *sec, std::to_string(badNames_ - kMaxNameWarnings) + " more symbols with an st_name past the end of " +
                      namesWhere_ + " are not listed"));
    try {
        PickImportsAndExports();
        Loaded = complete;
    } catch (const std::exception& e) {
        stopped(e);
    }
}

// Imports and Exports point into All, which therefore never moves. They are picked as the
// entries are named, into lists of one slot more than the entries; only the pages they
// fill are ever touched.
void CElfSymbols::MakeRoomForPicks(size_t entries) {
    if (!names_) return;
    store_->imports.resize(imports_ + entries + 1);
    store_->exports.resize(exports_ + entries + 1);
}

// The string table, then the entries, each block named as soon as it is decoded, while it
// is in the cache.
bool CElfSymbols::ReadInTurn(const CElfEditor& parent, const CElfSection& sec, const Layout& layout,
                             size_t entries, CElfReader& reader) {
    ReadStringTable(parent, sec, reader, layout.count);
    store_->all.reserve(entries);
    MakeRoomForPicks(entries);
    return ReadEntries(layout, reader, *store_, [this](size_t first) { ResolveNames(first); });
}

// A big table's string table is read on a thread of its own, through a reader of its own,
// while the entries are decoded; then all entries are named. The outcome, warnings and
// failures included, is ReadInTurn's: the string table's read is the only step of the two
// that warns, and when it fails no entry is kept, as none would have been read.
bool CElfSymbols::ReadConcurrently(const CElfEditor& parent, const CElfSection& sec, const Layout& layout,
                                   size_t entries, CElfReader& reader) {
    CElfReader tableReader(*parent.ByteSource(), parent.is64bit, parent.isLittleEndian);
    std::exception_ptr tableError, entriesError;
    bool complete = false;
    ParallelFor(2, [&](size_t part) {
        try {
            if (part == 1) {
                ReadStringTable(parent, sec, tableReader, layout.count);
                return;
            }
            store_->all.reserve(entries);
            complete = ReadEntries(layout, reader, *store_, [](size_t) {});
        } catch (...) {
            (part == 1 ? tableError : entriesError) = std::current_exception();
        }
    });
    if (tableError) {
        store_->all.clear();
        std::rethrow_exception(tableError);
    }
    MakeRoomForPicks(store_->all.size());
    ResolveNames(0);
    if (entriesError) std::rethrow_exception(entriesError);
    return complete;
}

void CElfSymbols::CheckLayout(const CElfEditor& parent, const CElfSection& sec, const Layout& layout) {
    using WarningText::Hex;
    auto warn = [&](std::string problem) { Warnings.push_back(WarningText::ForSection(sec, std::move(problem))); };
    if (!sec.HasFileData()) {
        // As in the separate debug files of stripped programs: the entries are read from
        // whatever lies at sh_offset, so their names are not checked.
        warn("sh_type " + Hex(static_cast<uint32_t>(sec.sh_type)) +
             " gives the section no file bytes, yet its entries are read from sh_offset " +
             Hex(sec.sh_offset.Value()));
        checkNames_ = false;
    }
    const int64_t recSize = static_cast<int64_t>(RecordSize<CElfSymbol>(parent.is64bit));
    const int64_t stated = sec.sh_entsize.LowPart();
    if (stated != recSize)
        warn("sh_entsize " + Hex(static_cast<uint32_t>(stated)) + " differs from the class's " + Hex(recSize) +
             (stated < 1 ? "; the entries are read " + Hex(recSize) + " bytes apart" : std::string()));
    const int64_t count = layout.count, entSize = layout.entSize, base = layout.base;
    const std::string entries = std::to_string(count) + " entries";
    if (count < 0) {
        warn("sh_size " + Hex(sec.sh_size.Value()) + " is beyond the 32-bit range; the table is not read");
        return;
    }
    if (count > kMaxSymbols) {
        warn("sh_size " + Hex(sec.sh_size.Value()) + " holds " + entries + " of " + Hex(entSize) +
             " bytes, above the cap of " + std::to_string(kMaxSymbols) + "; the table is not read (" + entries +
             " dropped)");
        return;
    }
    if (count == 0) return;
    if (base < 0) {
        warn("sh_offset " + Hex(sec.sh_offset.Value()) + " is beyond the 32-bit range; the table is not read (" +
             entries + " dropped)");
        return;
    }
    const int64_t readable = ReadableEntries(layout);
    if (readable < count)
        warn("entries [" + std::to_string(readable) + "] on lie beyond the 32-bit file range (0x7FFFFFFF); " +
             std::to_string(count - readable) + " of " + entries + " dropped");
    const int64_t fileSize = parent.LoadedFileSize();
    const int64_t inFile = base + recSize > fileSize ? 0 : std::min(readable, (fileSize - base - recSize) / entSize + 1);
    if (inFile < readable)
        warn(std::to_string(readable - inFile) + " of " + entries + " lie past the end of the file (" +
             Hex(static_cast<uint64_t>(fileSize)) + ") and read as zeros");
}

bool CElfSymbols::TableLayout(const CElfEditor& parent, const CElfSection& sec, Layout& out) {
    out.entSize = sec.sh_entsize.LowPart();
    if (out.entSize < 1) out.entSize = static_cast<int32_t>(RecordSize<CElfSymbol>(parent.is64bit));
    out.count = sec.sh_size.LowPart() / out.entSize;
    out.base = sec.sh_offset.LowPart();
    return out.count >= 1 && out.count <= kMaxSymbols;
}

void CElfSymbols::ReadStringTable(const CElfEditor& parent, const CElfSection& sec, CElfReader& reader,
                                  int64_t count, bool map) {
    using WarningText::Hex;
    auto warn = [&](std::string problem) { Warnings.push_back(WarningText::ForSection(sec, std::move(problem))); };
    const int32_t link = sec.sh_link;
    if (link < 0 || static_cast<size_t>(link) >= parent.Sections.size()) {
        warn("sh_link " + Hex(static_cast<uint32_t>(link)) + " names no section (" +
             std::to_string(parent.Sections.size()) + " sections); the symbols have no names");
        return;
    }
    const CElfSection& strSec = *parent.Sections[static_cast<size_t>(link)];
    namesWhere_ = WarningText::SectionWhere(strSec);
    if (strSec.sh_type != elf::SHT_STRTAB && checkNames_)
        warn("sh_link names " + namesWhere_ + ", whose sh_type " + Hex(static_cast<uint32_t>(strSec.sh_type)) +
             " is not SHT_STRTAB");
    const int32_t offset = strSec.sh_offset.LowPart(), size = strSec.sh_size.LowPart();
    if (offset <= 0 || size <= 0) {
        warn("its string table " + namesWhere_ + " has sh_offset " + Hex(strSec.sh_offset.Value()) + " and sh_size " +
             Hex(strSec.sh_size.Value()) + "; the symbols have no names");
        return;
    }
    reader.SeekTo(offset);
    // Indexing costs a fraction of a cycle a byte, a name measured by a scan of its own some
    // tens of cycles and a wait for memory: the index pays off with a name every few
    // hundred bytes.
    constexpr int64_t kIndexedBytesPerName = 256;
    auto table = std::make_shared<CElfStringTable>();
    const bool indexZeros = count * kIndexedBytesPerName >= size;
    if (indexZeros || !map || !table->Map(reader, size)) table->Read(reader, size, indexZeros);
    nameBytes_ = table->data();
    nameHeld_ = static_cast<uint64_t>(table->held());
    names_ = std::move(table);
}

namespace {

// Decodes the n entries of one block (entSize apart, have bytes of them read from the
// file; the rest reads as zeros) onto the end of all, numbering them from first.
template <bool Is64, bool Little>
void DecodeBlock(std::vector<CElfSymbol, LargeAllocator<CElfSymbol>>& all, const uint8_t* bytes, int64_t have, int64_t n, int64_t entSize,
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

int64_t CElfSymbols::ReadableEntries(const Layout& layout) {
    const int64_t base = layout.base, entSize = layout.entSize, count = layout.count;
    if (base < 0) return 0;
    if (base + entSize * (count - 1) > INT32_MAX) return (INT32_MAX - base) / entSize + 1;
    return count;
}

// Every entry is at its own position, so padding between entries is honoured. Entries are
// decoded from blocks of about 128 KiB read in one go; bytes past the end of the file read
// as zeros. An entry whose position leaves the signed 32-bit range ends the table there.
bool CElfSymbols::ReadEntries(const Layout& layout, CElfReader& reader, Storage& into,
                              const std::function<void(size_t)>& onBlock, bool map) {
    const int64_t base = layout.base, entSize = layout.entSize, count = layout.count;
    if (base < 0) return false;
    const int64_t readable = ReadableEntries(layout);
    const int64_t recSize = static_cast<int64_t>(RecordSize<CElfSymbol>(reader.is64));
    auto decode = reader.is64 ? (reader.LittleEndian ? DecodeBlock<true, true> : DecodeBlock<true, false>)
                              : (reader.LittleEndian ? DecodeBlock<false, true> : DecodeBlock<false, false>);
    CElfFileMap mapped;
    if (map && readable > 0) {
        reader.SeekTo(static_cast<int32_t>(base));
        map = reader.MapInFile(mapped, entSize * (readable - 1) + recSize);
    }
    // Mapped entries need no reads: a small block then keeps the decoded records in the cache.
    const int64_t perBlock = map ? kMappedBlockEntries : std::max<int64_t>(1, kBlockBytes / entSize);
    // Left uninitialised: only the bytes read are looked at.
    const size_t blockBytes = map ? 0 : static_cast<size_t>(entSize * (std::min(perBlock, readable) - 1) + recSize);
    const std::unique_ptr<uint8_t[]> block(map ? nullptr : new uint8_t[blockBytes]);
    for (int64_t first = 0; first < readable; first += perBlock) {
        const int64_t n = std::min(perBlock, readable - first);
        const int64_t at = entSize * first;
        const uint8_t* bytes = block.get();
        int64_t have = 0;
        if (map) {
            bytes = mapped.data() + at;
            have = std::max<int64_t>(static_cast<int64_t>(mapped.size()) - at, 0);
        } else {
            reader.SeekTo(static_cast<int32_t>(base + at));
            have = reader.ReadInFile(block.get(), static_cast<int32_t>(entSize * (n - 1) + recSize));
        }
        const size_t blockStart = into.all.size();
        into.all.reserve(blockStart + static_cast<size_t>(n));
        decode(into.all, bytes, have, n, entSize, first);
        onBlock(blockStart);
    }
    return readable == count;
}

// The names lie all over the string table: each is fetched from memory a few entries
// ahead of its measuring.
void CElfSymbols::ResolveNames(size_t first) {
    if (!names_) return;
    constexpr size_t kAhead = 8;
    const uint64_t size = static_cast<uint64_t>(names_->size()), held = static_cast<uint64_t>(names_->held());
    auto& all = store_->all;
    const size_t end = all.size();
    // Every entry is stored at each list's end, which moves on only past a picked one: no
    // branch on the entry's kind.
    const CElfSymbol** const imports = store_->imports.data();
    const CElfSymbol** const exports = store_->exports.data();
    size_t picked = imports_, shown = exports_;
    for (size_t i = first; i < end; ++i) {
        if (i + kAhead < end) names_->Prefetch(all[i + kAhead].st_name);
        CElfSymbol& sym = all[i];
        // st_name is unsigned in the file: one above INT32_MAX is past any table.
        const uint32_t at = static_cast<uint32_t>(sym.st_name);
        sym.nameLen = at < held ? static_cast<uint32_t>(names_->NameLength(at)) : 0;
        imports[picked] = &sym;
        exports[shown] = &sym;
        picked += SymbolKinds::IsImport(sym);
        shown += SymbolKinds::IsExport(sym);
        if (checkNames_ && static_cast<uint32_t>(sym.st_name) >= size && ++badNames_ <= kMaxNameWarnings)
            Warnings.push_back(CElfWarning{CElfWarning::Subject::Symbol, sym.index,
                                           "symbol [" + std::to_string(sym.index) + "] of " + where_,
                                           "st_name " + WarningText::Hex(static_cast<uint32_t>(sym.st_name)) +
                                               " lies past the end of " + namesWhere_ + " (" +
                                               WarningText::Hex(size) + ")"});
    }
    imports_ = picked;
    exports_ = shown;
}

// Only a named entry is an import or an export, and only ResolveNames names them.
void CElfSymbols::PickImportsAndExports() {
    store_->imports.resize(imports_);
    store_->exports.resize(exports_);
    All = store_->all;
    Imports = store_->imports;
    Exports = store_->exports;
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
