/*
 * Lets a callback decide for each cell whether it is marked, after the base class has filled the
 * option, so that bold and tint replace the base's settings.
 */
#include "CFieldEditDelegate.h"

#include <utility>

CFieldEditDelegate::CFieldEditDelegate(MarkedFn marked, QObject* parent)
    : QStyledItemDelegate(parent), marked_(std::move(marked)) {}

void CFieldEditDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!marked_ || !marked_(index)) return;
    option->font.setBold(true);
    option->backgroundBrush = QBrush(QColor(255, 236, 160));
}
