#pragma once

#include "CHexRows.h"

#include <QAbstractScrollArea>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class CFileMap;

namespace kestrix {
class CElfEditor;
}  // namespace kestrix

// The hex view of a whole file: offset, 16 bytes and their characters a row, painted for the
// rows in view only (a 100 MB file builds no text). Bytes are tinted by the file map's kinds;
// hovering one names what owns it. Select with the mouse (Shift+click extends) or the keys
// (Shift+arrows extend). A bar below shows the cursor's offset and owner, and on demand the
// boxes of "Go to offset/address..." (Ctrl+G) and "Find..." (Ctrl+F, bytes or text; F3 and
// Shift+F3 find the next and previous match). The context menu holds those and the three
// copies of the selection.
class CHexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CHexView(QWidget* parent = nullptr);
    ~CHexView() override;

    // Shows the document's file from offset 0; null (or an unloaded document) shows nothing.
    // Call again after the document loads another file.
    void SetDocument(std::shared_ptr<kestrix::CElfEditor> doc);
    const kestrix::view::CHexRows& Rows() const { return rows_; }

    // Highlights [offset, offset + size) (cut at the end of the file), selects it and scrolls
    // it into view; a size of 0 highlights nothing and puts the cursor on offset.
    void ShowRange(int64_t offset, int64_t size);
    // Puts the cursor on offset with nothing else selected and scrolls it into view; the
    // highlight stays.
    void GoToOffset(int64_t offset);

    int64_t CursorOffset() const { return cursor_; }
    // The selected bytes: from the anchor to the cursor, both included.
    int64_t SelectionStart() const { return std::min(anchor_, cursor_); }
    int64_t SelectionSize() const;
    int64_t HighlightStart() const { return highlightStart_; }
    int64_t HighlightSize() const { return highlightSize_; }
    // The first row in view.
    int64_t TopRow() const { return topRow_; }
    int VisibleRows() const;
    // Where a byte's hex cell is painted in the viewport; empty when it is not in view.
    QRect ByteRect(int64_t offset) const;

    // The context menu's actions, with the keys that reach them while the view has focus.
    QAction* actGoTo;
    QAction* actFind;
    QAction* actFindNext;
    QAction* actFindPrevious;
    QAction* actCopyHex;
    QAction* actCopyCArray;
    QAction* actCopyText;
    // The bar: what the cursor is on, or the last message; the box of the open search or go-to.
    QLabel* lblStatus;
    QWidget* barInput;
    QComboBox* cboBarMode;  // "Hex bytes"/"Text", or "Offset"/"Address"
    QLineEdit* txtBar;
    QPushButton* cmdBarPrevious;
    QPushButton* cmdBarNext;  // "Next", or "Go"

signals:
    void SelectionChanged(qint64 start, qint64 size);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class BarMode { Find, GoTo };

    void OpenBar(BarMode mode);
    void CloseBar();
    void BarAccepted(bool backward);
    void FindAgain(bool backward);
    void CopySelection(kestrix::view::CHexRows::CopyFormat format);
    void ShowMessage(const QString& text);
    // The cursor's offset and owner in the bar, unless a message was shown since it moved.
    void ShowCursorStatus();

    // Moves the cursor (extending the selection when extend is set) and keeps it in view.
    void MoveCursor(int64_t offset, bool extend);
    void ScrollToRow(int64_t row);
    void EnsureVisible(int64_t offset);
    int64_t MaxTopRow() const;
    void UpdateScrollBars();
    // The byte at a viewport point; exact asks for a point on a byte's cell (else -1),
    // otherwise the nearest byte of the row under the point.
    int64_t ByteAt(const QPoint& pos, bool exact) const;
    // The key handled by the view itself (not the window's shortcuts), or null.
    QAction* KeyAction(const QKeyEvent& key) const;

    // The columns' left edges in viewport pixels and the sizes of a character and a row.
    qreal OffsetX() const;
    qreal HexX() const;
    qreal CharX() const;
    int ContentWidth() const;
    QColor Tint(kestrix::view::CHexRows::Kind kind) const;

    kestrix::view::CHexRows rows_;
    std::shared_ptr<kestrix::CElfEditor> doc_;
    CFileMap* colours_;  // not shown: lends its kind colours, so both views tint alike
    qreal charWidth_ = 8;  // fractional: a row's 80 characters must not drift off their cells
    int rowHeight_ = 16;
    int64_t topRow_ = 0;
    int64_t barScale_ = 1;  // rows per scroll bar step, > 1 past the bar's int range
    int64_t anchor_ = 0, cursor_ = 0;
    int64_t highlightStart_ = 0, highlightSize_ = 0;
    int wheelRest_ = 0;
    BarMode barMode_ = BarMode::Find;
    std::vector<uint8_t> needle_;  // the last searched bytes, for F3
    bool messageShown_ = false;
};
