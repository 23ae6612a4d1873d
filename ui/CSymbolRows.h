#pragma once

#include "CRowBlock.h"
#include "modViewText.h"

#include <kestrix/CElfSymbols.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDemangledNames;

// The rows of a symbol view (imports, exports or the full table), one per symbol, each
// cell computed from the symbol when asked; sort keys and filter tests read the records
// directly, without making texts. Names show demangled while a demangled set is given.
class CSymbolRows : public CRowBlock {
public:
    CSymbolRows(std::shared_ptr<const kestrix::CElfSymbols> symbols, modViewText::ViewKind view);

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
    modViewText::SymbolField Field(int column) const;

    std::shared_ptr<const kestrix::CElfSymbols> symbols_;
    const kestrix::CElfSymbols::SymbolRefs* picked_ = nullptr;  // Imports or Exports; every entry when none
    std::vector<modViewText::SymbolField> fields_;
    std::shared_ptr<const CDemangledNames> demangled_;
    // The bind and type texts of every st_info value, read by sorting and filtering.
    std::array<std::string, 256> bindText_, typeText_;
};
