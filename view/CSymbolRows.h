#pragma once

#include "CColumn.h"
#include "CRowBlock.h"

#include <kestrix/CElfSymbols.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrix::view {

class CDemangledNames;

// The symbol fields the three symbol views show, one a column.
enum class SymbolField { Index, Value, Size, Bind, Type, Shndx, Name };
// A column of a symbol view: which field it shows. The field says the cell's text and its raw
// sort key (see CSymbolRows::FieldText and NumberKey), the same in all three views.
struct SymbolColumn {
    ColumnInfo info;
    SymbolField field;
};

// The rows of a symbol view (imports, exports or the full table), one per symbol, each
// cell computed from the symbol when asked; sort keys and filter tests read the records
// directly, without making texts. Names show demangled while a demangled set is given.
class CSymbolRows : public CRowBlock {
public:
    // Which entries the rows are: every entry of the table, or its imports or exports.
    enum class Pick { All, Imports, Exports };
    CSymbolRows(std::shared_ptr<const kestrix::CElfSymbols> symbols, std::span<const SymbolColumn> columns, Pick pick);

    // The text of one field of a symbol named name, as the symbol views show it.
    static std::string FieldText(const kestrix::CElfSymbol& sym, std::string_view name, SymbolField field);

    // The demangled names of the same table, or none to show names as they are.
    void SetDemangled(std::shared_ptr<const CDemangledNames> names) { demangled_ = std::move(names); }
    const std::shared_ptr<const kestrix::CElfSymbols>& Symbols() const { return symbols_; }

    size_t Count() const override;
    std::string Cell(size_t row, int column) const override;
    // The name column's other form: the raw name under a demangled one and the other way round.
    std::string ToolTip(size_t row, int column) const override;
    uint64_t NumberKey(size_t row, int column) const override;
    bool TextView(size_t row, int column, std::string_view& text) const override;
    RowTest Matcher(const CTextNeedle& needle, int columns) const override;

private:
    const kestrix::CElfSymbol& Symbol(size_t row) const;
    // The name as shown.
    std::string_view Name(const kestrix::CElfSymbol& sym) const;
    SymbolField Field(int column) const;

    std::shared_ptr<const kestrix::CElfSymbols> symbols_;
    const kestrix::CElfSymbols::SymbolRefs* picked_ = nullptr;  // Imports or Exports; every entry when none
    std::span<const SymbolColumn> columns_;
    std::shared_ptr<const CDemangledNames> demangled_;
    // The bind and type texts of every st_info value, read by sorting and filtering.
    std::array<std::string, 256> bindText_, typeText_;
};

}  // namespace kestrix::view
