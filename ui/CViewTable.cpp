/*
 * Keeps the rows as consecutive blocks, each either a run of stored texts or a count with a
 * function that makes a cell when asked. Appending extends the last block or opens a new one and
 * moves rows_ on, so the blocks stay sorted by first row, which Cell needs for its search.
 */
#include "CViewTable.h"

#include <algorithm>

void CViewTable::Clear() {
    captions_.clear();
    stored_.clear();
    blocks_.clear();
    rows_ = 0;
}

void CViewTable::SetColumns(const std::vector<std::string>& captions) {
    captions_.insert(captions_.end(), captions.begin(), captions.end());
}

size_t CViewTable::AddRow(std::vector<std::string> cells) {
    if (blocks_.empty() || blocks_.back().cell) blocks_.push_back(Block{rows_, 0, stored_.size(), {}});
    stored_.push_back(std::move(cells));
    ++blocks_.back().count;
    return rows_++;
}

void CViewTable::AddRows(size_t count, CellFn cell) {
    if (count == 0 || !cell) return;
    blocks_.push_back(Block{rows_, count, 0, std::move(cell)});
    rows_ += count;
}

std::string CViewTable::Caption(int column) const {
    if (column < 0 || static_cast<size_t>(column) >= captions_.size()) return {};
    return captions_[static_cast<size_t>(column)];
}

std::string CViewTable::Cell(size_t row, int column) const {
    if (row >= rows_ || column < 0) return {};
    // Finds the first block starting after row; the one before it holds row. With blocks at 0 and
    // 5, row 4 stops at the second and yields the first.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), row,
                               [](size_t r, const Block& b) { return r < b.first; });
    const Block& b = *(it - 1);
    const size_t i = row - b.first;
    if (b.cell) return b.cell(i, column);
    const std::vector<std::string>& cells = stored_[b.storedFirst + i];
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : std::string();
}
