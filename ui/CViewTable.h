#pragma once

#include "CRowBlock.h"
#include "CTableSource.h"
#include "modViewText.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The contents of the viewer's table: captions and rows in insertion order. Rows are
// either stored texts (AddRow, for the small views) or blocks whose cells are computed
// on demand from the records (AddRows, AddBlock), so a view of millions of symbols stores no text.
class CViewTable : public CTableSource {
public:
    using CellFn = std::function<std::string(size_t row, int column)>;
    using ColumnKind = modViewText::ColumnKind;

    // One block and the table position of its first row.
    struct Span {
        size_t first;
        std::shared_ptr<const CRowBlock> block;
    };

    void Clear();
    // Appends one column per caption; kinds, where given, say how each sorts (text otherwise).
    void SetColumns(const std::vector<std::string>& captions, const std::vector<ColumnKind>& kinds = {});
    // Appends one stored row and returns its 0-based position.
    size_t AddRow(std::vector<std::string> cells);
    // Appends count rows whose cells are cell(i, column), i counting from 0 within the block.
    void AddRows(size_t count, CellFn cell);
    // Appends the rows of a block.
    void AddBlock(std::shared_ptr<const CRowBlock> block);

    int ColumnCount() const override { return static_cast<int>(captions_.size()); }
    std::string Caption(int column) const override;
    size_t RowCount() const override { return rows_; }
    std::string Cell(size_t row, int column) const override;
    std::string ToolTip(size_t row, int column) const;
    ColumnKind Kind(int column) const;
    const std::vector<Span>& Spans() const { return spans_; }

private:
    // The span holding row; row < RowCount().
    const Span& SpanOf(size_t row) const;

    std::vector<std::string> captions_;
    std::vector<ColumnKind> kinds_;
    std::vector<Span> spans_;
    std::vector<std::vector<std::string>>* openRows_ = nullptr;  // the last block's, while it takes stored rows
    size_t rows_ = 0;
};
