#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "CViewTable.h"
#include "modQtText.h"
#include "modRowQuery.h"

#include <string>

// A byte text from the engine as display text: UTF-8 when valid, otherwise Latin-1.
using kestrix::view::modQtText::DisplayQString;
using kestrix::view::CViewTable;

// The viewer's table as a flat Qt model: captions as the horizontal header, every cell
// formatted by the CViewTable on request (only the painted cells are ever formatted).
// The model owns the table, so views never outlive what they show. Rows can be sorted
// by a column and filtered by a text; the model's rows are then the table's rows that
// pass the filter, in sorted order, and SourceRow maps them back to the table.
class CViewTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CViewTableModel(QObject* parent = nullptr);

    CViewTable& Table() { return table_; }
    const CViewTable& Table() const { return table_; }

    // Bracket every change of the table's contents; the rows then show unsorted and unfiltered.
    void BeginChange() { beginResetModel(); }
    void EndChange();

    // Whether sort() reorders the rows (the caller says so per table; off after each change).
    void SetSortable(bool sortable) { sortable_ = sortable; }
    bool Sortable() const { return sortable_; }
    // Shows only the rows of which some cell contains text, case-insensitively; "" shows all.
    void SetFilter(const QString& text);
    const QString& Filter() const { return filter_; }
    // Sorts and filters again after the cells' texts changed (the names' shown form).
    void Refresh();

    // The table row shown at a model row; the row itself when out of range.
    size_t SourceRow(int row) const;
    // The model row showing a table row; -1 when it is filtered out.
    int ShownRow(size_t source) const;
    // The rows the table holds, shown or not.
    size_t TotalRows() const { return table_.RowCount(); }
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // column -1 restores table order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // Replaces the shown rows, keeping persistent indexes (selection, current row) on their
    // table rows; indexes of rows no longer shown become invalid.
    template <class Change>
    void Relayout(const Change& change);
    void ApplyFilter(const kestrix::view::modRowQuery::Rows* candidates);

    CViewTable table_;
    bool sortable_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    kestrix::view::modRowQuery::Rows order_;   // every table row in sorted order; empty while unsorted
    QString filter_;
    bool filtered_ = false;
    kestrix::view::modRowQuery::Rows shown_;   // the rows passing the filter, in order, while filtered
};
