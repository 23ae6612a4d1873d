#pragma once

#include <QList>

#include <utility>

class CHexView;
class QAction;
class QKeyEvent;

// The hex view's keys: the arrows, the page keys and Home/End (with Ctrl the file's ends)
// move the cursor, Shift extends the selection; the keys of the view's actions trigger them,
// ahead of the window's shortcuts while the view has focus; Escape closes the bar's box.
class CHexKeys {
public:
    explicit CHexKeys(CHexView& view) : view_(view) {}

    // The actions whose keys the view takes.
    void SetActions(QList<QAction*> actions) { actions_ = std::move(actions); }
    // The action whose key was pressed, or null.
    QAction* ActionFor(const QKeyEvent& key) const;

    // Whether the view takes the key before the window's shortcuts do.
    bool ShortcutOverride(const QKeyEvent& key) const;
    // Acts on a key pressed in the view; false for a key it leaves alone.
    bool KeyPress(const QKeyEvent& key);

private:
    CHexView& view_;
    QList<QAction*> actions_;
};
