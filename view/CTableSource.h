#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrix::view {

// A list read as a table: column captions, rows of cells in list order and a selected
// flag per row. Cells are byte texts as the engine holds them (see modDisplayText).
// Receives a row's cells in column order, each as the bytes Cell gives (valid during the call).
class CCellSink {
public:
    virtual void operator()(int column, std::string_view bytes) = 0;
    // Room for a cell the source writes itself, of at most most ASCII characters, or nullptr
    // to be handed the cell's bytes instead; Written then says how many were written there.
    virtual char* Room(int /*column*/, size_t /*most*/) { return nullptr; }
    virtual void Written(int /*column*/, size_t /*count*/) {}

protected:
    ~CCellSink() = default;
};

class CTableSource {
public:
    virtual ~CTableSource() = default;
    virtual int ColumnCount() const = 0;
    virtual std::string Caption(int column) const = 0;
    virtual size_t RowCount() const = 0;
    // The text of one cell; the empty text for a cell the row does not have.
    virtual std::string Cell(size_t row, int column) const = 0;
    // Hands cells [0, columns) of row to sink in order; a source whose rows are records
    // makes each record once for all its cells and passes held texts without a copy.
    virtual void VisitRow(size_t row, int columns, CCellSink& sink) const {
        for (int k = 0; k < columns; ++k) {
            const std::string text = Cell(row, k);
            sink(k, text);
        }
    }
    virtual bool IsSelected(size_t /*row*/) const { return false; }
};

}  // namespace kestrix::view
