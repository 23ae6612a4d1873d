/*
 * Shows a file's bytes as rows of offset, hex digits and characters, with a cursor, a selection,
 * an underlined record, searching, jumping and copying. CHexRows supplies the bytes, texts and
 * search, while this class keeps the position and paints. The selection runs from anchor_ to
 * cursor_, both included, and keys, mouse, jumps and finds all change it through MoveCursor, which
 * also scrolls, updates the status and emits the signal. topRow_ is the true scroll position and
 * the scroll bar only follows it, perhaps more coarsely. UpdateScrollBars measures the font, so it
 * has to run before any geometry is worked out.
 */
#include "CHexView.h"

#include "CFileMap.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/U64Value.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>
#include <QtMath>

#include <algorithm>
#include <array>
#include <climits>

using kestrix::view::CHexRows;

namespace {

constexpr int kMargin = 4;  // pixels left of the offsets and right of the characters
// The scroll bar counts rows one a step up to this many; beyond, each step is several rows.
constexpr int64_t kBarSteps = INT_MAX / 2;
constexpr int kRowsPerWheelStep = 3;

// Only the digits are turned to upper case, so 31 gives 0x1F. The unsigned cast lets addresses
// with the top bit set pass through an int64_t and still print correctly.
QString HexOffset(int64_t v) { return QStringLiteral("0x") + QString::number(static_cast<qulonglong>(v), 16).toUpper(); }

// c1 over c2, weight parts of 256.
QColor Mix(const QColor& c1, const QColor& c2, int weight) {
    // With weight 80, parts of 200 and 255 give (200 * 80 + 255 * 176) / 256 = 237. The weight
    // must lie between 0 and 256 for the result to stay a valid colour part.
    auto part = [&](int a, int b) { return (a * weight + b * (256 - weight)) / 256; };
    return QColor(part(c1.red(), c2.red()), part(c1.green(), c2.green()), part(c1.blue(), c2.blue()));
}

}  // namespace

// The file map held here stays hidden. Tint asks it for the colours of the kinds, so the map and
// the bytes are coloured from the same source.
CHexView::CHexView(QWidget* parent) : QAbstractScrollArea(parent), colours_(new CFileMap(this)) {
    colours_->hide();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);

    auto action = [this](const QString& text, const QKeySequence& key, auto handler) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) a->setShortcut(key);
        // The shortcut works only while the view itself has focus. The bar's text box is a widget
        // of its own, so eventFilter passes these keys on from there.
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, handler);
        addAction(a);
        return a;
    };
    actGoTo = action(tr("Go to offset/address..."), QKeySequence(Qt::CTRL | Qt::Key_G), [this] { OpenBar(BarMode::GoTo); });
    actFind = action(tr("Find..."), QKeySequence::Find, [this] { OpenBar(BarMode::Find); });
    actFindNext = action(tr("Find next"), QKeySequence(Qt::Key_F3), [this] { FindAgain(false); });
    actFindPrevious = action(tr("Find previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindAgain(true); });
    actCopyHex = action(tr("Copy as hex"), QKeySequence::Copy, [this] { CopySelection(CHexRows::CopyFormat::Hex); });
    actCopyCArray = action(tr("Copy as C array"), {}, [this] { CopySelection(CHexRows::CopyFormat::CArray); });
    actCopyText = action(tr("Copy as text"), {}, [this] { CopySelection(CHexRows::CopyFormat::Text); });

    // The bar below the rows: the status, then the box of an open search or go-to.
    auto* bar = new QWidget(this);
    // resizeEvent finds the bar by this name, so the two must match.
    bar->setObjectName(QStringLiteral("hexBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(kMargin, 2, kMargin, 2);
    lblStatus = new QLabel(bar);
    // With the width ignored, a long message is cut rather than forcing the view to grow; the
    // label's tooltip carries the full text.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barLayout->addWidget(lblStatus, 1);
    barInput = new QWidget(bar);
    auto* inputLayout = new QHBoxLayout(barInput);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    cboBarMode = new QComboBox(barInput);
    txtBar = new QLineEdit(barInput);
    txtBar->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20);
    // The box would otherwise keep Enter, Escape and the view's shortcuts to itself.
    txtBar->installEventFilter(this);
    cmdBarPrevious = new QPushButton(tr("Previous"), barInput);
    cmdBarNext = new QPushButton(tr("Next"), barInput);
    // In a dialog an auto-default button could take the Enter key meant for something else.
    for (QPushButton* b : {cmdBarPrevious, cmdBarNext}) b->setAutoDefault(false);
    inputLayout->addWidget(cboBarMode);
    inputLayout->addWidget(txtBar, 1);
    inputLayout->addWidget(cmdBarPrevious);
    inputLayout->addWidget(cmdBarNext);
    barLayout->addWidget(barInput, 2);
    barInput->hide();
    connect(cmdBarPrevious, &QPushButton::clicked, this, [this] { BarAccepted(true); });
    connect(cmdBarNext, &QPushButton::clicked, this, [this] { BarAccepted(false); });
    // The bar keeps the height the box needs, so opening it does not move the rows.
    const int barHeight = std::max(lblStatus->sizeHint().height(), barInput->sizeHint().height()) + 4;
    bar->setFixedHeight(barHeight);
    // The margin keeps a strip free below the viewport. The bar is no part of the scroll area's
    // layout, so resizeEvent puts it there.
    setViewportMargins(0, 0, 0, barHeight);

    // Using the scroll bar drops what is left of a partial wheel notch, so it does not count
    // towards a later turn.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { wheelRest_ = 0; });
    // Starting through the empty document also measures the font and sets the scroll bars.
    SetDocument(nullptr);
}

CHexView::~CHexView() = default;

// The rows take the document first because the scroll range and the status are worked out from
// them. The search bytes are dropped too, so the next Find next opens the bar. SelectionChanged is
// not emitted here.
void CHexView::SetDocument(std::shared_ptr<kestrix::CElfEditor> doc) {
    doc_ = std::move(doc);
    rows_.SetDocument(doc_);
    topRow_ = anchor_ = cursor_ = 0;
    highlightStart_ = highlightSize_ = 0;
    needle_.clear();
    // ShowCursorStatus does nothing while a message stands, so the flag is cleared before the
    // call.
    messageShown_ = false;
    UpdateScrollBars();
    ShowCursorStatus();
    viewport()->update();
}

// Both ends count, so a file with any bytes has at least one selected: anchor 5 and cursor 2 give
// 4. Zero means an empty file.
int64_t CHexView::SelectionSize() const {
    if (rows_.FileSize() == 0) return 0;
    return std::max(anchor_, cursor_) - SelectionStart() + 1;
}

// Counts whole rows: 205 pixels at 20 a row give 10. The minimum of 1 keeps paging and scrolling
// moving in a very low viewport.
int CHexView::VisibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }

int64_t CHexView::MaxTopRow() const {
    // The last row may show at the bottom, partly cut.
    return std::max<int64_t>(0, rows_.RowCount() - VisibleRows());
}

// To be called whenever the font, the viewport's size or the document changes, as the cell size
// and both ranges follow from them.
void CHexView::UpdateScrollBars() {
    const QFontMetricsF fm(font());
    charWidth_ = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('0')));
    rowHeight_ = std::max(1, qCeil(fm.height()));
    const int64_t maxTop = MaxTopRow();
    // Rounded up so that the range fits an int. A maxTop of 3,000,000,000 gives a scale of 3 and a
    // range of 1,000,000,000.
    barScale_ = maxTop > kBarSteps ? (maxTop + kBarSteps - 1) / kBarSteps : 1;
    QScrollBar* v = verticalScrollBar();
    {
        // A value change would reach scrollContentsBy, which would replace topRow_ with a row
        // rounded to the bar's scale.
        const QSignalBlocker block(v);
        v->setRange(0, static_cast<int>((maxTop + barScale_ - 1) / barScale_));
        v->setPageStep(static_cast<int>(std::max<int64_t>(1, VisibleRows() / barScale_)));
        v->setSingleStep(1);
        topRow_ = std::clamp<int64_t>(topRow_, 0, maxTop);
        // Dividing can fall short of the bar's end: with scale 3 and maxTop 10 the maximum is 4,
        // but 10 / 3 is 3. The last position is therefore set directly.
        v->setValue(static_cast<int>(topRow_ == maxTop ? v->maximum() : topRow_ / barScale_));
    }
    QScrollBar* h = horizontalScrollBar();
    // Unlike the vertical bar, this one counts pixels.
    h->setRange(0, std::max(0, ContentWidth() - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(qCeil(charWidth_));
}

// Qt calls this when a bar moves. The distances are not used, because they are in bar steps and
// not rows; the new row is read from the bar instead. At scale 3 the value 100 means row 300, and
// the bar's end means the last possible top row.
void CHexView::scrollContentsBy(int, int) {
    const QScrollBar* v = verticalScrollBar();
    topRow_ = v->value() >= v->maximum() ? MaxTopRow() : std::min(MaxTopRow(), v->value() * barScale_);
    viewport()->update();
}

// Keeps the exact row even when a bar step covers several. Were the signal not blocked, row 100 at
// scale 3 would set the bar to 33 and come back as row 99.
void CHexView::ScrollToRow(int64_t row) {
    topRow_ = std::clamp<int64_t>(row, 0, MaxTopRow());
    QScrollBar* v = verticalScrollBar();
    const QSignalBlocker block(v);
    v->setValue(static_cast<int>(topRow_ == MaxTopRow() ? v->maximum() : topRow_ / barScale_));
    viewport()->update();
}

// Scrolls no further than needed. With 10 rows visible from row 20, asking for row 50 makes 41 the
// top row, so 50 is the last one in view.
void CHexView::EnsureVisible(int64_t offset) {
    const int64_t row = offset / CHexRows::kBytesPerRow;
    if (row < topRow_)
        ScrollToRow(row);
    else if (row >= topRow_ + VisibleRows())
        ScrollToRow(row - VisibleRows() + 1);
}

// Without extend the anchor follows the cursor and one byte is selected; with it the anchor stays.
// Offsets outside the file are moved to its nearest byte, so callers may pass values beyond either
// end.
void CHexView::MoveCursor(int64_t offset, bool extend) {
    if (rows_.FileSize() == 0) return;
    cursor_ = std::clamp<int64_t>(offset, 0, rows_.FileSize() - 1);
    if (!extend) anchor_ = cursor_;
    EnsureVisible(cursor_);
    // The cursor's status replaces any message. Callers with something to report must therefore
    // call ShowMessage after this method.
    messageShown_ = false;
    ShowCursorStatus();
    viewport()->update();
    emit SelectionChanged(SelectionStart(), SelectionSize());
}

void CHexView::GoToOffset(int64_t offset) {
    const int64_t fileSize = rows_.FileSize();
    if (fileSize == 0) return;
    offset = std::clamp<int64_t>(offset, 0, fileSize - 1);
    // The offset's row goes to the top unless it is in view already.
    const int64_t row = offset / CHexRows::kBytesPerRow;
    // Done before MoveCursor, whose EnsureVisible then finds the row in view and leaves it there.
    // The other way round, a row further down would end up at the bottom.
    if (row < topRow_ || row >= topRow_ + VisibleRows()) ScrollToRow(row);
    MoveCursor(offset, false);
}

void CHexView::ShowRange(int64_t offset, int64_t size) {
    const int64_t fileSize = rows_.FileSize();
    if (fileSize == 0) return;
    offset = std::clamp<int64_t>(offset, 0, fileSize - 1);
    // The range is cut at the end of the file: offset 4000 and size 200 in 4096 bytes leave 96.
    size = std::clamp<int64_t>(size, 0, fileSize - offset);
    highlightStart_ = offset;
    highlightSize_ = size;
    GoToOffset(offset);
    // GoToOffset has set the anchor to the first byte, so extending to the last one selects the
    // range. A size of 0 or 1 needs no more than that first step.
    if (size > 1) MoveCursor(offset + size - 1, true);
    // Selecting the last byte may have scrolled the start of a long range out of view, so it is
    // brought back.
    EnsureVisible(offset);
}

qreal CHexView::OffsetX() const { return kMargin - horizontalScrollBar()->value(); }
// Two blanks separate the offsets from the hex digits. With 8 digits and cells 10 pixels wide, the
// hex column starts 100 pixels after the offsets.
qreal CHexView::HexX() const { return OffsetX() + (rows_.OffsetDigits() + 2) * charWidth_; }
qreal CHexView::CharX() const { return HexX() + (CHexRows::kHexChars + 1) * charWidth_; }
int CHexView::ContentWidth() const {
    return 2 * kMargin +
           qCeil((rows_.OffsetDigits() + 2 + CHexRows::kHexChars + 1 + CHexRows::kBytesPerRow) * charWidth_);
}

// The rectangle of a byte's two hex digits in viewport pixels. It is empty for offsets outside the
// file or outside the whole rows in view.
QRect CHexView::ByteRect(int64_t offset) const {
    const int64_t row = offset / CHexRows::kBytesPerRow;
    if (offset < 0 || offset >= rows_.FileSize() || row < topRow_ || row >= topRow_ + VisibleRows()) return {};
    const int i = static_cast<int>(offset % CHexRows::kBytesPerRow);
    return QRectF(HexX() + CHexRows::HexColumn(i) * charWidth_, static_cast<qreal>(row - topRow_) * rowHeight_,
                  2 * charWidth_, rowHeight_)
        .toAlignedRect();
}

// With exact, a point that is on no byte gives -1, as the tooltip needs. Without it, the nearest
// byte is returned, so clicks and drags outside the text still land somewhere; -1 then means an
// empty file.
int64_t CHexView::ByteAt(const QPoint& pos, bool exact) const {
    if (rows_.FileSize() == 0) return -1;
    if (exact && (pos.y() < 0 || pos.y() >= viewport()->height())) return -1;
    // Integer division rounds towards zero, so y = -5 would count as the top row. Taking one off
    // makes it the row above.
    const int64_t row = std::clamp<int64_t>(topRow_ + pos.y() / rowHeight_ - (pos.y() < 0 ? 1 : 0), 0,
                                            rows_.RowCount() - 1);
    int col = -1;
    const qreal hexLeft = HexX(), charLeft = CharX(), x = pos.x();
    if (x >= hexLeft - charWidth_ / 2 && x < charLeft - charWidth_) {
        // A byte's cell takes its two digits and half the blank on each side.
        const int at = static_cast<int>((x - hexLeft + charWidth_ / 2) / charWidth_);
        // Going down from the last byte, the first one that starts at or before the column owns
        // the point.
        for (int i = CHexRows::kBytesPerRow - 1; i >= 0 && col < 0; --i)
            if (at >= CHexRows::HexColumn(i)) col = i;
        // Columns up to 2 past the byte's start are its digits and its share of the blanks.
        // Anything beyond lies in a wider space between bytes and belongs to neither.
        if (exact && at > CHexRows::HexColumn(col) + 2) return -1;
    } else if (x >= charLeft && x < charLeft + CHexRows::kBytesPerRow * charWidth_) {
        col = std::min(CHexRows::kBytesPerRow - 1, static_cast<int>((x - charLeft) / charWidth_));
    } else if (exact) {
        return -1;
    } else {
        // The space between the hex digits and the characters counts as the end of the row here.
        col = x < hexLeft ? 0 : CHexRows::kBytesPerRow - 1;
    }
    const int64_t offset = row * CHexRows::kBytesPerRow + col;
    // The last row may be short, so a point beyond its bytes falls back to the last byte of the
    // file.
    if (offset >= rows_.FileSize()) return exact ? -1 : rows_.FileSize() - 1;
    return offset;
}

QColor CHexView::Tint(CHexRows::Kind kind) const {
    // Less than a third of the kind's colour goes over the base, which keeps the text readable on
    // it.
    return Mix(colours_->KindColor(kind), palette().color(QPalette::Base), 80);
}

// Each row is painted from back to front: tints and selection, then the underline, then the texts.
// The cursor's frame comes last, over all rows.
void CHexView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(event->rect(), pal.color(QPalette::Base));
    if (rows_.FileSize() == 0) return;
    p.setFont(font());
    const int ascent = QFontMetrics(font()).ascent();
    const qreal cw = charWidth_, hexX = HexX(), charX = CharX();
    const int64_t selStart = SelectionStart(), selEnd = selStart + SelectionSize();
    const int64_t hlStart = highlightStart_, hlEnd = highlightStart_ + highlightSize_;
    const QColor selected = pal.color(QPalette::Highlight);
    const QColor text = pal.color(QPalette::Text), selectedText = pal.color(QPalette::HighlightedText);
    const int64_t rowCount = rows_.RowCount();
    std::array<QColor, static_cast<size_t>(CHexRows::Kind::Gap) + 1> tints;
    // The loop stops before Gap, whose entry stays an invalid colour and so gets no background.
    // KindAt's result is used as the index, so it has to lie between 0 and Gap.
    for (size_t k = 0; k + 1 < tints.size(); ++k) tints[k] = Tint(static_cast<CHexRows::Kind>(k));
    const int visible = VisibleRows() + 1;  // with the row cut at the bottom

    for (int r = 0; r < visible && topRow_ + r < rowCount; ++r) {
        const CHexRows::Row row = rows_.RowAt(topRow_ + r);
        const int y = r * rowHeight_;
        // The cells of bytes [from, to) of the row: in the hex column with half a blank on
        // each side, in the character column one character each.
        auto hexRun = [&](int from, int to) {
            // The last byte's column plus 2.5 covers its two digits and half a blank. With cells
            // 10 pixels wide, a byte in column 3 spans 25 to 55, which matches the cell ByteAt
            // accepts.
            const qreal left = hexX + CHexRows::HexColumn(from) * cw - cw / 2;
            return QRectF(left, y, hexX + CHexRows::HexColumn(to - 1) * cw + 2.5 * cw - left, rowHeight_);
        };
        auto charRun = [&](int from, int to) { return QRectF(charX + from * cw, y, (to - from) * cw, rowHeight_); };
        // Backgrounds, one rectangle for each run of bytes of one colour in each column.
        auto colourOf = [&](int64_t off) {
            // Selection comes before the tint, so selected bytes do not show their kind.
            if (off >= selStart && off < selEnd) return selected;
            return tints[static_cast<size_t>(rows_.KindAt(off))];  // none for a gap
        };
        // Joining bytes of equal colour also fills the blanks between them and saves a call for
        // each byte.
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
        // Draws part of the row in both columns. The start of each piece is worked out from the
        // cell width, so the texts stay over their backgrounds however the row is split.
        auto textRun = [&](int from, int to, const QColor& colour) {
            if (from >= to) return;
            // The end is just after the second digit of the last byte, leaving out the blank that
            // follows.
            const int c0 = CHexRows::HexColumn(from), c1 = CHexRows::HexColumn(to - 1) + 2;
            p.setPen(colour);
            p.drawText(QPointF(hexX + c0 * cw, y + ascent), hex.mid(c0, c1 - c0));
            p.drawText(QPointF(charX + from * cw, y + ascent), chars.mid(from, to - from));
        };
        // Before, inside and after the selection. For a row wholly before it, a and b both equal
        // the count and the first call draws everything; for a row wholly after it both are 0 and
        // the last call does.
        textRun(0, a, text);
        textRun(a, b, selectedText);
        textRun(b, row.count, text);
    }
    // The cursor: a frame round its byte in both columns.
    const QRect cell = ByteRect(cursor_);
    // Null when the cursor has been scrolled out of view.
    if (!cell.isNull()) {
        p.setPen(QPen(text, 1));
        p.setBrush(Qt::NoBrush);
        const int i = static_cast<int>(cursor_ % CHexRows::kBytesPerRow);
        // A one-pixel pen draws the right and bottom lines just outside the rectangle, so those
        // sides are pulled in by one. The left side moves out into the blank, clear of the first
        // digit.
        p.drawRect(cell.adjusted(-1, 0, 0, -1));
        p.drawRect(QRectF(charX + i * cw, cell.top(), cw, rowHeight_).toAlignedRect().adjusted(0, 0, -1, -1));
    }
}

void CHexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QRect vp = viewport()->geometry();
    if (auto* bar = findChild<QWidget*>(QStringLiteral("hexBar"), Qt::FindDirectChildrenOnly))
        bar->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), bar->height());
    UpdateScrollBars();
}

void CHexView::wheelEvent(QWheelEvent* event) {
    // A purely sideways turn is left to the base class, which moves the horizontal bar.
    if (event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Whole notches of 120 units turn into rows; high-resolution wheels add up.
    wheelRest_ += event->angleDelta().y();
    // Three turns of 50 make 150: one step is taken and 30 is kept. Division and remainder keep
    // the sign, so turning the other way works alike.
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps != 0) ScrollToRow(topRow_ - static_cast<int64_t>(steps) * kRowsPerWheelStep);
    event->accept();
}

// Finds the action whose shortcut matches the key, or null. The actions without a shortcut are
// passed over.
QAction* CHexView::KeyAction(const QKeyEvent& key) const {
    // The keypad flag is removed so that a key pressed there matches the same shortcut.
    const QKeySequence pressed(key.keyCombination().key() | (key.modifiers() & ~Qt::KeypadModifier));
    for (QAction* a : {actGoTo, actFind, actFindNext, actFindPrevious, actCopyHex, actCopyCArray, actCopyText})
        if (!a->shortcut().isEmpty() && a->shortcut() == pressed) return a;
    return nullptr;
}

bool CHexView::event(QEvent* event) {
    // The view's own keys win over the window's shortcuts while it has focus (Ctrl+F finds
    // bytes here rather than focusing the window's filter).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (KeyAction(*key) || (key->key() == Qt::Key_Escape && barInput->isVisible())) {
            // Accepting the override makes Qt send the key as a plain key press, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    // A new font changes the size of a cell, and with it the visible rows and both scroll ranges.
    if (event->type() == QEvent::FontChange) {
        UpdateScrollBars();
        viewport()->update();
    }
    return QAbstractScrollArea::event(event);
}

bool CHexView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // An exact hit is asked for, so the blank areas show no tip rather than that of the
        // nearest byte.
        const int64_t offset = ByteAt(help->pos(), true);
        if (offset < 0) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(rows_.OwnerText(offset)), viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Handles the text box's keys that belong to the view: Enter, Escape and the shortcuts. Other keys
// return false and are typed into the box.
bool CHexView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != txtBar || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QAbstractScrollArea::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    QAction* action = KeyAction(*key);
    if (action == actCopyHex) action = nullptr;  // Ctrl+C copies the box's text
    if (!enter && !action && key->key() != Qt::Key_Escape) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // The override is only claimed here. The key press that follows does the work; acting on
        // both would run it twice.
        event->accept();
        return true;
    }
    if (key->key() == Qt::Key_Escape)
        CloseBar();
    else if (enter)
        BarAccepted(key->modifiers() & Qt::ShiftModifier);
    else if (barMode_ == BarMode::Find && (action == actFindNext || action == actFindPrevious))
        BarAccepted(action == actFindPrevious);  // the box's text, changed or not
    else
        action->trigger();
    return true;
}

void CHexView::keyPressEvent(QKeyEvent* event) {
    if (QAction* action = KeyAction(*event)) {
        action->trigger();
        return;
    }
    if (event->key() == Qt::Key_Escape && barInput->isVisible()) {
        CloseBar();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int64_t row = CHexRows::kBytesPerRow, page = row * VisibleRows();
    // The offset of the first byte in the cursor's row.
    const int64_t lineStart = cursor_ - cursor_ % row;
    int64_t to = cursor_;
    switch (event->key()) {
        case Qt::Key_Left: to = cursor_ - 1; break;
        case Qt::Key_Right: to = cursor_ + 1; break;
        case Qt::Key_Up: to = cursor_ - row; break;
        case Qt::Key_Down: to = cursor_ + row; break;
        // The view scrolls by a page along with the cursor, so the cursor keeps its place on
        // screen except near the ends of the file.
        case Qt::Key_PageUp: to = cursor_ - page; ScrollToRow(topRow_ - VisibleRows()); break;
        case Qt::Key_PageDown: to = cursor_ + page; ScrollToRow(topRow_ + VisibleRows()); break;
        case Qt::Key_Home: to = ctrl ? 0 : lineStart; break;
        // In a short last row this can lie past the file; MoveCursor brings it back to the last
        // byte.
        case Qt::Key_End: to = ctrl ? rows_.FileSize() - 1 : lineStart + row - 1; break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // Up and Down stop at the ends of the file rather than past them.
    if ((to < 0 && event->key() == Qt::Key_Up) || (to >= rows_.FileSize() && event->key() == Qt::Key_Down)) to = cursor_;
    MoveCursor(to, extend);
}

void CHexView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int64_t offset = ByteAt(event->position().toPoint(), false);
    // Holding Shift keeps the anchor, so the selection grows or shrinks to the clicked byte.
    if (offset >= 0) MoveCursor(offset, event->modifiers() & Qt::ShiftModifier);
}

void CHexView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Dragging past the top or bottom scrolls a row for each move.
    const QPoint pos = event->position().toPoint();
    // Scrolling comes before ByteAt, so the byte is looked up with the new top row.
    if (pos.y() < 0) ScrollToRow(topRow_ - 1);
    if (pos.y() >= viewport()->height()) ScrollToRow(topRow_ + 1);
    const int64_t offset = ByteAt(pos, false);
    // Moves within one byte are skipped, which saves repaints and repeated signals.
    if (offset >= 0 && offset != cursor_) MoveCursor(offset, true);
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
    menu.exec(event->globalPos());
    // The menu shares its actions with the keyboard, and triggering a disabled action does
    // nothing. They are enabled again so that the shortcuts work once a file is loaded.
    for (QAction* a : menu.actions()) a->setEnabled(true);
}

void CHexView::OpenBar(BarMode mode) {
    if (rows_.FileSize() == 0) return;
    // Opening the same mode again keeps the text and the chosen format. The count is tested as
    // well because at the first opening barMode_ may already equal the mode while the list is
    // still empty.
    if (mode != barMode_ || cboBarMode->count() == 0) {
        barMode_ = mode;
        txtBar->clear();
        cboBarMode->clear();
        // BarAccepted goes by position: entry 0 must be the hex bytes or the offset, entry 1 the
        // text or the address.
        if (mode == BarMode::Find)
            cboBarMode->addItems({tr("Hex bytes"), tr("Text")});
        else
            cboBarMode->addItems({tr("Offset"), tr("Address")});
    }
    cmdBarPrevious->setVisible(mode == BarMode::Find);
    cmdBarNext->setText(mode == BarMode::Find ? tr("Next") : tr("Go"));
    txtBar->setPlaceholderText(mode == BarMode::Find ? tr("7f 45 4c 46, or text") : tr("hexadecimal, 0x optional"));
    barInput->show();
    txtBar->setFocus(Qt::ShortcutFocusReason);
    // Typing then replaces the text that was kept.
    txtBar->selectAll();
}

void CHexView::CloseBar() {
    barInput->hide();
    // The view takes the focus back so that its own keys work again.
    setFocus(Qt::OtherFocusReason);
}

// Acts on the box's text in the present mode. On bad input it shows a message and leaves the bar
// open for correction.
void CHexView::BarAccepted(bool backward) {
    const std::string input = txtBar->text().toStdString();
    std::string error;
    if (barMode_ == BarMode::Find) {
        std::vector<uint8_t> bytes;
        if (cboBarMode->currentIndex() == 0) {
            if (!CHexRows::ParseHexBytes(input, bytes, error)) {
                ShowMessage(QString::fromStdString(error));
                return;
            }
        } else {
            // The text is searched for as UTF-8, so one character can stand for several bytes: é
            // becomes C3 A9.
            bytes.assign(input.begin(), input.end());
            if (bytes.empty() || bytes.size() > CHexRows::kMaxNeedle) {
                ShowMessage(bytes.empty() ? tr("no text given") : tr("the text is too long to search for"));
                return;
            }
        }
        // Replaced only once the input has proved valid, so a mistake leaves the earlier search
        // bytes for F3.
        needle_ = std::move(bytes);
        FindAgain(backward);
        return;
    }
    kestrix::U64Value value;
    if (!value.FromText(input)) {
        ShowMessage(tr("\"%1\" is not a hexadecimal number").arg(txtBar->text()));
        return;
    }
    int64_t offset = -1;
    if (cboBarMode->currentIndex() == 0) {
        // Compared as unsigned values, so a number too large for int64_t is refused before the
        // cast below.
        if (value.Value() >= static_cast<uint64_t>(rows_.FileSize())) {
            ShowMessage(tr("offset %1 is past the end of the file (%2 bytes)")
                            .arg(HexOffset(static_cast<int64_t>(value.Value())), HexOffset(rows_.FileSize())));
            return;
        }
        offset = static_cast<int64_t>(value.Value());
    } else if (!rows_.OffsetOfAddress(value.Value(), offset, error)) {
        ShowMessage(QString::fromStdString(error));
        return;
    }
    CloseBar();
    GoToOffset(offset);
    // Shown after GoToOffset, because moving the cursor clears messages.
    if (cboBarMode->currentIndex() == 1)
        ShowMessage(tr("address %1 is at offset %2").arg(HexOffset(static_cast<int64_t>(value.Value())), HexOffset(offset)));
}

void CHexView::FindAgain(bool backward) {
    if (rows_.FileSize() == 0) return;
    if (needle_.empty()) {
        OpenBar(BarMode::Find);
        return;
    }
    // A selection that is a match already is stepped over; otherwise the search starts at the
    // cursor (forward) or before the selection (backward).
    const auto n = static_cast<int64_t>(needle_.size());
    // After a find the selection is the match itself, so equal size and equal bytes mean the
    // search stands on one.
    bool onMatch = SelectionSize() == n;
    for (int64_t i = 0; onMatch && i < n; ++i) onMatch = rows_.ByteAt(SelectionStart() + i) == needle_[static_cast<size_t>(i)];
    // A match at 100 is followed by a search from 101, not from its end, so overlapping matches
    // are found too, such as the second "aa" in "aaa".
    const int64_t from = backward ? SelectionStart() : onMatch ? SelectionStart() + 1 : cursor_;
    // The search runs to its end before the window can react. Override cursors stack, so each one
    // set needs its own restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int64_t at = rows_.Find(needle_, from, !backward);
    QApplication::restoreOverrideCursor();
    // The cursor and the selection stay as they were when nothing is found.
    if (at < 0) {
        ShowMessage(backward ? tr("not found before %1").arg(HexOffset(from)) : tr("not found from %1").arg(HexOffset(from)));
        return;
    }
    const int64_t row = at / CHexRows::kBytesPerRow;
    // A match out of view is placed a quarter of the way down, so the bytes before it show too:
    // with 40 visible rows, 10 stand above it.
    if (row < topRow_ || row >= topRow_ + VisibleRows()) ScrollToRow(row - VisibleRows() / 4);
    // Setting the anchor first and then extending selects the match in one step, with a single
    // signal.
    anchor_ = at;
    MoveCursor(at + n - 1, true);
    // For a match longer than the view, MoveCursor has scrolled to its end, so the start is
    // brought back.
    EnsureVisible(at);
    ShowMessage(tr("found at %1").arg(HexOffset(at)));
}

void CHexView::CopySelection(CHexRows::CopyFormat format) {
    std::string text, error;
    if (!rows_.CopyText(SelectionStart(), SelectionSize(), format, text, error)) {
        ShowMessage(QString::fromStdString(error));
        return;
    }
    // The length is passed along so that a zero byte in the text does not end it early.
    QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    ShowMessage(tr("copied %1 bytes").arg(HexOffset(SelectionSize())));
}

// The message stays until MoveCursor or SetDocument clears the flag, and ShowCursorStatus leaves
// it alone until then.
void CHexView::ShowMessage(const QString& text) {
    messageShown_ = true;
    lblStatus->setText(text);
    lblStatus->setToolTip(text);
}

void CHexView::ShowCursorStatus() {
    if (messageShown_) return;
    QString text;
    if (rows_.FileSize() > 0) {
        text = tr("%1 of %2").arg(HexOffset(cursor_), HexOffset(rows_.FileSize()));
        // Sizes are in hexadecimal like the offsets: 16 selected bytes read as 0x10. A single byte
        // is just the cursor and is not mentioned.
        if (SelectionSize() > 1) text += tr(", %1 bytes selected").arg(HexOffset(SelectionSize()));
        text += QStringLiteral(": ") + QString::fromStdString(rows_.OwnerAt(cursor_).name);
    }
    // For an empty file the text is empty, which also removes the status of the document shown
    // before.
    lblStatus->setText(text);
    lblStatus->setToolTip(text);
}
