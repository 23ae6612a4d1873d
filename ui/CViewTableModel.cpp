/*
 * Puts two lists of table row numbers between Qt's rows and the table: order_ for sorting and
 * shown_ for filtering. While a filter is on, shown_ alone decides what a model row means, then
 * order_ if sorted, otherwise the row is its own number. Sorting, filtering and refreshing all
 * change these lists inside Relayout, which moves the persistent indexes along, while a change of
 * the contents goes through a model reset that drops both lists.
 */
#include "CViewTableModel.h"

#include "CTextNeedle.h"

#include <algorithm>
#include <limits>

using namespace kestrix::view;

CViewTableModel::CViewTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void CViewTableModel::EndChange() {
    // The lists hold row numbers of the contents just replaced, so they are dropped before
    // endResetModel makes the views read again. Sorting is off until the caller allows it for the
    // new table.
    sortable_ = false;
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    order_ = {};
    filter_.clear();
    filtered_ = false;
    shown_ = {};
    endResetModel();
}

size_t CViewTableModel::SourceRow(int row) const {
    if (row < 0) return static_cast<size_t>(row);
    const auto r = static_cast<size_t>(row);
    if (filtered_) return r < shown_.size() ? shown_[r] : r;
    if (!order_.empty()) return r < order_.size() ? order_[r] : r;
    return r;
}

int CViewTableModel::ShownRow(size_t source) const {
    // Without a list the row numbers agree. Otherwise this is a linear search, as the lists map
    // only from shown row to table row.
    if (!filtered_ && order_.empty()) return source < table_.RowCount() ? static_cast<int>(source) : -1;
    const modRowQuery::Rows& rows = filtered_ ? shown_ : order_;
    const auto it = std::find(rows.begin(), rows.end(), source);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

int CViewTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const size_t rows = filtered_ ? shown_.size() : table_.RowCount();
    // Qt counts rows in int, so a larger table shows just its first rows up to that limit.
    const auto most = static_cast<size_t>(std::numeric_limits<int>::max());
    return static_cast<int>(rows < most ? rows : most);
}

int CViewTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.ColumnCount();
}

QVariant CViewTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    if (role == Qt::DisplayRole) return DisplayQString(table_.Cell(SourceRow(index.row()), index.column()));
    if (role == Qt::TextAlignmentRole) {
        // Left is the view's default, so only other alignments are said.
        if (table_.Column(index.column()).align == Align::Right) return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::ToolTipRole) {
        const std::string tip = table_.ToolTip(SourceRow(index.row()), index.column());
        if (!tip.empty()) return DisplayQString(tip);
    }
    return {};
}

QVariant CViewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal) {
        if (section >= columnCount()) return {};
        return DisplayQString(table_.Caption(section));
    }
    if (section >= rowCount()) return {};
    return section + 1;
}

template <class Change>
void CViewTableModel::Relayout(const Change& change) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<size_t> sources;
    sources.reserve(static_cast<size_t>(from.size()));
    // The table rows must be noted before change() runs, since SourceRow reads the very lists that
    // it replaces.
    for (const QModelIndex& index : from) sources.push_back(SourceRow(index.row()));
    change();
    if (!from.isEmpty()) {
        // Where each table row shows now; -1 for rows filtered out.
        std::vector<int> at(table_.RowCount(), -1);
        const int rows = rowCount();
        // Turns the new mapping round in one pass, so that each index is then a lookup. If the
        // rows now shown are 7 and 3, at[7] is 0 and at[3] is 1.
        for (int r = 0; r < rows; ++r) at[SourceRow(r)] = r;
        QModelIndexList to;
        to.reserve(from.size());
        for (qsizetype i = 0; i < from.size(); ++i) {
            const size_t source = sources[static_cast<size_t>(i)];
            const int row = source < at.size() ? at[source] : -1;
            to.push_back(row >= 0 ? index(row, from[i].column()) : QModelIndex());
        }
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CViewTableModel::ApplyFilter(const modRowQuery::Rows* candidates) {
    shown_ = modRowQuery::FilterRows(table_, CTextNeedle(filter_), candidates);
    filtered_ = true;
}

void CViewTableModel::sort(int column, Qt::SortOrder order) {
    if (column >= columnCount()) return;
    // A negative column passes even when the table is not sortable, so table order can still be
    // restored.
    if (column >= 0 && !sortable_) return;
    Relayout([&] {
        sortColumn_ = column;
        sortOrder_ = order;
        if (column < 0) {
            order_ = {};
            // The entries are table row numbers, so sorting them by value is table order.
            if (filtered_) std::sort(shown_.begin(), shown_.end());
            return;
        }
        order_ = modRowQuery::SortRows(table_, column, order == Qt::DescendingOrder);
        if (filtered_) {
            // The shown rows in the new order: the sorted rows that pass the filter.
            std::vector<bool> passes(table_.RowCount(), false);
            // Marking the passing rows spares testing the texts again. If 2 and 5 pass and the
            // order is 5, 9, 2, the shown rows become 5, 2.
            for (uint32_t r : shown_) passes[r] = true;
            modRowQuery::Rows kept;
            kept.reserve(shown_.size());
            for (uint32_t r : order_)
                if (passes[r]) kept.push_back(r);
            shown_ = std::move(kept);
        }
    });
}

void CViewTableModel::SetFilter(const QString& text) {
    if (text == filter_ && filtered_ == !text.isEmpty()) return;
    Relayout([&] {
        // Rests on Refines meaning that a row failing the old text also fails the new one, as then
        // only the rows shown so far are tested. They are already in sorted order. This is worked
        // out before filter_ takes the new text.
        const bool narrower = filtered_ && CTextNeedle(text).Refines(CTextNeedle(filter_));
        filter_ = text;
        if (text.isEmpty()) {
            filtered_ = false;
            shown_ = {};
        } else if (narrower) {
            const modRowQuery::Rows earlier = std::move(shown_);
            ApplyFilter(&earlier);
        } else {
            // Taking the candidates from order_ gives the passing rows in sorted order; null
            // stands for the whole table.
            ApplyFilter(order_.empty() ? nullptr : &order_);
        }
    });
}

void CViewTableModel::Refresh() {
    Relayout([&] {
        // Sorting comes first because the filter takes its candidates from order_. The filter
        // starts from all rows, not from shown_, since a hidden row's new text may now match.
        if (sortColumn_ >= 0) order_ = modRowQuery::SortRows(table_, sortColumn_, sortOrder_ == Qt::DescendingOrder);
        if (filtered_) ApplyFilter(order_.empty() ? nullptr : &order_);
    });
    if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}
