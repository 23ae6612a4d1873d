#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace kestrix::view {

// The rows a copy of a list takes: all of them, or those of the selection's ranges, which
// come in any order and may overlap or touch and are kept merged, sorted and disjoint so
// that a row's range is found by a binary search.
class CCopiedRows {
public:
    // Every row of a list of rowCount rows.
    explicit CCopiedRows(size_t rowCount) : count_(rowCount) {}
    // The rows of the ranges, each [first, last].
    explicit CCopiedRows(std::vector<std::pair<size_t, size_t>> ranges);

    bool SelectedOnly() const { return selectedOnly_; }
    bool Contains(size_t row) const;
    // How many rows are copied.
    size_t Count() const { return count_; }
    const std::vector<std::pair<size_t, size_t>>& Ranges() const { return ranges_; }

private:
    bool selectedOnly_ = false;
    size_t count_ = 0;
    std::vector<std::pair<size_t, size_t>> ranges_;
};

}  // namespace kestrix::view
