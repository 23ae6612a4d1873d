#pragma once

#include "CColumn.h"
#include "CRowBlock.h"
#include "CTableSource.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrix::view {

// The contents of a view's table: columns and rows in insertion order. Rows are either
// stored texts (AddRow, for placeholder rows) or blocks whose cells are computed on demand
// from the records (AddRows, AddBlock), so a view of millions of symbols stores no text.
class CViewTable : public CTableSource {
public:
    using CellFn = std::function<std::string(size_t row, int column)>;
    using KeyFn = std::function<uint64_t(size_t row, int column)>;

    // One block and the table position of its first row.
    struct Span {
        size_t first;
        std::shared_ptr<const CRowBlock> block;
    };

    void Clear();
    // Appends one column.
    void AddColumn(const ColumnInfo& column) { columns_.push_back(column); }
    // Appends the columns of a view's column table.
    template <class Columns>
    void SetColumns(const Columns& columns) {
        for (const auto& c : columns) AddColumn(c.info);
    }
    // Gives the last column a caption of its own, held by the table.
    void SetLastCaption(std::string caption) {
        columns_.back().caption = captions_.emplace_back(std::move(caption));
    }
    // Appends one stored row and returns its 0-based position.
    size_t AddRow(std::vector<std::string> cells);
    // Appends count rows whose cells are cell(i, column) and whose number columns sort by
    // key(i, column), i counting from 0 within the block.
    void AddRows(size_t count, CellFn cell, KeyFn key = {});
    // Appends the rows of a block.
    void AddBlock(std::shared_ptr<const CRowBlock> block);

    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    std::string Caption(int column) const override;
    size_t RowCount() const override { return rows_; }
    std::string Cell(size_t row, int column) const override;
    void VisitRow(size_t row, int columns, CCellSink& sink) const override;
    std::string ToolTip(size_t row, int column) const;
    // The column's description; a text column with no caption past the last.
    ColumnInfo Column(int column) const;
    ColumnKind Kind(int column) const { return Column(column).kind; }
    const std::vector<Span>& Spans() const { return spans_; }

private:
    // The span holding row; row < RowCount().
    const Span& SpanOf(size_t row) const;

    std::vector<ColumnInfo> columns_;
    std::deque<std::string> captions_;  // those SetLastCaption gave; a deque keeps them in place
    std::vector<Span> spans_;
    std::vector<std::vector<std::string>>* openRows_ = nullptr;  // the last block's, while it takes stored rows
    size_t rows_ = 0;
};

}  // namespace kestrix::view
