/*
 * Turns the engine's ELF records into the captions, cell texts and sort kinds of the viewer's
 * tables. A view is picked by its list position through ViewAt, and its captions, column kinds and
 * cells are then asked for separately, joined by nothing but column position: a column added or
 * moved in one has to change in the others. The three symbol views share one field list that
 * drives both kinds and texts. No state is kept between calls. Some results are views into the
 * record passed in and live no longer than its strings.
 */
#include "modViewText.h"

#include <kestrix/CElfDynamic.h>
#include <kestrix/CElfHeader.h>
#include <kestrix/CElfSection.h>
#include <kestrix/CElfSegment.h>
#include <kestrix/CElfSymbol.h>
#include <kestrix/CElfWarning.h>
#include <kestrix/modElfConst.h>

using namespace kestrix;

namespace modViewText {

namespace {

std::string Decimal(int32_t value) { return std::to_string(value); }

}  // namespace

std::string_view ShownName(std::string_view name) {
    if (name.size() <= kMaxShownName) return name;
    // name[cut] is the first byte dropped, and it exists because the name is longer than the
    // limit. If a three-byte character starts at index 4096, name[4097] is a continuation byte, so
    // cut steps back once to the lead byte and 4096 bytes are kept, without half a character.
    size_t cut = kMaxShownName;
    // Up to three continuation bytes (10xxxxxx) before the cut belong to the character it splits.
    for (size_t back = 0; back < 3 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back) --cut;
    // A UTF-8 character has at most three continuation bytes, so a fourth in a row means other
    // data, and the full 4097 bytes are kept.
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut = kMaxShownName;  // not UTF-8 there
    return name.substr(0, cut);
}

std::string HexText(const U64Value* value) { return value ? "0x" + value->ToText(2) : std::string("0x0"); }
std::string HexText(const U64Value& value) { return HexText(&value); }

Captions HeaderCaptions() { return {"Field", "Value"}; }
Captions SegmentCaptions() { return {"#", "Type", "Flg", "Offset", "VAddr", "PAddr", "FileSz", "MemSz", "Align"}; }
Captions SectionCaptions() { return {"#", "Name", "Type", "Flg", "Addr", "Offset", "Size", "Lnk", "Inf", "EntSz"}; }
Captions DynamicCaptions() { return {"Tag", "Value"}; }
Captions ImportCaptions() { return {"Bind", "Type", "Name"}; }
Captions ExportCaptions() { return {"Value", "Type", "Name"}; }
Captions SymbolCaptions() { return {"#", "Value", "Size", "Bind", "Type", "Shndx", "Name"}; }
Captions ProblemCaptions() { return {"#", "Where", "Problem"}; }

std::vector<Cells> HeaderRows(const CElfHeader& h) {
    return {
        {"Class", h.ClassName()},
        {"Data", h.DataName()},
        {"OS/ABI", h.AbiName()},
        {"Type", h.TypeName()},
        {"Machine", h.MachineName()},
        {"Version", Decimal(h.e_version)},
        {"Entry", HexText(h.e_entry)},
        {"PhOff", HexText(h.e_phoff)},
        {"ShOff", HexText(h.e_shoff)},
        {"Flags", modElfConst::Hex8(h.e_flags)},
        {"EhSize", Decimal(h.e_ehsize)},
        {"PhEntSize", Decimal(h.e_phentsize)},
        {"PhNum", Decimal(h.e_phnum)},
        {"ShEntSize", Decimal(h.e_shentsize)},
        {"ShNum", Decimal(h.e_shnum)},
        {"ShStrNdx", Decimal(h.e_shstrndx)},
    };
}

// The order has to match SegmentCaptions and the ProgramHeaders row of ColumnKinds.
Cells SegmentCells(const CElfSegment& s) {
    return {Decimal(s.index),     s.TypeName(),        s.FlagsStr(),       HexText(s.p_offset), HexText(s.p_vaddr),
            HexText(s.p_paddr),   HexText(s.p_filesz), HexText(s.p_memsz), HexText(s.p_align)};
}

// The case numbers are positions in SectionCaptions. Only the name is cut to a bounded length, as
// it is the one cell whose bytes come straight from the file's string data.
std::string SectionCell(const CElfSection& s, int column) {
    switch (column) {
        case 0: return Decimal(s.index);
        case kSectionNameColumn: return std::string(ShownName(s.NameView()));
        case 2: return s.TypeName();
        case 3: return s.FlagsStr();
        case 4: return HexText(s.sh_addr);
        case 5: return HexText(s.sh_offset);
        case 6: return HexText(s.sh_size);
        case 7: return Decimal(s.sh_link);
        case 8: return Decimal(s.sh_info);
        case 9: return HexText(s.sh_entsize);
        default: return {};
    }
}

// The captions decide how many cells there are, so a new caption without a case in SectionCell
// shows up as an empty cell.
Cells SectionCells(const CElfSection& s) {
    Cells cells;
    for (int k = 0; k < static_cast<int>(SectionCaptions().size()); ++k) cells.push_back(SectionCell(s, k));
    return cells;
}

namespace {

// The rows before the NEEDED ones, in order: those of SONAME, RPATH and RUNPATH that are set.
std::vector<std::array<std::string_view, 2>> HeadRows(const CElfDynamic& d) {
    // These are views into d's strings, so d has to stay alive and unchanged while the rows are in
    // use.
    std::vector<std::array<std::string_view, 2>> rows;
    if (!d.SoName.empty()) rows.push_back({"SONAME", d.SoName});
    if (!d.RPath.empty()) rows.push_back({"RPATH", d.RPath});
    if (!d.RunPath.empty()) rows.push_back({"RUNPATH", d.RunPath});
    return rows;
}

}  // namespace

size_t DynamicRowCount(const CElfDynamic& d) {
    // A SONAME, three needed libraries and TextRel make 1 + 3 + 1 = 5 rows. With none of them the
    // count is still 1, for the "(none)" row that DynamicRow then returns.
    const size_t n = HeadRows(d).size() + d.NeededLibs.size() + (d.TextRel ? 1 : 0);
    return n == 0 ? 1 : n;
}

std::array<std::string_view, 2> DynamicRow(const CElfDynamic& d, size_t row) {
    const auto heads = HeadRows(d);
    if (row < heads.size()) return heads[row];
    // From here row counts within the NEEDED entries. With one head row and three libraries, row 4
    // becomes 3, runs past the libraries and lands on the TEXTREL row.
    row -= heads.size();
    if (row < d.NeededLibs.size()) return {"NEEDED", d.NeededLibs[row]};
    if (d.TextRel) return {"FLAGS", "TEXTREL"};
    // Reached for row 0 of an otherwise empty table; callers keep row below DynamicRowCount, since
    // larger values are not told apart here.
    return {"(none)", "no PT_DYNAMIC segment"};
}

std::vector<Cells> DynamicRows(const CElfDynamic& d) {
    std::vector<Cells> rows;
    for (size_t r = 0, n = DynamicRowCount(d); r < n; ++r) {
        const auto [tag, value] = DynamicRow(d, r);
        rows.push_back({std::string(tag), std::string(value)});
    }
    return rows;
}

// This checks the number of names, not their order; ViewAt casts a list position straight to a
// kind, so both lists also have to keep the same order.
static_assert(static_cast<size_t>(ViewKind::Problems) + 1 == kViewNames.size(), "one view kind per view name");

bool ViewAt(int index, ViewKind& view) {
    // On failure view is left as it was, so a caller has to test the result before using it.
    if (index < 0 || static_cast<size_t>(index) >= kViewNames.size()) return false;
    view = static_cast<ViewKind>(index);
    return true;
}

std::vector<ColumnKind> ColumnKinds(ViewKind view) {
    constexpr ColumnKind T = ColumnKind::Text, N = ColumnKind::Number;
    switch (view) {
        case ViewKind::Header: return {T, T};
        case ViewKind::ProgramHeaders: return {N, T, T, N, N, N, N, N, N};
        case ViewKind::Sections: return {N, T, T, T, N, N, N, N, N, N};
        case ViewKind::Dynamic: return {T, T};
        case ViewKind::Problems: return {N, T, T};
        case ViewKind::Imports:
        case ViewKind::Exports:
        // The symbol views leave the switch, and their kinds are derived from SymbolFields below.
        case ViewKind::Symbols: break;
    }
    std::vector<ColumnKind> kinds;
    // Value, Size, Index and Shndx sort as numbers, so Exports (Value, Type, Name) gives Number,
    // Text, Text.
    for (SymbolField f : SymbolFields(view))
        kinds.push_back(f == SymbolField::Bind || f == SymbolField::Type || f == SymbolField::Name ? T : N);
    return kinds;
}

const std::vector<SymbolField>& SymbolFields(ViewKind view) {
    using F = SymbolField;
    // Static, so the returned references stay valid for the rest of the run. Each list has to
    // follow the order of its view's captions.
    static const std::vector<F> imports{F::Bind, F::Type, F::Name}, exports{F::Value, F::Type, F::Name},
        all{F::Index, F::Value, F::Size, F::Bind, F::Type, F::Shndx, F::Name}, none;
    switch (view) {
        case ViewKind::Imports: return imports;
        case ViewKind::Exports: return exports;
        case ViewKind::Symbols: return all;
        default: return none;
    }
}

std::string SymbolFieldText(const CElfSymbol& sym, std::string_view name, SymbolField field) {
    switch (field) {
        case SymbolField::Index: return Decimal(sym.index);
        case SymbolField::Value: return HexText(sym.st_value);
        case SymbolField::Size: return HexText(sym.st_size);
        case SymbolField::Bind: return sym.BindStr();
        case SymbolField::Type: return sym.TypeStr();
        case SymbolField::Shndx: return Decimal(sym.st_shndx);
        // The caller supplies the name, and it is copied whole: no cut by ShownName happens here.
        case SymbolField::Name: return std::string(name);
    }
    return {};
}

std::string SymbolCell(const CElfSymbol& sym, std::string_view name, int column) {
    const std::vector<SymbolField>& fields = SymbolFields(ViewKind::Symbols);
    // The range is checked before indexing; column 5 gives Shndx, while -1 or 7 gives the empty
    // text.
    if (column < 0 || static_cast<size_t>(column) >= fields.size()) return {};
    return SymbolFieldText(sym, name, fields[static_cast<size_t>(column)]);
}

Captions ViewCaptions(ViewKind view) {
    switch (view) {
        case ViewKind::Header: return HeaderCaptions();
        case ViewKind::ProgramHeaders: return SegmentCaptions();
        case ViewKind::Sections: return SectionCaptions();
        case ViewKind::Dynamic: return DynamicCaptions();
        case ViewKind::Imports: return ImportCaptions();
        case ViewKind::Exports: return ExportCaptions();
        case ViewKind::Symbols: return SymbolCaptions();
        case ViewKind::Problems: return ProblemCaptions();
    }
    // Reached just for a value outside the enumeration, as each view has its case above.
    return {};
}

Cells NoSymbolsRow(ViewKind view) {
    switch (view) {
        case ViewKind::Imports: return {"(none)", "", "no .dynsym imports"};
        case ViewKind::Exports: return {"(none)", "", "no .dynsym exports"};
        // The empty cells pad the row to the seven symbol columns, which puts the message under
        // Name. Views without symbols get no cells at all.
        case ViewKind::Symbols: return {"(none)", "", "", "", "", "", ".symtab stripped"};
        default: return {};
    }
}

std::string ProblemCell(const CElfWarning& warning, size_t i, int column) {
    switch (column) {
        case 0: return std::to_string(i + 1);
        case 1: return warning.where;
        case 2: return warning.problem;
        default: return {};
    }
}

Cells NoProblemsRow() { return {"(none)", "", "no problems found"}; }

std::string ProblemCount(size_t count) {
    if (count == 0) return {};
    return std::to_string(count) + (count == 1 ? " problem" : " problems");
}

}  // namespace modViewText
