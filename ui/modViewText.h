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

// The views, in the order (and with the indexes) of kViewNames.
enum class ViewKind { Header, ProgramHeaders, Sections, Dynamic, Imports, Exports, Symbols, Problems };

// The view at a position of the view list; false when the position holds none.
bool ViewAt(int index, ViewKind& view);

// How a column sorts: numbers by their value, texts by their bytes.
enum class ColumnKind { Text, Number };
std::vector<ColumnKind> ColumnKinds(ViewKind view);

// The symbol fields the three symbol views show, one a column.
enum class SymbolField { Index, Value, Size, Bind, Type, Shndx, Name };
// The fields of a symbol view's columns in column order; none for the other views.
const std::vector<SymbolField>& SymbolFields(ViewKind view);

using Captions = std::vector<std::string>;
using Cells = std::vector<std::string>;

// The most bytes of a name from the file that the views show, as many as the dynamic section's
// strings keep. Only hostile files hold longer names (thousands of records can name one huge
// string); cut, they cost every cell, sort, filter and copy a bounded amount.
inline constexpr size_t kMaxShownName = 4097;
// The name as the views show it: cut after kMaxShownName bytes, back at the start of a UTF-8
// sequence when the cut would split one.
std::string_view ShownName(std::string_view name);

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
// One of them ("" past the last column).
std::string SectionCell(const kestrix::CElfSection& sec, int column);
inline constexpr int kSectionNameColumn = 1;
// The Tag/Value rows of the dynamic section; the "(none)" row when nothing applies.
std::vector<Cells> DynamicRows(const kestrix::CElfDynamic& dyn);
// The same rows one at a time, as views into the section's texts (or static texts), so that
// a table of a million DT_NEEDED entries naming one long string holds no copies.
size_t DynamicRowCount(const kestrix::CElfDynamic& dyn);
std::array<std::string_view, 2> DynamicRow(const kestrix::CElfDynamic& dyn, size_t row);

// The text of one field of a symbol named name, as the symbol views show it.
std::string SymbolFieldText(const kestrix::CElfSymbol& sym, std::string_view name, SymbolField field);
// One cell of a symbol row of the full symbol view ("" past the last column).
std::string SymbolCell(const kestrix::CElfSymbol& sym, std::string_view name, int column);

// The captions of a view's columns.
Captions ViewCaptions(ViewKind view);
// The single row shown when a symbol view has no symbols.
Cells NoSymbolsRow(ViewKind view);

// One cell of the Problems view's row for warning number i (from 0): its number from 1,
// where it is and what is wrong.
std::string ProblemCell(const kestrix::CElfWarning& warning, size_t i, int column);
Cells NoProblemsRow();
// What the file line adds for count warnings: "" for none, "1 problem", "3 problems".
std::string ProblemCount(size_t count);

}  // namespace modViewText
