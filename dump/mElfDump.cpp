#include <kestrix/mElfDump.h>

#include <kestrix/CElfEditor.h>
#include <kestrix/CDumpOutput.h>
#include <kestrix/JsonWriter.h>
#include "mElfDumpDetail.h"
#include "mElfDumpExtended.h"

#include <kestrix/CElfDynamic.h>
#include <kestrix/CElfSymbolNames.h>
#include <kestrix/CElfSymbols.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace {

// The "key": that opens a member.
void Key(JsonWriter& w, std::string_view key) {
    w.Quoted(key);
    w.Char(':');
}

void JsonNum(JsonWriter& w, std::string_view key, int32_t value) {
    Key(w, key);
    w.Num(value);
}

// An absent value writes "0x0".
void JsonHexText(JsonWriter& w, const U64Value* value) {
    w.Char('"');
    w.Hex(value ? value->Value() : 0);
    w.Char('"');
}

void JsonHex(JsonWriter& w, std::string_view key, const U64Value& value) {
    Key(w, key);
    JsonHexText(w, &value);
}

void JsonStr(JsonWriter& w, std::string_view key, std::string_view text) {
    Key(w, key);
    w.Quoted(text);
}

}  // namespace

namespace mElfDump::detail {

std::string JsonQuote(std::string_view text) {
    return JsonWriter::ToString([&](JsonWriter& w) { w.Quoted(text); });
}

std::string JsonHexText(const U64Value* value) {
    return JsonWriter::ToString([&](JsonWriter& w) { w.Hex(value ? value->Value() : 0); });
}

std::string JsonNum(std::string_view key, int32_t value) {
    return JsonWriter::ToString([&](JsonWriter& w) { kestrix::JsonNum(w, key, value); });
}

std::string JsonHex(std::string_view key, const U64Value& value) {
    return JsonWriter::ToString([&](JsonWriter& w) { kestrix::JsonHex(w, key, value); });
}

std::string JsonStr(std::string_view key, std::string_view text) {
    return JsonWriter::ToString([&](JsonWriter& w) { kestrix::JsonStr(w, key, text); });
}

}  // namespace mElfDump::detail

namespace {

// Records are written as "{" + members joined with "," + "}"; Next puts the "," before
// every member but the first.
using Members = mElfDump::extended::Object;

void JsonHeader(JsonWriter& w, const CElfEditor& doc) {
    static const CElfHeader kEmpty;
    const CElfHeader& h = doc.Header ? *doc.Header : kEmpty;
    Members m(w);
    JsonNum(m.Next(), "ei_class", h.eiClass);
    JsonNum(m.Next(), "ei_data", h.eiData);
    JsonNum(m.Next(), "ei_osabi", h.eiOSABI);
    JsonNum(m.Next(), "e_type", h.e_type);
    JsonNum(m.Next(), "e_machine", h.e_machine);
    JsonNum(m.Next(), "e_version", h.e_version);
    JsonHex(m.Next(), "e_entry", h.e_entry);
    JsonHex(m.Next(), "e_phoff", h.e_phoff);
    JsonHex(m.Next(), "e_shoff", h.e_shoff);
    JsonNum(m.Next(), "e_flags", h.e_flags);
    JsonNum(m.Next(), "e_ehsize", h.e_ehsize);
    JsonNum(m.Next(), "e_phentsize", h.e_phentsize);
    JsonNum(m.Next(), "e_phnum", h.e_phnum);
    JsonNum(m.Next(), "e_shentsize", h.e_shentsize);
    JsonNum(m.Next(), "e_shnum", h.e_shnum);
    JsonNum(m.Next(), "e_shstrndx", h.e_shstrndx);
}

// "[" + what item writes for each entry of the list, joined with "," + "]".
template <class List, class Item>
void JsonList(JsonWriter& w, const List& list, Item item) {
    mElfDump::extended::Array(w, list, item);
}

// An array of the records' objects.
template <class List, class Record>
void JsonArray(JsonWriter& w, const List& list, Record record) {
    JsonList(w, list, [&](const auto& item) {
        Members m(w);
        record(m, *item);
    });
}

void JsonSegments(JsonWriter& w, const CElfEditor& doc) {
    JsonArray(w, doc.Segments, [](Members& m, const CElfSegment& s) {
        JsonNum(m.Next(), "i", s.index);
        JsonNum(m.Next(), "p_type", s.p_type);
        JsonNum(m.Next(), "p_flags", s.p_flags);
        JsonHex(m.Next(), "p_offset", s.p_offset);
        JsonHex(m.Next(), "p_vaddr", s.p_vaddr);
        JsonHex(m.Next(), "p_paddr", s.p_paddr);
        JsonHex(m.Next(), "p_filesz", s.p_filesz);
        JsonHex(m.Next(), "p_memsz", s.p_memsz);
        JsonHex(m.Next(), "p_align", s.p_align);
    });
}

void JsonSections(JsonWriter& w, const CElfEditor& doc) {
    JsonArray(w, doc.Sections, [](Members& m, const CElfSection& s) {
        JsonNum(m.Next(), "i", s.index);
        JsonStr(m.Next(), "name", s.NameView());
        JsonNum(m.Next(), "sh_name", s.sh_name);
        JsonNum(m.Next(), "sh_type", s.sh_type);
        JsonHex(m.Next(), "sh_flags", s.sh_flags);
        JsonHex(m.Next(), "sh_addr", s.sh_addr);
        JsonHex(m.Next(), "sh_offset", s.sh_offset);
        JsonHex(m.Next(), "sh_size", s.sh_size);
        JsonNum(m.Next(), "sh_link", s.sh_link);
        JsonNum(m.Next(), "sh_info", s.sh_info);
        JsonHex(m.Next(), "sh_addralign", s.sh_addralign);
        JsonHex(m.Next(), "sh_entsize", s.sh_entsize);
    });
}

void JsonDynamic(JsonWriter& w, const CElfDynamic& dyn) {
    Members m(w);
    Key(m.Next(), "needed");
    JsonList(w, dyn.NeededLibs, [&](std::string_view lib) { w.Quoted(lib); });
    JsonStr(m.Next(), "soname", dyn.SoName);
    JsonStr(m.Next(), "rpath", dyn.RPath);
    JsonStr(m.Next(), "runpath", dyn.RunPath);
}

// A JSON array of names, element by element.
class NameArray {
public:
    explicit NameArray(JsonWriter& w) : w_(w) { w_.Char('['); }
    ~NameArray() { w_.Char(']'); }
    void operator()(std::string_view name) {
        Separate();
        w_.Quoted(name);
    }
    // A name that starts at start, measured as it is copied.
    void operator()(const char* start, size_t room) {
        Separate();
        w_.QuotedName(start, room);
    }

private:
    // The comma before every element but the first.
    void Separate() {
        if (!first_) w_.Char(',');
        first_ = false;
    }

    JsonWriter& w_;
    bool first_ = true;
};

// The records and names of a big ".dynsym" are long out of the cache when the dump is
// written, and the names lie all over the string table: records are fetched from memory
// well ahead of their names, and names a few ahead of their writing.
void JsonSymbolNames(JsonWriter& w, const CElfSymbols& syms, const CElfSymbols::SymbolRefs& list) {
    constexpr size_t kRecordsAhead = 32, kNamesAhead = 8;
    const size_t n = list.size();
    NameArray names(w);
    for (size_t i = 0; i < n; ++i) {
        if (i + kRecordsAhead < n) __builtin_prefetch(list[i + kRecordsAhead]);
        if (i + kNamesAhead < n) {
            // Every line the name spans, up to a few.
            const std::string_view ahead = syms.NameOf(*list[i + kNamesAhead]);
            const char* line = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(ahead.data()) & ~uintptr_t{63});
            for (const char* end = ahead.data() + std::min<size_t>(ahead.size(), 256); line < end; line += 64)
                __builtin_prefetch(line);
        }
        names(syms.NameOf(*list[i]));
    }
}

// The names at offsets into strings (CElfSymbolNames), each copied as it is measured. The
// names lie all over the string table: each is fetched from memory a few entries ahead of
// its writing.
void JsonNameStarts(JsonWriter& w, std::string_view strings, std::span<const uint32_t> offsets) {
    constexpr size_t kAhead = 8;
    const char* const chars = strings.data();
    const uint64_t held = strings.size();
    const size_t n = offsets.size();
    NameArray names(w);
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n && offsets[i + kAhead] < held) __builtin_prefetch(chars + offsets[i + kAhead]);
        const uint64_t at = offsets[i];
        if (at < held && chars[at] != 0) names(chars + at, static_cast<size_t>(held - at));
    }
}

// ".dynsym" as the document has decoded it, or else read for its names alone.
void JsonDynsym(JsonWriter& w, const CElfSymbols* syms, const CElfSymbolNames* names) {
    Members m(w);
    Key(m.Next(), "imports");
    if (syms)
        JsonSymbolNames(w, *syms, syms->Imports);
    else
        JsonNameStarts(w, names->Strings(), names->ImportOffsets());
    Key(m.Next(), "exports");
    if (syms)
        JsonSymbolNames(w, *syms, syms->Exports);
    else
        JsonNameStarts(w, names->Strings(), names->ExportOffsets());
}

void JsonEntryOffset(JsonWriter& w, const CElfEditor& doc) {
    const int32_t o = doc.Header ? doc.VAtoOffset(doc.Header->e_entry) : -1;
    if (o < 0) return w.Quoted("-1");
    const U64Value v = U64Value::Of(static_cast<uint64_t>(o));
    JsonHexText(w, &v);
}

// The whole dump: one object on one line, then CR LF.
// The extended dump's members follow the dump's own.
void WriteText(JsonWriter& w, CElfEditor& doc, const CElfDynamic& dyn, const CElfSymbols* syms,
               const CElfSymbolNames* names, std::span<const mElfDump::extended::Member> extra) {
    {
        Members m(w);
        Key(m.Next(), "header");
        JsonHeader(w, doc);
        Key(m.Next(), "segments");
        JsonSegments(w, doc);
        Key(m.Next(), "sections");
        JsonSections(w, doc);
        Key(m.Next(), "dynamic");
        JsonDynamic(w, dyn);
        Key(m.Next(), "dynsym");
        JsonDynsym(w, syms, names);
        Key(m.Next(), "entry_offset");
        JsonEntryOffset(w, doc);
        for (const mElfDump::extended::Member& member : extra) {
            Key(m.Next(), member.key);
            member.write(w, doc);
        }
    }
    w.Text("\r\n");
}

}  // namespace

namespace {

// The dynamic section and ".dynsym" are decoded before the output is touched. The text is
// then written in one pass through the writer's buffer into the output's temporary file,
// so an output is only ever replaced by a complete dump. Of a ".dynsym" that the document
// has not decoded, only the names are read: the dump lists nothing else of it.
bool Dump(CElfEditor& doc, const DumpTarget& target, std::span<const mElfDump::extended::Member> extra) {
    std::shared_ptr<CElfDynamic> dyn;
    std::shared_ptr<CElfSymbols> syms = doc.DecodedSymbols();
    std::unique_ptr<CElfSymbolNames> names;
    std::unique_ptr<JsonWriter> writer;
    const uint64_t inputSize = static_cast<uint64_t>(std::max<int64_t>(doc.LoadedFileSize(), 0));
    CDumpOutput out(CDumpOutput::BudgetFor(inputSize));
    try {
        dyn = doc.Dynamic();
        if (!syms) {
            names = std::make_unique<CElfSymbolNames>();
            names->LoadFromSection(doc, ".dynsym");
            if (!names->Stopped().empty()) {
                doc.errMessage("DumpJson: " + names->Stopped());
                return false;
            }
        }
        for (const mElfDump::extended::Member& member : extra) member.prepare(doc);
        writer = std::make_unique<JsonWriter>(&CDumpOutput::Sink, &out, JsonWriter::kFileBuffer);
    } catch (const std::bad_alloc&) {
        doc.errMessage("DumpJson: " + std::string(std::strerror(ENOMEM)));
        return false;
    } catch (const std::exception& e) {
        doc.errMessage(std::string("DumpJson: ") + e.what());
        return false;
    }
    if (target.guardInput) out.Guard(target.inputDevice, target.inputInode);
    int err = out.Open(target.path, target.followLink);
    if (err == 0) {
        // The sink raises Stopped at the first write error or byte past the budget.
        try {
            WriteText(*writer, doc, *dyn, syms.get(), names.get(), extra);
            writer->Flush();
        } catch (const CDumpOutput::Stopped&) {
        }
        // The text describes the bytes loaded only while the file is as it was: a file that
        // changed meanwhile gives no dump, and the previous output stays.
        const std::string change = doc.FileChange();
        if (!change.empty()) {
            doc.errMessage("DumpJson: " + change);
            return false;
        }
        err = out.Finish();
    }
    if (out.OverBudget()) {
        doc.errMessage("DumpJson: " + CDumpOutput::BudgetMessage(inputSize, out.Delivered()));
        return false;
    }
    if (out.IsInput()) {
        doc.errMessage("DumpJson: " + CDumpOutput::InputMessage(target.path));
        return false;
    }
    if (err != 0) {
        doc.errMessage("DumpJson: " + std::string(std::strerror(err)));
        return false;
    }
    return true;
}

}  // namespace

bool DumpJson(CElfEditor& doc, const std::string& path) { return Dump(doc, {path}, {}); }

bool DumpJsonExtended(CElfEditor& doc, const std::string& path) {
    return Dump(doc, {path}, mElfDump::extended::Members());
}

bool DumpJson(CElfEditor& doc, const DumpTarget& target) { return Dump(doc, target, {}); }

bool DumpJsonExtended(CElfEditor& doc, const DumpTarget& target) {
    return Dump(doc, target, mElfDump::extended::Members());
}

}  // namespace kestrix
