#include "CHexView.h"

#include "CFileMap.h"
#include "CHexClipboard.h"
#include "CHexFindBar.h"
#include "CHexKeys.h"
#include "CHexMouse.h"
#include <kestrix/CElfEditor.h>

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QtMath>

#include <algorithm>
#include <array>

using kestrix::view::CHexCursor;
using kestrix::view::CHexRows;

namespace {

// c1 over c2, weight parts of 256.
QColor Mix(const QColor& c1, const QColor& c2, int weight) {
    // With weight 80, parts of 200 and 255 give (200 * 80 + 255 * 176) / 256 = 237. The weight
    // must lie between 0 and 256 for the result to stay a valid colour part.
    auto part = [&](int a, int b) { return (a * weight + b * (256 - weight)) / 256; };
    return QColor(part(c1.red(), c2.red()), part(c1.green(), c2.green()), part(c1.blue(), c2.blue()));
}

}  // namespace

CHexView::CHexView(QWidget* parent)
    : QAbstractScrollArea(parent),
      colours_(new CFileMap(this)),
      keys_(std::make_unique<CHexKeys>(*this)),
      mouse_(std::make_unique<CHexMouse>(*this)),
      clipboard_(std::make_unique<CHexClipboard>(*this)) {
    colours_->hide();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    findBar = new CHexFindBar(*this);

    auto action = [this](const QString& text, const QKeySequence& key, auto handler) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, handler);
        addAction(a);
        return a;
    };
    using Mode = CHexFindBar::Mode;
    using Format = CHexRows::CopyFormat;
    actGoTo = action(tr("Go to offset/address..."), QKeySequence(Qt::CTRL | Qt::Key_G), [this] { findBar->Open(Mode::GoTo); });
    actFind = action(tr("Find..."), QKeySequence::Find, [this] { findBar->Open(Mode::Find); });
    actFindNext = action(tr("Find next"), QKeySequence(Qt::Key_F3), [this] { findBar->FindAgain(false); });
    actFindPrevious = action(tr("Find previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findBar->FindAgain(true); });
    actCopyHex = action(tr("Copy as hex"), QKeySequence::Copy, [this] { clipboard_->Copy(Format::Hex); });
    actCopyCArray = action(tr("Copy as C array"), {}, [this] { clipboard_->Copy(Format::CArray); });
    actCopyText = action(tr("Copy as text"), {}, [this] { clipboard_->Copy(Format::Text); });
    auto* widths = new QActionGroup(this);
    auto width = [&](const QString& text, int setting) {
        QAction* a = action(text, {}, [this, setting] { SetBytesPerRowSetting(setting); });
        a->setCheckable(true);
        a->setData(setting);
        widths->addAction(a);
        return a;
    };
    actBytes16 = width(tr("16"), 16);
    actBytes32 = width(tr("32"), 32);
    actBytes64 = width(tr("64"), 64);
    actBytesFit = width(tr("Fit to width"), kFitToWidth);
    actBytes16->setChecked(true);
    keys_->SetActions({actGoTo, actFind, actFindNext, actFindPrevious, actCopyHex, actCopyCArray, actCopyText});

    // The bar keeps the height its box needs, so opening it does not move the rows.
    setViewportMargins(0, 0, 0, findBar->height());
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { mouse_->ResetWheel(); });
    SetDocument(nullptr);
}

CHexView::~CHexView() = default;

void CHexView::SetDocument(std::shared_ptr<kestrix::CElfEditor> doc) {
    doc_ = std::move(doc);
    rows_.SetDocument(doc_);
    pos_.Reset(rows_.FileSize());
    UpdateScrollBars();
    findBar->Reset();
    viewport()->update();
}

void CHexView::SetBytesPerRowSetting(int setting) {
    bytesSetting_ = setting == kFitToWidth ? setting : CHexRows::ValidBytesPerRow(setting);
    for (QAction* a : {actBytes16, actBytes32, actBytes64, actBytesFit}) a->setChecked(a->data().toInt() == bytesSetting_);
    UpdateScrollBars();
    Moved(false);
}

int CHexView::FittingBytesPerRow() const {
    if (bytesSetting_ != kFitToWidth) return bytesSetting_;
    // Powers of two keep every row starting at a round offset, so offsets read down a column.
    for (int bytes : {64, 32})
        if (ContentWidth(bytes) <= viewport()->width()) return bytes;
    return CHexRows::kDefaultBytesPerRow;
}

// Counts whole rows: 205 pixels at 20 a row give 10. The minimum of 1 keeps paging and scrolling
// moving in a very low viewport.
int CHexView::VisibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }

CHexCursor& CHexView::Pos() {
    pos_.SetVisibleRows(VisibleRows());
    return pos_;
}

void CHexView::UpdateScrollBars() {
    const QFontMetricsF fm(font());
    charWidth_ = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('0')));
    rowHeight_ = std::max(1, qCeil(fm.height()));
    const int bytes = FittingBytesPerRow();
    if (bytes != rows_.BytesPerRow()) {
        rows_.SetBytesPerRow(bytes);
        Pos().SetBytesPerRow(bytes);
    }
    Pos().UpdateBarScale();
    QScrollBar* v = verticalScrollBar();
    {
        const QSignalBlocker block(v);
        v->setRange(0, pos_.BarMaximum());
        v->setPageStep(pos_.BarPageStep());
        v->setSingleStep(1);
        v->setValue(pos_.BarValue(v->maximum()));
    }
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, ContentWidth(bytes) - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(qCeil(charWidth_));
}

void CHexView::scrollContentsBy(int, int) {
    const QScrollBar* v = verticalScrollBar();
    Pos().ScrollToBarValue(v->value(), v->maximum());
    viewport()->update();
}

void CHexView::Moved(bool cursorMoved) {
    QScrollBar* v = verticalScrollBar();
    {
        const QSignalBlocker block(v);
        v->setValue(pos_.BarValue(v->maximum()));
    }
    if (cursorMoved) findBar->CursorMoved();
    viewport()->update();
    if (cursorMoved) emit SelectionChanged(SelectionStart(), SelectionSize());
}

void CHexView::ScrollToRow(int64_t row) {
    Pos().ScrollToRow(row);
    Moved(false);
}

void CHexView::MoveCursor(int64_t offset, bool extend) {
    if (Pos().MoveCursor(offset, extend)) Moved(true);
}

void CHexView::Step(CHexCursor::Move move, bool extend) { Moved(Pos().Step(move, extend)); }

void CHexView::GoToOffset(int64_t offset) {
    if (Pos().GoToOffset(offset)) Moved(true);
}

void CHexView::ShowRange(int64_t offset, int64_t size) {
    if (Pos().ShowRange(offset, size)) Moved(true);
}

void CHexView::SelectMatch(int64_t offset, int64_t size) {
    Pos().SelectMatch(offset, size);
    Moved(true);
}

qreal CHexView::OffsetX() const { return kMargin - horizontalScrollBar()->value(); }
qreal CHexView::HexX() const { return OffsetX() + (rows_.OffsetDigits() + 2) * charWidth_; }
qreal CHexView::CharX() const { return HexX() + (CHexRows::HexChars(rows_.BytesPerRow()) + 1) * charWidth_; }
int CHexView::ContentWidth(int bytesPerRow) const {
    return 2 * kMargin +
           qCeil((rows_.OffsetDigits() + 2 + CHexRows::HexChars(bytesPerRow) + 1 + bytesPerRow) * charWidth_);
}

QRect CHexView::ByteRect(int64_t offset) const {
    const int width = rows_.BytesPerRow();
    const int64_t row = offset / width, top = pos_.TopRow();
    if (offset < 0 || offset >= rows_.FileSize() || row < top || row >= top + VisibleRows()) return {};
    const int i = static_cast<int>(offset % width);
    return QRectF(HexX() + CHexRows::HexColumn(i) * charWidth_, static_cast<qreal>(row - top) * rowHeight_,
                  2 * charWidth_, rowHeight_)
        .toAlignedRect();
}

int64_t CHexView::ByteAt(const QPoint& pos, bool exact) const {
    if (rows_.FileSize() == 0) return -1;
    if (exact && (pos.y() < 0 || pos.y() >= viewport()->height())) return -1;
    const int64_t row = std::clamp<int64_t>(pos_.TopRow() + pos.y() / rowHeight_ - (pos.y() < 0 ? 1 : 0), 0,
                                            rows_.RowCount() - 1);
    const int width = rows_.BytesPerRow();
    int col = -1;
    const qreal hexLeft = HexX(), charLeft = CharX(), x = pos.x();
    if (x >= hexLeft - charWidth_ / 2 && x < charLeft - charWidth_) {
        // A byte's cell takes its two digits and half the blank on each side.
        const int at = static_cast<int>((x - hexLeft + charWidth_ / 2) / charWidth_);
        for (int i = width - 1; i >= 0 && col < 0; --i)
            if (at >= CHexRows::HexColumn(i)) col = i;
        if (exact && at > CHexRows::HexColumn(col) + 2) return -1;
    } else if (x >= charLeft && x < charLeft + width * charWidth_) {
        col = std::min(width - 1, static_cast<int>((x - charLeft) / charWidth_));
    } else if (exact) {
        return -1;
    } else {
        col = x < hexLeft ? 0 : width - 1;
    }
    const int64_t offset = row * width + col;
    if (offset >= rows_.FileSize()) return exact ? -1 : rows_.FileSize() - 1;
    return offset;
}

QColor CHexView::Tint(CHexRows::Kind kind) const {
    // Less than a third of the kind's colour goes over the base, which keeps the text readable on
    // it.
    return Mix(colours_->KindColor(kind), palette().color(QPalette::Base), 80);
}

void CHexView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(event->rect(), pal.color(QPalette::Base));
    if (rows_.FileSize() == 0) return;
    p.setFont(font());
    const int ascent = QFontMetrics(font()).ascent();
    const qreal cw = charWidth_, hexX = HexX(), charX = CharX();
    const int64_t selStart = SelectionStart(), selEnd = selStart + SelectionSize();
    const int64_t hlStart = pos_.HighlightStart(), hlEnd = hlStart + pos_.HighlightSize();
    const QColor selected = pal.color(QPalette::Highlight);
    const QColor text = pal.color(QPalette::Text), selectedText = pal.color(QPalette::HighlightedText);
    const int64_t rowCount = rows_.RowCount();
    std::array<QColor, static_cast<size_t>(CHexRows::Kind::Gap) + 1> tints;
    for (size_t k = 0; k + 1 < tints.size(); ++k) tints[k] = Tint(static_cast<CHexRows::Kind>(k));
    const int visible = VisibleRows() + 1;  // with the row cut at the bottom
    const int64_t topRow = pos_.TopRow(), cursor = pos_.Cursor();

    for (int r = 0; r < visible && topRow + r < rowCount; ++r) {
        const CHexRows::Row row = rows_.RowAt(topRow + r);
        const int y = r * rowHeight_;
        // The cells of bytes [from, to) of the row: in the hex column with half a blank on
        // each side, in the character column one character each.
        auto hexRun = [&](int from, int to) {
            const qreal left = hexX + CHexRows::HexColumn(from) * cw - cw / 2;
            return QRectF(left, y, hexX + CHexRows::HexColumn(to - 1) * cw + 2.5 * cw - left, rowHeight_);
        };
        auto charRun = [&](int from, int to) { return QRectF(charX + from * cw, y, (to - from) * cw, rowHeight_); };
        // Backgrounds, one rectangle for each run of bytes of one colour in each column.
        auto colourOf = [&](int64_t off) {
            if (off >= selStart && off < selEnd) return selected;
            return tints[static_cast<size_t>(rows_.KindAt(off))];  // none for a gap
        };
        for (int i = 0; i < row.count;) {
            const QColor colour = colourOf(row.offset + i);
            int j = i + 1;
            while (j < row.count && colourOf(row.offset + j) == colour) ++j;
            if (colour.isValid()) {
                p.fillRect(hexRun(i, j), colour);
                p.fillRect(charRun(i, j), colour);
            }
            i = j;
        }
        // The highlighted record is underlined, so its bytes keep their tint.
        const int ha = static_cast<int>(std::clamp<int64_t>(hlStart - row.offset, 0, row.count));
        const int hb = static_cast<int>(std::clamp<int64_t>(hlEnd - row.offset, 0, row.count));
        if (ha < hb) {
            p.fillRect(hexRun(ha, hb).adjusted(0, rowHeight_ - 2, 0, 0), selected);
            p.fillRect(charRun(ha, hb).adjusted(0, rowHeight_ - 2, 0, 0), selected);
        }
        // Texts: the selected bytes in their own colour.
        p.setPen(text);
        p.drawText(QPointF(OffsetX(), y + ascent), QString::fromLatin1(rows_.OffsetText(row.offset)));
        const QString hex = QString::fromLatin1(CHexRows::HexText(row));
        const QString chars = QString::fromLatin1(CHexRows::CharText(row));
        const int a = static_cast<int>(std::clamp<int64_t>(selStart - row.offset, 0, row.count));
        const int b = static_cast<int>(std::clamp<int64_t>(selEnd - row.offset, 0, row.count));
        auto textRun = [&](int from, int to, const QColor& colour) {
            if (from >= to) return;
            const int c0 = CHexRows::HexColumn(from), c1 = CHexRows::HexColumn(to - 1) + 2;
            p.setPen(colour);
            p.drawText(QPointF(hexX + c0 * cw, y + ascent), hex.mid(c0, c1 - c0));
            p.drawText(QPointF(charX + from * cw, y + ascent), chars.mid(from, to - from));
        };
        textRun(0, a, text);
        textRun(a, b, selectedText);
        textRun(b, row.count, text);
    }
    // The cursor: a frame round its byte in both columns.
    const QRect cell = ByteRect(cursor);
    if (!cell.isNull()) {
        p.setPen(QPen(text, 1));
        p.setBrush(Qt::NoBrush);
        const int i = static_cast<int>(cursor % rows_.BytesPerRow());
        p.drawRect(cell.adjusted(-1, 0, 0, -1));
        p.drawRect(QRectF(charX + i * cw, cell.top(), cw, rowHeight_).toAlignedRect().adjusted(0, 0, -1, -1));
    }
}

void CHexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QRect vp = viewport()->geometry();
    findBar->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), findBar->height());
    UpdateScrollBars();
}

bool CHexView::event(QEvent* event) {
    // The view's own keys win over the window's shortcuts while it has focus (Ctrl+F finds
    // bytes here rather than focusing the window's filter).
    if (event->type() == QEvent::ShortcutOverride && keys_->ShortcutOverride(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::FontChange) {
        UpdateScrollBars();
        viewport()->update();
    }
    return QAbstractScrollArea::event(event);
}

bool CHexView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        mouse_->ToolTip(*static_cast<QHelpEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CHexView::keyPressEvent(QKeyEvent* event) {
    if (!keys_->KeyPress(*event)) QAbstractScrollArea::keyPressEvent(event);
}

void CHexView::mousePressEvent(QMouseEvent* event) {
    if (!mouse_->Press(*event)) QAbstractScrollArea::mousePressEvent(event);
}

void CHexView::mouseMoveEvent(QMouseEvent* event) { mouse_->Move(*event); }

void CHexView::wheelEvent(QWheelEvent* event) {
    if (mouse_->Wheel(*event))
        event->accept();
    else
        QAbstractScrollArea::wheelEvent(event);
}

void CHexView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(actGoTo);
    menu.addAction(actFind);
    menu.addAction(actFindNext);
    menu.addAction(actFindPrevious);
    menu.addSeparator();
    menu.addAction(actCopyHex);
    menu.addAction(actCopyCArray);
    menu.addAction(actCopyText);
    const bool loaded = rows_.FileSize() > 0;
    for (QAction* a : menu.actions()) a->setEnabled(loaded);
    menu.addSeparator();
    QMenu* widths = menu.addMenu(tr("Bytes per row"));
    widths->addActions({actBytes16, actBytes32, actBytes64, actBytesFit});
    menu.exec(event->globalPos());
    for (QAction* a : menu.actions()) a->setEnabled(true);
}
