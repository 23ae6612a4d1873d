#include <kestrix/CElfSymbols.h>

#include <kestrix/CElfEditor.h>
#include "CElfByteSource.h"
#include <kestrix/CElfFileMap.h>
#include <kestrix/CElfReader.h>
#include "CElfStringTable.h"
#include "MemoryHints.h"
#include <kestrix/ParallelFor.h>
#include <kestrix/RecordIo.h>
#include "CElfSymbolDecoder.h"
#include "SymbolKinds.h"
#include "SymbolStorage.h"
#include "LineList.h"
#include <kestrix/WarningText.h>
#include <kestrix/ElfConstants.h>

#include <algorithm>
#include <exception>

namespace kestrix {

namespace {
}  // namespace

CElfSymbols::CElfSymbols() : store_(std::make_unique<Storage>()) {}
CElfSymbols::~CElfSymbols() = default;

void CElfSymbols::LoadFromSection(const CElfEditor& parent, const std::string& secName) {
    std::shared_ptr<CElfSection> sec;
    if (!parent.getSection(secName, sec) || !parent.ByteSource()) return;
    Source = secName;
    where_ = WarningText::SectionWhere(*sec);
    const CElfSymbolDecoder decoder(parent, *sec);
    checkNames_ = decoder.CheckLayout(Warnings);
    if (!decoder.Readable()) return;

    bool complete = false;
    auto stopped = [&](const std::exception& e) {
        Warnings.push_back(WarningText::ForSection(
            *sec, "reading " + secName + " stopped after entry " + std::to_string(store_->all.size()) + ": " +
                      e.what() + "; the entries read before stay"));
    };
    try {
        const size_t entries = static_cast<size_t>(decoder.Entries());
        // A big table's string table is read while the entries are decoded.
        complete = ThreadsFor(ThreadedWork::SymbolStrings, entries) > 1 ? ReadConcurrently(decoder, entries)
                                                                        : ReadInTurn(decoder, entries);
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

void CElfSymbols::TakeStringTable(const CElfSymbolDecoder& decoder, int64_t count) {
    names_ = decoder.ReadStringTable(count, checkNames_, Warnings, namesWhere_);
    if (!names_) return;
    nameBytes_ = names_->data();
    nameHeld_ = static_cast<uint64_t>(names_->held());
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
bool CElfSymbols::ReadInTurn(const CElfSymbolDecoder& decoder, size_t entries) {
    TakeStringTable(decoder, decoder.Count());
    store_->all.reserve(entries);
    MakeRoomForPicks(entries);
    return decoder.Decode(store_->all, [this](size_t first) { ResolveNames(first); });
}

// A big table's string table is read on a thread of its own while the entries are decoded; then all entries are named. The outcome, warnings and
// failures included, is ReadInTurn's: the string table's read is the only step of the two
// that warns, and when it fails no entry is kept, as none would have been read.
bool CElfSymbols::ReadConcurrently(const CElfSymbolDecoder& decoder, size_t entries) {
    std::exception_ptr tableError, entriesError;
    bool complete = false;
    ParallelFor(2, [&](size_t part) {
        try {
            if (part == 1) {
                TakeStringTable(decoder, decoder.Count());
                return;
            }
            store_->all.reserve(entries);
            complete = decoder.Decode(store_->all, [](size_t) {});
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
        PushLine(lines, "  0x" + s->st_value.ToText() + "  " + s->TypeStr() + "  " + symName(*s));
    return JoinLines(lines);
}

}  // namespace kestrix
