#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrix::view {

class CCellSink;
class CTextNeedle;

// A run of table rows whose cells are computed from records on demand, so a view of
// millions of records stores no text. Besides the cell texts a block offers the keys
// that sorting and filtering read: number columns sort by the raw values the block
// hands out, never by their texts read back.
class CRowBlock {
public:
    virtual ~CRowBlock() = default;

    virtual size_t Count() const = 0;
    // The text of one cell (row counts from 0 within the block); "" past the last column.
    virtual std::string Cell(size_t row, int column) const = 0;
    // Hands cells [0, columns) of row to sink in order (see CTableSource::VisitRow).
    virtual void VisitRow(size_t row, int columns, CCellSink& sink) const;
    // The cell's tooltip; "" for none.
    virtual std::string ToolTip(size_t /*row*/, int /*column*/) const { return {}; }

    // The sort key of a cell of a number column; 0 for a block without numbers.
    virtual uint64_t NumberKey(size_t /*row*/, int /*column*/) const { return 0; }
    // The cell's bytes, when the block holds them for its lifetime; false otherwise, and
    // the sorter takes Cell instead.
    virtual bool TextView(size_t /*row*/, int /*column*/, std::string_view& /*text*/) const { return false; }
    // A test of whether some cell of a row contains needle. It may be called from several
    // threads at once and must not outlive the block.
    using RowTest = std::function<bool(size_t row)>;
    virtual RowTest Matcher(const CTextNeedle& needle, int columns) const;
};

}  // namespace kestrix::view
