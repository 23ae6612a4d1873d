#include "CCopiedRows.h"

#include <algorithm>

namespace kestrix::view {

CCopiedRows::CCopiedRows(std::vector<std::pair<size_t, size_t>> ranges) : selectedOnly_(true) {
    std::sort(ranges.begin(), ranges.end());
    for (const auto& r : ranges) {
        if (!ranges_.empty() && r.first <= ranges_.back().second + 1)
            ranges_.back().second = std::max(ranges_.back().second, r.second);
        else
            ranges_.push_back(r);
    }
    for (const auto& r : ranges_) count_ += r.second - r.first + 1;
}

bool CCopiedRows::Contains(size_t row) const {
    if (!selectedOnly_) return row < count_;
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), row,
                               [](size_t r, const std::pair<size_t, size_t>& p) { return r < p.first; });
    return it != ranges_.begin() && row <= (it - 1)->second;
}

}  // namespace kestrix::view
