#pragma once

class CHexView;
class QHelpEvent;
class QMouseEvent;
class QWheelEvent;

// The hex view's mouse and wheel: a left click puts the cursor on a byte (Shift extends the
// selection), dragging selects and scrolls past the top or bottom, the wheel scrolls three
// rows a notch, and hovering a byte names what owns it.
class CHexMouse {
public:
    explicit CHexMouse(CHexView& view) : view_(view) {}

    // A button pressed on the viewport; false for one it leaves alone.
    bool Press(const QMouseEvent& event);
    void Move(const QMouseEvent& event);
    // A wheel turned over the view; false for one it leaves alone (a sideways turn).
    bool Wheel(const QWheelEvent& event);
    // The scroll bar moved on its own: a half-turned notch starts again.
    void ResetWheel() { wheelRest_ = 0; }
    void ToolTip(QHelpEvent& event) const;

private:
    static constexpr int kRowsPerWheelStep = 3;

    CHexView& view_;
    int wheelRest_ = 0;
};
