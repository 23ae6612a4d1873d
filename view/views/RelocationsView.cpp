// The "Relocations" view: every entry of every relocation table, one row each, computed from
// the decoded entries when asked (packed relative relocations shown one per address); the
// detail gives the table's summary and the bytes at the target.
#include "CDemangledNames.h"
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include <kestrix/ElfNames.h>
#include "modViewText.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfRelocations.h>
#include <kestrix/CElfSymbol.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/support/Hex.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kestrix::view {

namespace {

using Table = CElfRelocationTable;

// The sections an address lies in, found by a binary search where that gives the answer
// CElfRelocations::SectionOf's scan gives: over the sections occupying the image that no
// section before them overlaps (those never overlap each other, and an address inside one
// is inside no section before it). Other addresses are left to the scan.
class CSectionFinder {
public:
    explicit CSectionFinder(const CElfEditor& doc) {
        const auto& all = doc.Sections;
        if (doc.Header->e_type == elf::ET_REL || all.size() > kMostSections) return;
        for (size_t i = 0; i < all.size(); ++i) {
            const CElfSection& s = *all[i];
            if (!s.OccupiesImage() || s.sh_size.Value() == 0) continue;
            const uint64_t start = s.sh_addr.Value(), size = s.sh_size.Value();
            bool alone = true;
            for (size_t j = 0; j < i && alone; ++j) {
                const CElfSection& e = *all[j];
                if (!e.OccupiesImage() || e.sh_size.Value() == 0) continue;
                // Two ranges overlap when either holds the other's start.
                const uint64_t es = e.sh_addr.Value();
                alone = !((start >= es && start - es < e.sh_size.Value()) || (es >= start && es - start < size));
            }
            if (alone) spans_.push_back({start, size, s.index});
        }
        std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    }
    // The section SectionOf names for entry r of table t.
    int32_t Find(const CElfRelocations& rel, const Table& t, const CElfRelocation& r) const {
        const uint64_t va = r.r_offset;
        auto it = std::upper_bound(spans_.begin(), spans_.end(), va, [](uint64_t v, const Span& s) { return v < s.start; });
        if (it != spans_.begin() && va - (it - 1)->start < (it - 1)->size) return (it - 1)->index;
        return rel.SectionOf(t, r);
    }

private:
    static constexpr size_t kMostSections = 4096;  // past that, the pairs are not compared
    struct Span {
        uint64_t start, size;
        int32_t index;
    };
    std::vector<Span> spans_;
};

// The demangled names of the two symbol tables, while the viewer shows names demangled.
struct CShownNames {
    std::shared_ptr<const CDemangledNames> dynamic, all;
};

// One entry with the table and document it belongs to.
struct Reloc {
    const CElfEditor& doc;
    const CElfRelocations& rel;
    const Table& table;
    const CElfRelocation& r;
    const CSectionFinder& sections;
    const CShownNames& names;
};

using modViewText::HexText;
using modViewText::SignedHexText;

// r_info as the file holds it: symbol and type in the class's layout (MIPS64's three types
// and special symbol in the low word).
uint64_t Info(const Reloc& x) {
    if (!x.doc.is64bit) return static_cast<uint64_t>(x.r.sym) << 8 | (x.r.type & 0xFF);
    return static_cast<uint64_t>(x.r.sym) << 32 | x.r.type;
}

// The position of the table holding entry i of All(): the last with first <= i (tables are
// in entry order; an empty one shares its first with the next).
size_t TableOf(const CElfRelocations& rel, size_t i) {
    const auto& t = rel.Tables;
    const auto it = std::upper_bound(t.begin(), t.end(), i, [](size_t v, const Table& x) { return v < x.first; });
    return static_cast<size_t>(it - t.begin()) - 1;
}

std::string_view SectionName(const CElfEditor& doc, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= doc.Sections.size()) return {};
    return modViewText::ShownName(doc.Sections[static_cast<size_t>(index)]->NameView());
}

std::string_view TableName(const Reloc& x) { return modViewText::ShownName(x.rel.TableName(x.table)); }
std::string_view SymbolName(const Reloc& x) {
    const std::string_view raw = x.rel.SymbolName(x.table, x.r);
    if (!raw.empty() && x.table.symbols >= 0) {
        const bool dynamic = x.doc.Sections[static_cast<size_t>(x.table.symbols)]->NameView() == ".dynsym";
        if (const CDemangledNames* names = (dynamic ? x.names.dynamic : x.names.all).get())
            return modViewText::ShownName(names->Name(x.r.sym, raw));
    }
    return modViewText::ShownName(raw);
}
std::string_view TargetSection(const Reloc& x) { return SectionName(x.doc, x.sections.Find(x.rel, x.table, x.r)); }

// The type's name where the machine has one (a static text, so sorting and filtering read
// it in place); MIPS64's three types and unnamed types are made by TypeText.
std::string_view TypeName(const Reloc& x) {
    const int32_t machine = x.doc.Header->e_machine;
    if (x.doc.is64bit && (machine == elf::EM_MIPS || machine == elf::EM_MIPS_RS3_LE)) return {};
    const char* name = RelocationTypes::Name(machine, x.r.type);
    return name ? std::string_view(name) : std::string_view();
}

// The number cells, written in place by copies (see Column::write).
size_t WriteOffset(const Reloc& x, char* out) { return modViewText::WriteHex(x.r.r_offset, out); }
size_t WriteInfo(const Reloc& x, char* out) { return modViewText::WriteHex(Info(x), out); }
size_t WriteSym(const Reloc& x, char* out) { return modViewText::WriteDecimal(x.r.sym, out); }
// The symbol's value, empty for an entry without a symbol.
size_t WriteValue(const Reloc& x, char* out) {
    const CElfSymbol* s = x.rel.Symbol(x.table, x.r);
    return s ? modViewText::WriteHex(s->st_value.Value(), out) : 0;
}
// An implicit addend in an instruction field that is not decoded is said to be there.
constexpr std::string_view kInInstruction = "in the instruction";
size_t WriteAddend(const Reloc& x, char* out) {
    if (x.rel.AddendInInstruction(x.table, x.r)) return kInInstruction.copy(out, kInInstruction.size());
    return modViewText::WriteSignedHex(x.r.r_addend, out);
}
size_t WriteSegment(const Reloc& x, char* out) {
    const int32_t seg = x.rel.SegmentOf(x.table, x.r);
    return seg < 0 ? 0 : modViewText::WriteDecimal(static_cast<uint64_t>(seg), out);
}

constexpr ColumnKind N = ColumnKind::Number;

// A text column over a name the document holds.
template <std::string_view (*Name)(const Reloc&)>
constexpr Column<Reloc> Held(std::string_view caption) {
    return {{caption}, [](const Reloc& x) { return std::string(Name(x)); }, nullptr, Name};
}

// A number column written in place.
template <size_t (*Write)(const Reloc&, char*)>
constexpr Column<Reloc> Written(ColumnInfo info, uint64_t (*key)(const Reloc&)) {
    return {info, WrittenText<Reloc, Write>, key, nullptr, Write};
}

constexpr Column<Reloc> kColumns[] = {
    Held<TableName>("Table"),
    Written<WriteOffset>({"Offset", N}, [](const Reloc& x) { return x.r.r_offset; }),
    Written<WriteInfo>({"Info", N}, Info),
    {{"Type"}, [](const Reloc& x) { return x.rel.TypeText(x.r); }, nullptr, TypeName},
    Written<WriteSym>({"Sym", N}, [](const Reloc& x) { return uint64_t{x.r.sym}; }),
    Held<SymbolName>("Symbol"),
    Written<WriteValue>({"Value", N},
                        [](const Reloc& x) {
                            const CElfSymbol* s = x.rel.Symbol(x.table, x.r);
                            return s ? s->st_value.Value() : 0;
                        }),
    Written<WriteAddend>({"Addend", N}, [](const Reloc& x) { return SignedKey(x.r.r_addend); }),
    Held<TargetSection>("Section"),
    {{"Segment"}, WrittenText<Reloc, WriteSegment>, nullptr, nullptr, WriteSegment},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext& context) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfRelocations> rel = doc->Relocations();
    const size_t count = rel->All().size();
    if (count == 0) {
        std::vector<std::string> none(std::size(kColumns));
        none.front() = "(none)";
        none.back() = "no relocation tables";
        table.AddRow(std::move(none));
        return {};
    }
    std::shared_ptr<const CElfEditor> held = doc;
    auto sections = std::make_shared<const CSectionFinder>(*doc);
    auto names = std::make_shared<CShownNames>();
    if (context.demangled) {
        for (const Table& t : rel->Tables) {
            if (t.symbols < 0) continue;
            const bool dynamic = doc->Sections[static_cast<size_t>(t.symbols)]->NameView() == ".dynsym";
            auto& shown = dynamic ? names->dynamic : names->all;
            if (!shown) shown = context.demangled(dynamic ? doc->Symbols() : doc->SymbolsAll());
        }
    }
    const auto row = [held, rel, sections, names](size_t i) {
        return Reloc{*held, *rel, rel->Tables[TableOf(*rel, i)], rel->All()[i], *sections, *names};
    };
    table.AddBlock(RecordRows(kColumns, IndexRecords(count, row)));
    return {true, nullptr};
}

std::string Detail(const CElfEditor& constDoc, size_t row) {
    // The entries were decoded by the fill; the document hands them out again.
    CElfEditor& doc = const_cast<CElfEditor&>(constDoc);
    const std::shared_ptr<const CElfRelocations> rel = doc.Relocations();
    if (row >= rel->All().size()) return {};
    const Table& t = rel->Tables[TableOf(*rel, row)];
    const CElfRelocation& r = rel->All()[row];
    std::string text = std::string(modViewText::ShownName(rel->TableName(t))) + "  " +
                       CElfRelocations::KindName(t.kind) + " table, " + std::to_string(t.count) + " entries";
    if (t.kind == Table::Kind::Relr) text += " from " + std::to_string(t.words) + " words";
    text += ", at file offset " + HexText(static_cast<uint64_t>(t.fileOffset)) + ", " + HexText(t.size) + " bytes";
    if (t.section < 0) text += " (named by the dynamic section)";
    text += "\r\n" + rel->TypeText(r) + " at " + HexText(rel->Address(t, r));
    const std::string_view name = rel->SymbolName(t, r);
    if (!name.empty()) text += " for " + std::string(modViewText::ShownName(name));
    if (rel->AddendInInstruction(t, r))
        text += ", addend " + std::string(kInInstruction);
    else
        text += ", addend " + SignedHexText(r.r_addend) + (t.kind != Table::Kind::Rela ? " (read at the target)" : "");
    const int64_t at = rel->TargetOffset(t, r);
    if (at < 0) return text + "\r\ntarget: not in the file";
    text += "\r\ntarget at file offset " + HexText(static_cast<uint64_t>(at)) + ":";
    for (const uint8_t b : doc.ReadBytes(at, doc.is64bit ? 8 : 4)) {
        char byte[3] = {' '};
        support::WriteHexByte(byte + 1, b);
        text.append(byte, sizeof byte);
    }
    return text;
}

}  // namespace

extern const CView kRelocationsView{"Relocations", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
