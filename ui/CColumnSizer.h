#pragma once

#include <QObject>

#include <vector>

class QModelIndex;
class QTableView;

// The widths of a table's columns and the tooltips of its cut cells.
//
// Two rules. Shares: at the smallest window every column gets an equal share of the free
// width; what the window is wider by goes first to the columns whose text is cut at that
// share (the narrowest want first), then evenly to all. Content: every column as wide as its
// text, the long text column taking what the others leave. Text widths are measured on the
// rows in view (and the captions), never on the whole table; what the rows seen since the
// table was filled wanted is kept, so scrolling or sorting only ever widens a column. A cell
// whose text does not fit shows it whole as its tooltip.
class CColumnSizer : public QObject {
    Q_OBJECT
public:
    explicit CColumnSizer(QTableView* table);

    // The widths for columns that want needs (pixels) in free pixels: by shares when extra
    // (what the free width exceeds the smallest window's by) is given, else by content with
    // column fill taking the rest.
    static std::vector<int> SharedWidths(const std::vector<int>& needs, int free, int extra);
    static std::vector<int> ContentWidths(const std::vector<int>& needs, int free, int fill);

    // The table's width that columns may fill without a horizontal scroll bar: the vertical
    // one's width is left free when the rows do not fit.
    static int FreeWidth(const QTableView& table);

    // Sizes the table's columns by one of the rules, measuring the rows in view.
    void SizeByShares(int free, int extra);
    void SizeByContent(int free, int fill);
    // The table holds other rows: what the rows seen so far wanted no longer counts.
    void Forget() { seen_.clear(); }
    // Whether the cell's text is wider than its cell.
    bool IsCut(const QModelIndex& index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int TextMargin() const;
    // What each column wants: its caption, the rows in view and the rows seen before.
    std::vector<int> Needs();
    void Apply(const std::vector<int>& widths);

    QTableView* table_;
    QWidget* viewport_;
    std::vector<int> seen_;
};
