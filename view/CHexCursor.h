#pragma once

#include "CHexRows.h"

#include <climits>
#include <cstdint>

namespace kestrix::view {

// Where the hex view stands in a file, without any widget: the cursor and the anchor of the
// selection, the highlighted record, the first row in view, and how the scroll bar's int
// steps map onto the rows of a file of any size. Every position is kept inside the file; the
// rows in view are the widget's to tell (SetVisibleRows) before it moves anything.
class CHexCursor {
public:
    // The scroll bar counts rows one a step up to this many; beyond, each step is several rows.
    static constexpr int64_t kBarSteps = INT_MAX / 2;

    // What the moving keys do: a byte, a row or a page either way, to the row's ends or the file's.
    enum class Move { Left, Right, Up, Down, PageUp, PageDown, RowStart, RowEnd, FileStart, FileEnd };

    // A file of fileSize bytes, from its start, nothing highlighted.
    void Reset(int64_t fileSize);
    void SetVisibleRows(int rows) { visible_ = rows < 1 ? 1 : rows; }
    // Rows of bytes bytes (as CHexRows takes them); the byte at the top stays in view, and so
    // does the cursor when it was.
    void SetBytesPerRow(int bytes);
    int64_t BytesPerRow() const { return width_; }

    int64_t FileSize() const { return size_; }
    int64_t RowCount() const { return (size_ + width_ - 1) / width_; }
    int VisibleRows() const { return visible_; }
    int64_t Cursor() const { return cursor_; }
    // The selected bytes: from the anchor to the cursor, both included.
    int64_t SelectionStart() const { return anchor_ < cursor_ ? anchor_ : cursor_; }
    int64_t SelectionSize() const;
    int64_t HighlightStart() const { return highlightStart_; }
    int64_t HighlightSize() const { return highlightSize_; }
    int64_t TopRow() const { return top_; }
    // The last row may show at the bottom, partly cut.
    int64_t MaxTopRow() const;
    bool RowInView(int64_t row) const { return row >= top_ && row < top_ + visible_; }

    // Moves the cursor (extending the selection when extend is set) and keeps it in view;
    // false for an empty file.
    bool MoveCursor(int64_t offset, bool extend);
    // A key's move; Up and Down stop at the ends of the file rather than past them, and the
    // page keys scroll a page as well.
    bool Step(Move move, bool extend);
    void ScrollToRow(int64_t row);
    void EnsureVisible(int64_t offset);
    // The cursor on offset with nothing else selected; the offset's row goes to the top
    // unless it is in view already.
    bool GoToOffset(int64_t offset);
    // Highlights and selects [offset, offset + size) (cut at the end of the file) and keeps
    // its start in view; a size of 0 highlights nothing.
    bool ShowRange(int64_t offset, int64_t size);
    // Selects a match of size bytes at offset, its row a quarter down the view when it was
    // out of view.
    void SelectMatch(int64_t offset, int64_t size);

    // The scroll bar: rows per step (recomputed by UpdateBarScale when the file or the rows
    // in view change), its range and page, its value for the top row, the top row for its value.
    void UpdateBarScale();
    int64_t BarScale() const { return barScale_; }
    int BarMaximum() const;
    int BarPageStep() const;
    int BarValue(int barMaximum) const;
    void ScrollToBarValue(int value, int barMaximum);

private:
    int64_t size_ = 0;
    int64_t width_ = CHexRows::kDefaultBytesPerRow;
    int visible_ = 1;
    int64_t top_ = 0;
    int64_t barScale_ = 1;
    int64_t anchor_ = 0, cursor_ = 0;
    int64_t highlightStart_ = 0, highlightSize_ = 0;
};

}  // namespace kestrix::view
