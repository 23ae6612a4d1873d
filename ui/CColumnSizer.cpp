#include "CColumnSizer.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <numeric>

CColumnSizer::CColumnSizer(QTableView* table) : QObject(table), table_(table), viewport_(table->viewport()) {
    viewport_->installEventFilter(this);
}

std::vector<int> CColumnSizer::SharedWidths(const std::vector<int>& needs, int free, int extra) {
    const int n = static_cast<int>(needs.size());
    if (n == 0) return {};
    const int even = std::max(1, free / n);
    extra = std::clamp(extra, 0, free);
    const int base = std::max(1, (free - extra) / n);
    std::vector<int> order;
    for (int k = 0; k < n; ++k)
        if (needs[static_cast<size_t>(k)] > base) order.push_back(k);
    if (extra == 0 || order.empty()) return std::vector<int>(static_cast<size_t>(n), even);

    // The cut columns by how much they want, least first: each takes what it wants or an
    // equal part of what is left, whichever is less.
    std::vector<int> widths(static_cast<size_t>(n), base);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return needs[static_cast<size_t>(a)] < needs[static_cast<size_t>(b)]; });
    int room = std::max(0, free - base * n);
    for (size_t i = 0; i < order.size(); ++i) {
        const int k = order[i];
        const int part = room / static_cast<int>(order.size() - i);
        const int take = std::min(needs[static_cast<size_t>(k)] - base, part);
        widths[static_cast<size_t>(k)] += take;
        room -= take;
    }
    for (int& w : widths) w += room / n;
    return widths;
}

std::vector<int> CColumnSizer::ContentWidths(const std::vector<int>& needs, int free, int fill) {
    const int n = static_cast<int>(needs.size());
    if (n == 0) return {};
    if (fill < 0 || fill >= n) fill = n - 1;
    // No other column takes more than two fifths of the width, so the long text keeps room.
    std::vector<int> widths(needs.begin(), needs.end());
    int others = 0;
    for (int k = 0; k < n; ++k) {
        if (k == fill) continue;
        widths[static_cast<size_t>(k)] = std::max(1, std::min(widths[static_cast<size_t>(k)], free * 2 / 5));
        others += widths[static_cast<size_t>(k)];
    }
    widths[static_cast<size_t>(fill)] = std::max(free - others, std::min(needs[static_cast<size_t>(fill)], free / 3));
    return widths;
}

int CColumnSizer::FreeWidth(const QTableView& table) {
    int free = table.maximumViewportSize().width();
    // Rows that do not fit bring the vertical scroll bar, which takes its width.
    const int frame = 2 * table.frameWidth();
    const int rowsTall = table.height() - frame - table.horizontalHeader()->sizeHint().height();
    const int rows = table.model() ? table.model()->rowCount() : 0;
    const qint64 rowsHeight = static_cast<qint64>(rows) * table.verticalHeader()->defaultSectionSize();
    if (rowsHeight > rowsTall) {
        int bar = table.verticalScrollBar()->sizeHint().width();
        if (table.style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, &table))
            bar += table.style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, &table);
        free -= bar;
    }
    // Once laid out with the bar shown, the viewport itself says what is free.
    if (table.verticalScrollBar()->isVisible()) free = std::min(free, table.viewport()->width());
    return std::max(0, free);
}

int CColumnSizer::TextMargin() const {
    // The item delegate's margin on either side of a cell's text.
    return table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1;
}

std::vector<int> CColumnSizer::Needs() {
    QAbstractItemModel* model = table_->model();
    const int columns = model ? model->columnCount() : 0;
    QHeaderView* header = table_->horizontalHeader();
    std::vector<int> needs;
    for (int k = 0; k < columns; ++k) needs.push_back(header->sectionSizeHint(k));
    // The rows in view: from the top row as many as the viewport holds.
    const int rowHeight = std::max(1, table_->verticalHeader()->defaultSectionSize());
    const int top = std::max(0, table_->rowAt(0));
    const int rows = std::min(model ? model->rowCount() : 0, top + table_->viewport()->height() / rowHeight + 1);
    const QFontMetrics metrics = table_->fontMetrics();
    const int margins = 2 * TextMargin() + 1;
    for (int r = top; r < rows; ++r)
        for (int k = 0; k < columns; ++k) {
            const QString text = model->index(r, k).data(Qt::DisplayRole).toString();
            needs[static_cast<size_t>(k)] = std::max(needs[static_cast<size_t>(k)], metrics.horizontalAdvance(text) + margins);
        }
    if (seen_.size() == needs.size())
        for (size_t k = 0; k < needs.size(); ++k) needs[k] = std::max(needs[k], seen_[k]);
    seen_ = needs;
    return needs;
}

void CColumnSizer::Apply(const std::vector<int>& widths) {
    QHeaderView* header = table_->horizontalHeader();
    for (size_t k = 0; k < widths.size(); ++k) header->resizeSection(static_cast<int>(k), widths[k]);
}

void CColumnSizer::SizeByShares(int free, int extra) {
    const int columns = table_->model() ? table_->model()->columnCount() : 0;
    // At the smallest window nothing need be measured.
    Apply(SharedWidths(extra > 0 ? Needs() : std::vector<int>(static_cast<size_t>(columns), 0), free, extra));
}

void CColumnSizer::SizeByContent(int free, int fill) { Apply(ContentWidths(Needs(), free, fill)); }

bool CColumnSizer::IsCut(const QModelIndex& index) const {
    if (!index.isValid()) return false;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return false;
    return table_->fontMetrics().horizontalAdvance(text) > table_->visualRect(index).width() - 2 * TextMargin();
}

bool CColumnSizer::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the viewport has events while the table is torn down.
    if (event->type() != QEvent::ToolTip || watched != viewport_) return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = table_->indexAt(help->pos());
    if (!IsCut(index)) return QObject::eventFilter(watched, event);  // the cell's own tooltip, if any
    QString tip = index.data(Qt::DisplayRole).toString();
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty()) tip += QLatin1Char('\n') + own;
    QToolTip::showText(help->globalPos(), tip, viewport_, table_->visualRect(index));
    return true;
}
