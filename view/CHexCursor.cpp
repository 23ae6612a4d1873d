#include "CHexCursor.h"

#include <algorithm>

namespace kestrix::view {

void CHexCursor::Reset(int64_t fileSize) {
    size_ = std::max<int64_t>(0, fileSize);
    top_ = anchor_ = cursor_ = 0;
    highlightStart_ = highlightSize_ = 0;
}

void CHexCursor::SetBytesPerRow(int bytes) {
    const int64_t topByte = top_ * width_;
    const bool cursorInView = RowInView(cursor_ / width_);
    width_ = CHexRows::ValidBytesPerRow(bytes);
    ScrollToRow(topByte / width_);
    if (cursorInView) EnsureVisible(cursor_);
}

int64_t CHexCursor::SelectionSize() const {
    if (size_ == 0) return 0;
    return std::max(anchor_, cursor_) - SelectionStart() + 1;
}

int64_t CHexCursor::MaxTopRow() const { return std::max<int64_t>(0, RowCount() - visible_); }

void CHexCursor::ScrollToRow(int64_t row) { top_ = std::clamp<int64_t>(row, 0, MaxTopRow()); }

void CHexCursor::EnsureVisible(int64_t offset) {
    const int64_t row = offset / width_;
    if (row < top_)
        ScrollToRow(row);
    else if (row >= top_ + visible_)
        ScrollToRow(row - visible_ + 1);
}

bool CHexCursor::MoveCursor(int64_t offset, bool extend) {
    if (size_ == 0) return false;
    cursor_ = std::clamp<int64_t>(offset, 0, size_ - 1);
    if (!extend) anchor_ = cursor_;
    EnsureVisible(cursor_);
    return true;
}

bool CHexCursor::Step(Move move, bool extend) {
    const int64_t row = width_, page = row * visible_;
    const int64_t lineStart = cursor_ - cursor_ % row;
    int64_t to = cursor_;
    switch (move) {
        case Move::Left: to = cursor_ - 1; break;
        case Move::Right: to = cursor_ + 1; break;
        case Move::Up: to = cursor_ - row; break;
        case Move::Down: to = cursor_ + row; break;
        case Move::PageUp: to = cursor_ - page; ScrollToRow(top_ - visible_); break;
        case Move::PageDown: to = cursor_ + page; ScrollToRow(top_ + visible_); break;
        case Move::RowStart: to = lineStart; break;
        case Move::RowEnd: to = lineStart + row - 1; break;
        case Move::FileStart: to = 0; break;
        case Move::FileEnd: to = size_ - 1; break;
    }
    if ((to < 0 && move == Move::Up) || (to >= size_ && move == Move::Down)) to = cursor_;
    return MoveCursor(to, extend);
}

bool CHexCursor::GoToOffset(int64_t offset) {
    if (size_ == 0) return false;
    offset = std::clamp<int64_t>(offset, 0, size_ - 1);
    const int64_t row = offset / width_;
    if (!RowInView(row)) ScrollToRow(row);
    return MoveCursor(offset, false);
}

bool CHexCursor::ShowRange(int64_t offset, int64_t size) {
    if (size_ == 0) return false;
    offset = std::clamp<int64_t>(offset, 0, size_ - 1);
    size = std::clamp<int64_t>(size, 0, size_ - offset);
    highlightStart_ = offset;
    highlightSize_ = size;
    GoToOffset(offset);
    if (size > 1) MoveCursor(offset + size - 1, true);
    EnsureVisible(offset);
    return true;
}

void CHexCursor::SelectMatch(int64_t offset, int64_t size) {
    const int64_t row = offset / width_;
    if (!RowInView(row)) ScrollToRow(row - visible_ / 4);
    anchor_ = offset;
    MoveCursor(offset + size - 1, true);
    EnsureVisible(offset);
}

void CHexCursor::UpdateBarScale() {
    const int64_t maxTop = MaxTopRow();
    barScale_ = maxTop > kBarSteps ? (maxTop + kBarSteps - 1) / kBarSteps : 1;
    top_ = std::clamp<int64_t>(top_, 0, maxTop);
}

int CHexCursor::BarMaximum() const { return static_cast<int>((MaxTopRow() + barScale_ - 1) / barScale_); }

int CHexCursor::BarPageStep() const { return static_cast<int>(std::max<int64_t>(1, visible_ / barScale_)); }

int CHexCursor::BarValue(int barMaximum) const {
    return static_cast<int>(top_ == MaxTopRow() ? barMaximum : top_ / barScale_);
}

void CHexCursor::ScrollToBarValue(int value, int barMaximum) {
    top_ = value >= barMaximum ? MaxTopRow() : std::min(MaxTopRow(), value * barScale_);
}

}  // namespace kestrix::view
