#include "CHexMouse.h"

#include "CHexView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

bool CHexMouse::Press(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) return false;
    view_.setFocus(Qt::MouseFocusReason);
    const int64_t offset = view_.ByteAt(event.position().toPoint(), false);
    if (offset >= 0) view_.MoveCursor(offset, event.modifiers() & Qt::ShiftModifier);
    return true;
}

void CHexMouse::Move(const QMouseEvent& event) {
    if (!(event.buttons() & Qt::LeftButton)) return;
    // Dragging past the top or bottom scrolls a row for each move.
    const QPoint pos = event.position().toPoint();
    if (pos.y() < 0) view_.ScrollToRow(view_.TopRow() - 1);
    if (pos.y() >= view_.viewport()->height()) view_.ScrollToRow(view_.TopRow() + 1);
    const int64_t offset = view_.ByteAt(pos, false);
    if (offset >= 0 && offset != view_.CursorOffset()) view_.MoveCursor(offset, true);
}

bool CHexMouse::Wheel(const QWheelEvent& event) {
    if (event.angleDelta().y() == 0) return false;
    // Whole notches of 120 units turn into rows; high-resolution wheels add up.
    wheelRest_ += event.angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps != 0) view_.ScrollToRow(view_.TopRow() - static_cast<int64_t>(steps) * kRowsPerWheelStep);
    return true;
}

void CHexMouse::ToolTip(QHelpEvent& event) const {
    const int64_t offset = view_.ByteAt(event.pos(), true);
    if (offset < 0) {
        QToolTip::hideText();
        event.ignore();
    } else {
        QToolTip::showText(event.globalPos(), QString::fromStdString(view_.Rows().OwnerText(offset)), view_.viewport());
    }
}
