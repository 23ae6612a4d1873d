#include "CViewTable.h"

#include <algorithm>
#include <utility>

namespace kestrix::view {

namespace {

// Rows added one by one with their texts.
class CStoredRows : public CRowBlock {
public:
    std::vector<std::vector<std::string>> rows;

    size_t Count() const override { return rows.size(); }
    std::string Cell(size_t row, int column) const override {
        const std::vector<std::string>& cells = rows[row];
        // A negative column becomes a huge size_t, so this one comparison refuses it as well.
        return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : std::string();
    }
    bool TextView(size_t row, int column, std::string_view& text) const override {
        const std::vector<std::string>& cells = rows[row];
        text = static_cast<size_t>(column) < cells.size() ? std::string_view(cells[static_cast<size_t>(column)])
                                                          : std::string_view();
        return true;
    }
};

// Rows whose cells a function computes.
class CFunctionRows : public CRowBlock {
public:
    CFunctionRows(size_t count, CViewTable::CellFn cell, CViewTable::KeyFn key)
        : count_(count), cell_(std::move(cell)), key_(std::move(key)) {}
    size_t Count() const override { return count_; }
    std::string Cell(size_t row, int column) const override { return cell_(row, column); }
    uint64_t NumberKey(size_t row, int column) const override { return key_ ? key_(row, column) : 0; }

private:
    size_t count_;
    CViewTable::CellFn cell_;
    CViewTable::KeyFn key_;
};

}  // namespace

void CViewTable::Clear() {
    columns_.clear();
    captions_.clear();
    spans_.clear();
    openRows_ = nullptr;
    rows_ = 0;
}

size_t CViewTable::AddRow(std::vector<std::string> cells) {
    if (!openRows_) {
        auto block = std::make_shared<CStoredRows>();
        openRows_ = &block->rows;
        spans_.push_back(Span{rows_, std::move(block)});
    }
    openRows_->push_back(std::move(cells));
    return rows_++;
}

void CViewTable::AddRows(size_t count, CellFn cell, KeyFn key) {
    if (count == 0 || !cell) return;
    AddBlock(std::make_shared<CFunctionRows>(count, std::move(cell), std::move(key)));
}

void CViewTable::AddBlock(std::shared_ptr<const CRowBlock> block) {
    // Empty blocks are left out so that no two spans share a start.
    if (!block || block->Count() == 0) return;
    const size_t count = block->Count();
    // Closes the open text block: a later AddRow must start a new one after this block, or its row
    // would land further up and the later starts would no longer fit.
    openRows_ = nullptr;
    spans_.push_back(Span{rows_, std::move(block)});
    rows_ += count;
}

std::string CViewTable::Caption(int column) const {
    return std::string(Column(column).caption);
}

ColumnInfo CViewTable::Column(int column) const {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return {};
    return columns_[static_cast<size_t>(column)];
}

// row must be below rows_. The first span starts at 0, so the search cannot return begin and
// stepping back is valid. With starts 0, 3 and 10, row 5 finds the span at 10, steps back to the
// one at 3 and is row 2 of that block.
const CViewTable::Span& CViewTable::SpanOf(size_t row) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), row,
                               [](size_t r, const Span& s) { return r < s.first; });
    return *(it - 1);
}

std::string CViewTable::Cell(size_t row, int column) const {
    if (row >= rows_ || column < 0) return {};
    const Span& s = SpanOf(row);
    return s.block->Cell(row - s.first, column);
}

void CViewTable::VisitRow(size_t row, int columns, CCellSink& sink) const {
    if (row >= rows_) return CTableSource::VisitRow(row, columns, sink);  // every cell empty
    const Span& s = SpanOf(row);
    s.block->VisitRow(row - s.first, columns, sink);
}

std::string CViewTable::ToolTip(size_t row, int column) const {
    if (row >= rows_ || column < 0) return {};
    const Span& s = SpanOf(row);
    return s.block->ToolTip(row - s.first, column);
}

}  // namespace kestrix::view
