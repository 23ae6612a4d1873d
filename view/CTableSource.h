#pragma once

#include <cstddef>
#include <string>

namespace kestrix::view {

// A list read as a table: column captions, rows of cells in list order and a selected
// flag per row. Cells are byte texts as the engine holds them (see modDisplayText).
class CTableSource {
public:
    virtual ~CTableSource() = default;
    virtual int ColumnCount() const = 0;
    virtual std::string Caption(int column) const = 0;
    virtual size_t RowCount() const = 0;
    // The text of one cell; the empty text for a cell the row does not have.
    virtual std::string Cell(size_t row, int column) const = 0;
    virtual bool IsSelected(size_t /*row*/) const { return false; }
};

}  // namespace kestrix::view
