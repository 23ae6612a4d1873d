#include "CHexKeys.h"

#include "CHexFindBar.h"
#include "CHexView.h"

#include <QAction>
#include <QKeyEvent>

#include <optional>

using Move = kestrix::view::CHexCursor::Move;

QAction* CHexKeys::ActionFor(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination().key() | (key.modifiers() & ~Qt::KeypadModifier));
    for (QAction* a : actions_)
        if (!a->shortcut().isEmpty() && a->shortcut() == pressed) return a;
    return nullptr;
}

bool CHexKeys::ShortcutOverride(const QKeyEvent& key) const {
    return ActionFor(key) || (key.key() == Qt::Key_Escape && view_.findBar->IsOpen());
}

bool CHexKeys::KeyPress(const QKeyEvent& key) {
    if (QAction* action = ActionFor(key)) {
        action->trigger();
        return true;
    }
    if (key.key() == Qt::Key_Escape && view_.findBar->IsOpen()) {
        view_.findBar->Close();
        return true;
    }
    const bool ctrl = key.modifiers() & Qt::ControlModifier;
    std::optional<Move> move;
    switch (key.key()) {
        case Qt::Key_Left: move = Move::Left; break;
        case Qt::Key_Right: move = Move::Right; break;
        case Qt::Key_Up: move = Move::Up; break;
        case Qt::Key_Down: move = Move::Down; break;
        case Qt::Key_PageUp: move = Move::PageUp; break;
        case Qt::Key_PageDown: move = Move::PageDown; break;
        case Qt::Key_Home: move = ctrl ? Move::FileStart : Move::RowStart; break;
        case Qt::Key_End: move = ctrl ? Move::FileEnd : Move::RowEnd; break;
        default: return false;
    }
    view_.Step(*move, key.modifiers() & Qt::ShiftModifier);
    return true;
}
