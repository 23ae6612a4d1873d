#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Paints the table's cells as the default delegate does, edited cells (not saved yet) in
// bold on a tinted background.
class CFieldEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using MarkedFn = std::function<bool(const QModelIndex&)>;
    CFieldEditDelegate(MarkedFn marked, QObject* parent);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    MarkedFn marked_;
};
