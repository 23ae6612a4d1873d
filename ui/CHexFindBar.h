#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class CHexView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The bar below the hex view's rows: what the cursor is on, or the last message, and on
// demand the box of "Find..." (hex bytes or text; Enter and F3 find the next match,
// Shift+Enter and Shift+F3 the previous one) or of "Go to offset/address...". Escape closes
// the box and gives the view back its focus.
class CHexFindBar : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Find, GoTo };

    // A child of the view, placed by it below its rows at the height this bar fixes.
    explicit CHexFindBar(CHexView& view);

    // Opens the box in mode with its text selected; does nothing while no file is shown.
    void Open(Mode mode);
    void Close();
    bool IsOpen() const;
    // Finds the last searched bytes again, after the selection or before it; opens the box
    // when nothing was searched yet.
    void FindAgain(bool backward);
    // A message in place of the cursor's place, until the cursor moves.
    void ShowMessage(const QString& text);
    // The cursor's offset and owner.
    void CursorMoved();
    // Another file: no search to repeat, the cursor's place.
    void Reset();

    static QString HexOffset(int64_t v);

    QLabel* lblStatus;
    QWidget* barInput;
    QComboBox* cboBarMode;  // "Hex bytes"/"Text", or "Offset"/"Address"
    QLineEdit* txtBar;
    QPushButton* cmdBarPrevious;
    QPushButton* cmdBarNext;  // "Next", or "Go"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Accepted(bool backward);

    CHexView& view_;
    Mode mode_ = Mode::Find;
    std::vector<uint8_t> needle_;  // the last searched bytes, for F3
    bool messageShown_ = false;
};
