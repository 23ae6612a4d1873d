/*
 * Builds a fresh popup for each request, from a right-click on the header or from the shortcut,
 * and turns the chosen entry into a SortRequested signal. Both paths fill their menu through
 * AddOrders and AddFileOrder and hand it to Show, which tracks it until it hides. No rows are
 * touched here.
 */
#include "CSortMenu.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

CSortMenu::CSortMenu(QTableView* table) : QObject(table), table_(table) {
    QHeaderView* header = table->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &CSortMenu::ShowColumnMenu);
    auto* key = new QAction(table);
    key->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F10));
    // Fires only while the table itself has focus, which is why the action must also be added to
    // the table below.
    key->setShortcutContext(Qt::WidgetShortcut);
    connect(key, &QAction::triggered, this, &CSortMenu::ShowKeyboardMenu);
    table->addAction(key);
}

void CSortMenu::AddOrders(QMenu* menu, int column) {
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QAction* action = menu->addAction(order == Qt::AscendingOrder ? QStringLiteral("Sort Ascending")
                                                                      : QStringLiteral("Sort Descending"));
        // Read once as the menu is built: a later SetEnabled shows only in the next menu.
        action->setEnabled(enabled_);
        connect(action, &QAction::triggered, this, [this, column, order] { emit SortRequested(column, order); });
    }
}

void CSortMenu::AddFileOrder(QMenu* menu) {
    // Back to the order of the file, which a view without a "#" column has no column for.
    QAction* action = menu->addAction(QStringLiteral("File Order"));
    action->setEnabled(enabled_);
    connect(action, &QAction::triggered, this, [this] { emit SortRequested(-1, Qt::AscendingOrder); });
}

void CSortMenu::ShowColumnMenu(const QPoint& pos) {
    QHeaderView* header = table_->horizontalHeader();
    // A logical index, so it still names the model's column after captions are dragged about; -1
    // right of the last caption.
    const int column = header->logicalIndexAt(pos);
    if (column < 0) return;
    auto* menu = new QMenu(table_);
    AddOrders(menu, column);
    AddFileOrder(menu);
    Show(menu, header->viewport()->mapToGlobal(pos));
}

void CSortMenu::ShowKeyboardMenu() {
    const int columns = table_->model() ? table_->model()->columnCount() : 0;
    if (columns <= 0) return;
    auto* menu = new QMenu(QStringLiteral("Sort by"), table_);
    for (int k = 0; k < columns; ++k)
        AddOrders(menu->addMenu(table_->model()->headerData(k, Qt::Horizontal).toString()), k);
    AddFileOrder(menu);
    Show(menu, table_->viewport()->mapToGlobal(QPoint(0, 0)));
}

void CSortMenu::Show(QMenu* menu, const QPoint& globalPos) {
    // One menu at a time; each goes once it is closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        // An earlier menu may hide after a newer one has taken shown_, and must not clear it.
        if (shown_ == menu) shown_ = nullptr;
    });
    shown_ = menu;
    menu->popup(globalPos);
}
