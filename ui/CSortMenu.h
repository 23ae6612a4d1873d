#pragma once

#include <QObject>
#include <Qt>

class QMenu;
class QPoint;
class QTableView;

// Sorting a table without the header's click: right-clicking a column caption offers
// "Sort Ascending" and "Sort Descending" for that column, and Ctrl+Shift+F10 on the table
// opens "Sort by", every column with its two orders, for the keyboard; both end with "File
// Order", back to the rows as the file has them. The menus only ask:
// the owner sorts on SortRequested.
class CSortMenu : public QObject {
    Q_OBJECT
public:
    explicit CSortMenu(QTableView* table);

    // Whether the menus offer sorting (the table's rows may be sorted).
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // The menu shown now, or null.
    QMenu* Shown() const { return shown_; }

signals:
    // column -1: the file's order.
    void SortRequested(int column, Qt::SortOrder order);

private:
    void ShowColumnMenu(const QPoint& pos);
    void ShowKeyboardMenu();
    void AddOrders(QMenu* menu, int column);
    void AddFileOrder(QMenu* menu);
    void Show(QMenu* menu, const QPoint& globalPos);

    QTableView* table_;
    QMenu* shown_ = nullptr;
    bool enabled_ = false;
};
