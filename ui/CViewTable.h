#pragma once

#include "CTableSource.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The contents of the viewer's table: captions and rows in insertion order. Rows are
// either stored texts (AddRow, for the small views) or a block whose cells are computed
// on demand from the records (AddRows), so a view of millions of symbols stores no text.
class CViewTable : public CTableSource {
public:
    using CellFn = std::function<std::string(size_t row, int column)>;

    void Clear();
    // Appends one column per caption.
    void SetColumns(const std::vector<std::string>& captions);
    // Appends one stored row and returns its 0-based position.
    size_t AddRow(std::vector<std::string> cells);
    // Appends count rows whose cells are cell(i, column), i counting from 0 within the block.
    void AddRows(size_t count, CellFn cell);

    int ColumnCount() const override { return static_cast<int>(captions_.size()); }
    std::string Caption(int column) const override;
    size_t RowCount() const override { return rows_; }
    std::string Cell(size_t row, int column) const override;

private:
    struct Block {
        size_t first;        // position of the block's first row
        size_t count;
        size_t storedFirst;  // index into stored_ when cell is empty
        CellFn cell;
    };
    std::vector<std::string> captions_;
    std::vector<std::vector<std::string>> stored_;
    std::vector<Block> blocks_;
    size_t rows_ = 0;
};
