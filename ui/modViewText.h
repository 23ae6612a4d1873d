#pragma once

#include <kestrix/U64Value.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrix {
class CElfDynamic;
class CElfHeader;
class CElfSection;
class CElfSegment;
class CElfSymbol;
struct CElfWarning;
}  // namespace kestrix

// The viewer's views: the seven record views and "Problems"; their names, captions and the text of every cell, computed
// from the engine's records. Byte texts as the engine holds them; no display decoding.
namespace modViewText {

// The view names in the order of the view list (also its index order).
inline constexpr std::array<const char*, 8> kViewNames = {
    "Header",           "Program Headers",   "Sections",          "Dynamic",
    "Imports (.dynsym)", "Exports (.dynsym)", "Symbols (.symtab)", "Problems",
};

using Captions = std::vector<std::string>;
using Cells = std::vector<std::string>;

// "0x0" without a value, otherwise "0x" and the value's hexadecimal text.
std::string HexText(const kestrix::U64Value* value);
std::string HexText(const kestrix::U64Value& value);

Captions HeaderCaptions();
Captions SegmentCaptions();
Captions SectionCaptions();
Captions DynamicCaptions();
Captions ImportCaptions();
Captions ExportCaptions();
Captions SymbolCaptions();
Captions ProblemCaptions();

// The sixteen Field/Value rows of the file header.
std::vector<Cells> HeaderRows(const kestrix::CElfHeader& header);
Cells SegmentCells(const kestrix::CElfSegment& seg);
Cells SectionCells(const kestrix::CElfSection& sec);
// The Tag/Value rows of the dynamic section; the "(none)" row when nothing applies.
std::vector<Cells> DynamicRows(const kestrix::CElfDynamic& dyn);

// One cell of a symbol row in the import, export and full symbol views.
// name is the symbol's name (CElfSymbols::NameOf).
std::string ImportCell(const kestrix::CElfSymbol& sym, std::string_view name, int column);
std::string ExportCell(const kestrix::CElfSymbol& sym, std::string_view name, int column);
std::string SymbolCell(const kestrix::CElfSymbol& sym, std::string_view name, int column);

// The single row shown when a symbol view has no symbols.
Cells NoImportsRow();
Cells NoExportsRow();
Cells NoSymbolsRow();

// One cell of the Problems view's row for warning number i (from 0): its number from 1,
// where it is and what is wrong.
std::string ProblemCell(const kestrix::CElfWarning& warning, size_t i, int column);
Cells NoProblemsRow();
// What the file line adds for count warnings: "" for none, "1 problem", "3 problems".
std::string ProblemCount(size_t count);

}  // namespace modViewText
