#pragma once

#include "CHexCursor.h"
#include "CHexRows.h"

#include <QAbstractScrollArea>

#include <cstdint>
#include <memory>

class QAction;
class CFileMap;
class CHexClipboard;
class CHexFindBar;
class CHexKeys;
class CHexMouse;

namespace kestrix {
class CElfEditor;
}  // namespace kestrix

// The hex view of a whole file: offset, 16 bytes (or 32, 64, or as many of those as the width
// takes) and their characters a row, painted for the
// rows in view only (a 100 MB file builds no text). Bytes are tinted by the file map's kinds;
// hovering one names what owns it. Select with the mouse (Shift+click extends) or the keys
// (Shift+arrows extend). A bar below shows the cursor's offset and owner, and on demand the
// boxes of "Go to offset/address..." (Ctrl+G) and "Find..." (Ctrl+F, bytes or text; F3 and
// Shift+F3 find the next and previous match). The context menu holds those and the three
// copies of the selection, and the bytes a row.
//
// The view paints the rows and keeps where it stands (a CHexCursor); the keys, the mouse and
// wheel, the clipboard and the bar below are each their own part, acting through the moves
// below.
class CHexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Pixels left of the offsets and right of the characters, and at the ends of the bar.
    static constexpr int kMargin = 4;

    // The bytes-per-row setting that takes the largest of 16, 32 and 64 that fits the width.
    static constexpr int kFitToWidth = 0;

    explicit CHexView(QWidget* parent = nullptr);
    ~CHexView() override;

    // Shows the document's file from offset 0; null (or an unloaded document) shows nothing.
    // Call again after the document loads another file.
    void SetDocument(std::shared_ptr<kestrix::CElfEditor> doc);
    const kestrix::view::CHexRows& Rows() const { return rows_; }
    const CHexKeys& Keys() const { return *keys_; }

    // The bytes a row: 16, 32, 64 or kFitToWidth as set (anything else is taken as 16), and the
    // bytes the rows hold now.
    int BytesPerRowSetting() const { return bytesSetting_; }
    void SetBytesPerRowSetting(int setting);
    int BytesPerRow() const { return rows_.BytesPerRow(); }

    // Highlights [offset, offset + size) (cut at the end of the file), selects it and scrolls
    // it into view; a size of 0 highlights nothing and puts the cursor on offset.
    void ShowRange(int64_t offset, int64_t size);
    // Puts the cursor on offset with nothing else selected and scrolls it into view; the
    // highlight stays.
    void GoToOffset(int64_t offset);

    int64_t CursorOffset() const { return pos_.Cursor(); }
    // The selected bytes: from the anchor to the cursor, both included.
    int64_t SelectionStart() const { return pos_.SelectionStart(); }
    int64_t SelectionSize() const { return pos_.SelectionSize(); }
    int64_t HighlightStart() const { return pos_.HighlightStart(); }
    int64_t HighlightSize() const { return pos_.HighlightSize(); }
    // The first row in view.
    int64_t TopRow() const { return pos_.TopRow(); }
    int VisibleRows() const;
    // Where a byte's hex cell is painted in the viewport; empty when it is not in view.
    QRect ByteRect(int64_t offset) const;
    // The byte at a viewport point; exact asks for a point on a byte's cell (else -1),
    // otherwise the nearest byte of the row under the point.
    int64_t ByteAt(const QPoint& pos, bool exact) const;

    // The moves the parts make: the cursor (extending the selection when extend is set),
    // a key's step, the first row in view, a match found; each keeps the bar and the
    // painting up to date.
    void MoveCursor(int64_t offset, bool extend);
    void Step(kestrix::view::CHexCursor::Move move, bool extend);
    void ScrollToRow(int64_t row);
    void SelectMatch(int64_t offset, int64_t size);

    // The context menu's actions, with the keys that reach them while the view has focus.
    QAction* actGoTo;
    QAction* actFind;
    QAction* actFindNext;
    QAction* actFindPrevious;
    QAction* actCopyHex;
    QAction* actCopyCArray;
    QAction* actCopyText;
    // "Bytes per row": 16, 32, 64 and fit to the width, one checked.
    QAction* actBytes16;
    QAction* actBytes32;
    QAction* actBytes64;
    QAction* actBytesFit;
    // The bar below the rows: the cursor's place or the last message, and the find and
    // go-to box.
    CHexFindBar* findBar;

signals:
    void SelectionChanged(qint64 start, qint64 size);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The position with the rows in view as the viewport has them now.
    kestrix::view::CHexCursor& Pos();
    // After a move: the scroll bar, the painting, and when the cursor moved the bar's text
    // and the selection's signal.
    void Moved(bool cursorMoved);
    void UpdateScrollBars();

    // The columns' left edges in viewport pixels and the sizes of a character and a row.
    qreal OffsetX() const;
    qreal HexX() const;
    qreal CharX() const;
    int ContentWidth(int bytesPerRow) const;
    // The rows' width for the setting and the viewport's width now.
    int FittingBytesPerRow() const;
    QColor Tint(kestrix::view::CHexRows::Kind kind) const;

    kestrix::view::CHexRows rows_;
    kestrix::view::CHexCursor pos_;
    std::shared_ptr<kestrix::CElfEditor> doc_;
    CFileMap* colours_;  // not shown: lends its kind colours, so both views tint alike
    std::unique_ptr<CHexKeys> keys_;
    std::unique_ptr<CHexMouse> mouse_;
    std::unique_ptr<CHexClipboard> clipboard_;
    qreal charWidth_ = 8;  // fractional: a row's 80 characters must not drift off their cells
    int rowHeight_ = 16;
    int bytesSetting_ = kestrix::view::CHexRows::kDefaultBytesPerRow;
};
